#pragma once
// The routines every graph builder shares: creating an element by factory name under a fixed
// name, telling the user when a required one is missing, connecting two elements through
// their first free pads, and the demultiplexer's output pins with their PID mapping.
//
// All run on the user-interface thread. Failures the user must see go through ReportError;
// diagnostics through LogPrintf.
#include <cstdint>
#include <string>

#include "base/HResult.h"

typedef struct _GstElement GstElement;
typedef struct _GstPad GstPad;

namespace graph {

// Which required element: chooses the text shown when its factory is missing.
enum class Required { VideoDecoder, AudioDecoder, Source };

// Creates the element of `factory` and adds it to `graph` under `name`. *filter receives the
// element (the caller holds one reference) even when adding it fails. REGDB_E_CLASSNOTREG when
// the factory does not exist (*filter null), E_FAIL when the graph refuses the element.
// A factory text containing '!' or a blank is a pipeline description, made into a bin.
HRESULT AddFilterByClsid(GstElement* graph, const std::string& factory, const char* name,
                         GstElement** filter);
// As AddFilterByClsid; when the element cannot be created, shows the text for `which`.
HRESULT AddRequiredFilter(GstElement* graph, const std::string& factory, Required which,
                          const char* name, GstElement** filter);
// Text shown for a required element that cannot be created.
const char* RequiredFilterText(Required which);

// Connects the first free output pad of `up` to the first free input pad of `down`; the graph
// may put parsers and converters between them. Logs the reason and answers E_FAIL on failure.
HRESULT ConnectFilters(GstElement* graph, GstElement* up, GstElement* down);
// The first output pad of `filter` that is not linked (a reference the caller releases), or
// null; only the first 20 pads are looked at.
HRESULT FindFreeOutputPin(GstElement* filter, GstPad** pin);

// The demultiplexer's output pins. tsdemux makes a pad per elementary stream once it has read
// the PMT; a pin is a promise to link the pad of its PID ("video_<gen>_<pid>" for "Video",
// "audio_..." for "Audio") as soon as it appears. "Data" is the transport stream itself, teed
// off in front of the demultiplexer for the section element.
enum class PinKind { Audio, Video, Data };
// Creates the pin; pid < 0: none mapped. A PID that cannot be mapped is reported with the
// MapPID text and the pin stays without mapping. False when the pin cannot be created. The
// stream goes through a queue and `parser` (null: the MPEG video or audio parser), which
// delivers `caps` (null: MPEG video or audio).
bool AddDemuxPin(GstElement* demux, PinKind kind, const char* name, int pid,
                 const char* parser = nullptr, const char* caps = nullptr);
// What has come through the demultiplexer: packets at its input, a stream pad made (it read the
// PAT and the PMT of its programme), and whether any audio or video pin has a PID mapped.
struct DemuxFlow {
    bool packets = false;
    bool streamPads = false;
    bool mappedPins = false;
};
DemuxFlow DemuxFlowOf(GstElement* demux);
// Names of the demultiplexer's pins and their state, for tests: "Audio=0x0101 linked".
std::string DescribeDemuxPins(GstElement* demux);

}  // namespace graph
