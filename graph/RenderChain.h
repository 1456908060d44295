#pragma once
// The pieces every graph build assembles, each with the report its failure shows. A build
// names the graph it works on as its member is named in the report texts: "m_pGraphBuilderSource"
// for the rendering graph, "m_pGraphBuilderSink" for a capture graph that writes a buffer.
//
// How the builds use them:
//   live:      AddDemux, AddRenderers, AddSectionElement ("SectionFilter"), Connect source ->
//              demux, ConnectDemuxOutput Audio/Video (decoder, renderer) and Data (section),
//              FinishRenderGraph.
//   playback:  AddDemux, AddRenderers, Connect source -> demux, ConnectDemuxOutput Audio/Video,
//              FinishRenderGraph.
//   time shift (capture graph): AddDemux, AddSectionElement ("Section"), Connect source ->
//              demux, ConnectDemuxOutput Audio/Video into the buffer writer and Data into the
//              section element; (rendering graph): AddRenderers, Connect buffer reader ->
//              decoders -> renderers, FinishRenderGraph.
//
// User-interface thread. Reports go through ReportError ("FAILED(hr=0x%x) in ...\n").
#include <memory>
#include <string>

#include "base/HResult.h"
#include "graph/GraphHelpers.h"
#include "graph/MediaEvent.h"

typedef struct _GstElement GstElement;

class CSectionFilter;
class CVideoRenderer;
class IVideoWindow;

namespace graph {

// Shows "FAILED(hr=0x%x) in <what>\n" with `hr`.
void ReportFailure(const std::string& what, HRESULT hr);

// Adds `factory` as `name`, reporting "AddFilter(<graphName>, <member>, <clsid>, L"<name>")".
HRESULT AddReported(GstElement* graph, const char* graphName, const std::string& factory,
                    const char* name, const char* member, const char* clsid, GstElement** element);

// The demultiplexer "Demux" (`factory`), exposing programme `programNumber` when it is > 0
// (otherwise the first programme it sees).
HRESULT AddDemux(GstElement* graph, const char* graphName, const std::string& factory,
                 int programNumber, GstElement** demux);

// The audio renderer "AudioRender" (`audioFactory`) and the video renderer "VideoRender", an
// appsink that hands its pictures to `renderer`.
HRESULT AddRenderers(GstElement* graph, const char* graphName, const std::string& audioFactory,
                     CVideoRenderer& renderer, GstElement** audioRender, GstElement** videoRender);

// The section element `name`: an appsink taking the transport stream and feeding a new
// CSectionFilter, which outlives the element for as long as a caller holds it.
HRESULT AddSectionElement(GstElement* graph, const char* graphName, const char* name,
                          GstElement** element, std::shared_ptr<CSectionFilter>* filter);

// ConnectFilters with the report "Connect(<graphName>, <upName>, <downName>)".
HRESULT Connect(GstElement* graph, const char* graphName, GstElement* up, const char* upName,
                GstElement* down, const char* downName);

// One output of the demultiplexer: the pin (`kind`, `pinName`, `pid`; -1 none), then demux ->
// `first` and, when given, `first` -> `second`, each failure reported. The build goes on.
void ConnectDemuxOutput(GstElement* graph, const char* graphName, GstElement* demux, PinKind kind,
                        const char* pinName, int pid, GstElement* first, const char* firstName,
                        GstElement* second = nullptr, const char* secondName = nullptr);

// The video window's step of the closing steps: the graph must hold the video renderer
// "VideoRender" that shows the pictures; otherwise `what` is reported (E_NOINTERFACE).
HRESULT CheckVideoWindow(GstElement* graph, const char* what);

// The closing steps of a rendering graph: the audio renderer's clock when it has one now,
// pictures to `window`, and the graph's event queue, whose notifier is `notify`.
std::unique_ptr<CMediaEvent> FinishRenderGraph(GstElement* graph, GstElement* audioRender,
                                               CVideoRenderer& renderer, IVideoWindow* window,
                                               std::function<void()> notify);

}  // namespace graph
