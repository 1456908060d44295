#include "graph/GraphHelpers.h"

#include <gst/gst.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/LogFile.h"

namespace graph {
namespace {

constexpr const char* kDemuxPinsKey = "vorn-demux-pins";

// One output pin of the demultiplexer (see AddDemuxPin).
struct LogicalPin {
    std::string name;
    PinKind kind;
    int pid = -1;              // mapped PID, -1: none
    std::string parser;        // frames the stream for its decoder
    std::string caps;          // what the parser delivers
    GstPad* target = nullptr;  // input pad the stream's pad is linked to (null: not connected)
};

struct DemuxPins {
    std::mutex lock;
    std::vector<LogicalPin> pins;
    GstElement* demux = nullptr;
    GstElement* tee = nullptr;  // the "Data" branch point in front of the demultiplexer
    gulong padAdded = 0;
    // Packets reached the demultiplexer / it made a stream pad (its programme's PAT and PMT
    // were read); read on any thread.
    std::atomic<bool> packetsSeen{false};
    std::atomic<bool> streamPadSeen{false};
    ~DemuxPins() {
        for (auto& pin : pins)
            if (pin.target) gst_object_unref(pin.target);
    }
};

DemuxPins* PinsOf(GstElement* element) {
    return static_cast<DemuxPins*>(g_object_get_data(G_OBJECT(element), kDemuxPinsKey));
}

// Logs the failed connection in the form every builder's own report follows.
void LogLinkError(const char* why) {
    char text[101];
    std::snprintf(text, sizeof text, "%s", why);
    LogPrintf("ConnectPins() - Could not connect pins together. Error was: %s\r\n", text);
}

// The first pad of `element` in `direction` that is not linked (a new reference), or null.
GstPad* FirstFreePad(GstElement* element, GstPadDirection direction, int limit) {
    GstPad* found = nullptr;
    GST_OBJECT_LOCK(element);
    int n = 0;
    for (GList* l = element->pads; l && n < limit; l = l->next, ++n) {
        GstPad* pad = GST_PAD(l->data);
        if (GST_PAD_DIRECTION(pad) != direction) continue;
        if (GST_PAD_PEER(pad) != nullptr) continue;
        found = GST_PAD(gst_object_ref(pad));
        break;
    }
    GST_OBJECT_UNLOCK(element);
    return found;
}

// A new request pad of `element` for input of `caps` (the first request template that takes
// them; the element is told the caps), or null. Elements such as a muxer make their inputs on
// request.
GstPad* RequestInputPad(GstElement* element, GstCaps* caps) {
    if (!caps) return nullptr;
    GstPad* pad = nullptr;
    const GList* templates =
        gst_element_class_get_pad_template_list(GST_ELEMENT_GET_CLASS(element));
    for (const GList* l = templates; l && !pad; l = l->next) {
        GstPadTemplate* templ = GST_PAD_TEMPLATE(l->data);
        if (GST_PAD_TEMPLATE_DIRECTION(templ) != GST_PAD_SINK ||
            GST_PAD_TEMPLATE_PRESENCE(templ) != GST_PAD_REQUEST)
            continue;
        GstCaps* accepted = gst_pad_template_get_caps(templ);
        const bool fits = gst_caps_can_intersect(accepted, caps);
        gst_caps_unref(accepted);
        if (fits) pad = gst_element_request_pad(element, templ, nullptr, caps);
    }
    return pad;
}

// Drops a pad RequestInputPad made when its connection failed.
void ReleaseIfRequested(GstElement* element, GstPad* pad) {
    GstPadTemplate* templ = gst_pad_get_pad_template(pad);
    if (templ) {
        if (GST_PAD_TEMPLATE_PRESENCE(templ) == GST_PAD_REQUEST && !gst_pad_is_linked(pad))
            gst_element_release_request_pad(element, pad);
        gst_object_unref(templ);
    }
}

// What a demultiplexer pin of `kind` delivers once its stream's parser framed it.
GstCaps* PinCaps(PinKind kind) {
    switch (kind) {
        case PinKind::Audio:
            return gst_caps_from_string("audio/mpeg, mpegversion=(int)1");
        case PinKind::Video:
            return gst_caps_from_string("video/mpeg, systemstream=(boolean)false");
        case PinKind::Data:
            return gst_caps_from_string("video/mpegts");
    }
    return nullptr;
}

bool FactoryExists(const char* name) {
    GstElementFactory* f = gst_element_factory_find(name);
    if (!f) return false;
    gst_object_unref(f);
    return true;
}

// An element from "factory" or "factory property=value ...", or null.
GstElement* MakeElement(const char* description) {
    gchar** words = g_strsplit(description, " ", -1);
    GstElement* e = words[0] ? gst_element_factory_make(words[0], nullptr) : nullptr;
    for (int i = 1; e && words[i]; ++i) {
        gchar** pair = g_strsplit(words[i], "=", 2);
        if (pair[0] && pair[1]) gst_util_set_object_arg(G_OBJECT(e), pair[0], pair[1]);
        g_strfreev(pair);
    }
    g_strfreev(words);
    return e;
}

// Makes, adds and links a chain of elements; returns the chain's first and last element, or
// false (nothing left in the graph) when one cannot be made.
bool MakeChain(GstElement* graph, const std::vector<const char*>& factories,
               std::vector<GstElement*>* made) {
    for (const char* f : factories) {
        GstElement* e = MakeElement(f);
        if (!e) {
            for (GstElement* m : *made) gst_bin_remove(GST_BIN(graph), m);
            made->clear();
            return false;
        }
        gst_bin_add(GST_BIN(graph), e);
        if (!made->empty() && !gst_element_link(made->back(), e)) {
            made->push_back(e);
            for (GstElement* m : *made) gst_bin_remove(GST_BIN(graph), m);
            made->clear();
            return false;
        }
        made->push_back(e);
    }
    return true;
}

// Links `out` to `in`, through `chain` when it is not empty. On failure the chain is removed.
HRESULT LinkThrough(GstElement* graph, GstPad* out, GstPad* in,
                    const std::vector<const char*>& chain, GstPad** chainInput) {
    std::vector<GstElement*> made;
    if (!chain.empty() && !MakeChain(graph, chain, &made)) {
        LogLinkError("a converter cannot be created");
        return E_FAIL;
    }
    GstPad* first = made.empty() ? GST_PAD(gst_object_ref(out))
                                 : gst_element_get_static_pad(made.front(), "sink");
    GstPad* last = made.empty() ? nullptr : gst_element_get_static_pad(made.back(), "src");
    GstPadLinkReturn ret = GST_PAD_LINK_OK;
    if (last) ret = gst_pad_link(last, in);
    if (ret == GST_PAD_LINK_OK && out && !made.empty()) ret = gst_pad_link(out, first);
    if (ret == GST_PAD_LINK_OK && out && made.empty()) ret = gst_pad_link(out, in);
    if (last) gst_object_unref(last);
    if (ret != GST_PAD_LINK_OK) {
        LogLinkError(gst_pad_link_get_name(ret));
        for (GstElement* m : made) {
            gst_element_set_state(m, GST_STATE_NULL);
            gst_bin_remove(GST_BIN(graph), m);
        }
        gst_object_unref(first);
        return E_FAIL;
    }
    for (GstElement* m : made) gst_element_sync_state_with_parent(m);
    if (chainInput)
        *chainInput = first;
    else
        gst_object_unref(first);
    return S_OK;
}

// What the graph puts into a connection from a pad of these caps.
std::vector<const char*> ConvertersFor(GstPad* out) {
    std::vector<const char*> chain;
    GstCaps* caps = gst_pad_query_caps(out, nullptr);
    if (!caps) return chain;
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        const char* media = gst_structure_get_name(gst_caps_get_structure(caps, i));
        if (std::strcmp(media, "video/x-raw") == 0) {
            // Interlaced pictures become frames from their top fields: 25 a second without
            // combing on motion, half the pictures of deinterlacing every field. Progressive
            // pictures pass unchanged (the element's automatic mode looks at each picture's
            // interlacing). The video renderer converts (and scales) them itself.
            if (FactoryExists("deinterlace")) chain.push_back("deinterlace fields=top");
            break;
        }
        if (std::strcmp(media, "audio/x-raw") == 0) {
            chain.push_back("audioconvert");
            chain.push_back("audioresample");
            break;
        }
    }
    gst_caps_unref(caps);
    return chain;
}

// Links a stream pad of tsdemux to the pin that maps its PID (on the demultiplexer's streaming
// thread, so no data flows through its pads meanwhile).
void OnDemuxPadAdded(GstElement*, GstPad* pad, gpointer data) {
    auto* pins = static_cast<DemuxPins*>(data);
    gchar* name = gst_pad_get_name(pad);
    PinKind kind;
    bool known = true;
    if (g_str_has_prefix(name, "video_"))
        kind = PinKind::Video;
    else if (g_str_has_prefix(name, "audio_"))
        kind = PinKind::Audio;
    else
        known = false;
    const char* pidText = std::strrchr(name, '_');
    int pid = pidText ? static_cast<int>(std::strtol(pidText + 1, nullptr, 16)) : -1;
    g_free(name);
    if (!known || pid < 0) return;
    pins->streamPadSeen = true;

    std::lock_guard<std::mutex> guard(pins->lock);
    for (auto& pin : pins->pins) {
        if (pin.kind != kind || pin.pid != pid || !pin.target) continue;
        // A new PMT version makes new pads before the old ones end and go: the branch moves
        // over to the new pad at once, so the old pad's end of stream never reaches it.
        if (GstPad* old = gst_pad_get_peer(pin.target)) {
            gst_pad_unlink(old, pin.target);
            gst_object_unref(old);
        }
        GstPadLinkReturn ret = gst_pad_link(pad, pin.target);
        if (ret != GST_PAD_LINK_OK) LogLinkError(gst_pad_link_get_name(ret));
        return;
    }
}

// The first packets reach the demultiplexer: noted, then the probe goes.
GstPadProbeReturn OnDemuxPackets(GstPad*, GstPadProbeInfo*, gpointer data) {
    static_cast<DemuxPins*>(data)->packetsSeen = true;
    return GST_PAD_PROBE_REMOVE;
}

// The demultiplexer has made every pad of its programme: a pin that got none ends at once, so
// that its branch does not hold the pipeline back waiting for data that never comes.
void OnDemuxNoMorePads(GstElement*, gpointer data) {
    auto* pins = static_cast<DemuxPins*>(data);
    std::vector<GstPad*> idle;
    {
        std::lock_guard<std::mutex> guard(pins->lock);
        for (auto& pin : pins->pins)
            if (pin.kind != PinKind::Data && pin.target && !gst_pad_is_linked(pin.target))
                idle.push_back(GST_PAD(gst_object_ref(pin.target)));
    }
    for (GstPad* pad : idle) {
        gst_pad_send_event(pad, gst_event_new_stream_start("vorn-unmapped"));
        GstSegment segment;
        gst_segment_init(&segment, GST_FORMAT_TIME);
        gst_pad_send_event(pad, gst_event_new_segment(&segment));
        gst_pad_send_event(pad, gst_event_new_eos());
        gst_object_unref(pad);
    }
}

}  // namespace

const char* RequiredFilterText(Required which) {
    switch (which) {
        case Required::VideoDecoder:
            return "Unable to play video!\nReinstall the MPEG-2 decoder package.";
        case Required::AudioDecoder:
            return "Unable to play audio!\nReinstall the MPEG-2 decoder package.";
        case Required::Source:
            return "Unable to play live stream!\nYour installation may be corrupt.";
    }
    return "";
}

HRESULT AddFilterByClsid(GstElement* graph, const std::string& factory, const char* name,
                         GstElement** filter) {
    *filter = nullptr;
    GstElement* element = nullptr;
    if (factory.find_first_of("! ") != std::string::npos) {
        GError* error = nullptr;
        element = gst_parse_bin_from_description(factory.c_str(), TRUE, &error);
        if (error) {
            g_error_free(error);
            if (element) gst_object_unref(element);
            element = nullptr;
        }
        if (element) gst_object_set_name(GST_OBJECT(element), name);
    } else if (!factory.empty()) {
        element = gst_element_factory_make(factory.c_str(), name);
    }
    if (!element) return REGDB_E_CLASSNOTREG;
    gst_object_ref_sink(element);
    *filter = element;
    if (!graph || !gst_bin_add(GST_BIN(graph), element)) return E_FAIL;
    return S_OK;
}

HRESULT AddRequiredFilter(GstElement* graph, const std::string& factory, Required which,
                          const char* name, GstElement** filter) {
    HRESULT hr = AddFilterByClsid(graph, factory, name, filter);
    if (hr == REGDB_E_CLASSNOTREG) ReportError("%s", RequiredFilterText(which));
    return hr;
}

HRESULT FindFreeOutputPin(GstElement* filter, GstPad** pin) {
    *pin = nullptr;
    if (!filter) return E_POINTER;
    *pin = FirstFreePad(filter, GST_PAD_SRC, 20);
    return S_OK;
}

HRESULT ConnectFilters(GstElement* graph, GstElement* up, GstElement* down) {
    if (!graph || !up || !down) return E_FAIL;
    DemuxPins* pins = PinsOf(up);
    LogicalPin* logical = nullptr;
    GstPad* out = nullptr;
    if (pins) {
        std::lock_guard<std::mutex> guard(pins->lock);
        for (auto& pin : pins->pins)
            if (!pin.target) {
                logical = &pin;
                break;
            }
    } else {
        out = FirstFreePad(up, GST_PAD_SRC, 1 << 30);
    }
    if (!logical && !out) {
        LogPrintf("ConnectPins() - No output pin found on filter\r\n");
        return E_FAIL;
    }
    GstPad* in = FirstFreePad(down, GST_PAD_SINK, 1 << 30);
    if (!in) {
        // No free input: one made on request for what the output delivers.
        GstCaps* caps = nullptr;
        if (logical) {
            std::lock_guard<std::mutex> guard(pins->lock);
            caps = logical->caps.empty() ? PinCaps(logical->kind)
                                         : gst_caps_from_string(logical->caps.c_str());
        } else {
            caps = gst_pad_query_caps(out, nullptr);
        }
        in = RequestInputPad(down, caps);
        if (caps) gst_caps_unref(caps);
    }
    if (!in) {
        if (out) gst_object_unref(out);
        LogPrintf("ConnectPins() - No input pin found on filter\r\n");
        return E_FAIL;
    }

    HRESULT hr;
    if (logical) {
        std::lock_guard<std::mutex> guard(pins->lock);
        GstPad* target = nullptr;
        if (logical->kind == PinKind::Data) {
            // The transport stream itself, from a new branch of the tee.
            GstPad* teePad =
                pins->tee ? gst_element_request_pad_simple(pins->tee, "src_%u") : nullptr;
            if (!teePad) {
                LogLinkError("no stream to branch");
                hr = E_FAIL;
            } else {
                GstPadLinkReturn ret = gst_pad_link(teePad, in);
                if (ret != GST_PAD_LINK_OK) {
                    LogLinkError(gst_pad_link_get_name(ret));
                    gst_element_release_request_pad(pins->tee, teePad);
                    gst_object_unref(teePad);
                    hr = E_FAIL;
                } else {
                    target = teePad;
                    hr = S_OK;
                }
            }
        } else {
            // Each elementary stream gets its own queue (its own streaming thread) and parser.
            std::vector<const char*> chain{"queue", logical->parser.c_str()};
            hr = LinkThrough(graph, nullptr, in, chain, &target);
        }
        if (hr == S_OK) logical->target = target;
    } else {
        hr = LinkThrough(graph, out, in, ConvertersFor(out), nullptr);
    }
    if (out) gst_object_unref(out);
    if (hr != S_OK) ReleaseIfRequested(down, in);
    gst_object_unref(in);
    return hr;
}

bool AddDemuxPin(GstElement* demux, PinKind kind, const char* name, int pid, const char* parser,
                 const char* caps) {
    if (!demux) return false;
    DemuxPins* pins = PinsOf(demux);
    if (!pins) {
        pins = new DemuxPins;
        pins->demux = demux;
        g_object_set_data_full(G_OBJECT(demux), kDemuxPinsKey, pins,
                               [](gpointer p) { delete static_cast<DemuxPins*>(p); });
        pins->padAdded = g_signal_connect(demux, "pad-added", G_CALLBACK(OnDemuxPadAdded), pins);
        g_signal_connect(demux, "no-more-pads", G_CALLBACK(OnDemuxNoMorePads), pins);
        if (GstPad* sink = gst_element_get_static_pad(demux, "sink")) {
            gst_pad_add_probe(sink,
                              static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                                           GST_PAD_PROBE_TYPE_BUFFER_LIST),
                              OnDemuxPackets, pins, nullptr);
            gst_object_unref(sink);
        }
    }
    LogicalPin pin;
    pin.name = name;
    pin.kind = kind;
    pin.parser = parser ? parser : kind == PinKind::Video ? "mpegvideoparse" : "mpegaudioparse";
    if (caps) pin.caps = caps;
    if (kind == PinKind::Data) {
        // Branch the stream in front of the demultiplexer (once).
        if (!pins->tee) {
            GstElement* graph = GST_ELEMENT(gst_element_get_parent(demux));
            if (!graph) return false;
            GstElement* tee = gst_element_factory_make("tee", "DataTee");
            if (!tee) {
                gst_object_unref(graph);
                return false;
            }
            g_object_set(tee, "allow-not-linked", TRUE, nullptr);
            gst_bin_add(GST_BIN(graph), tee);
            GstPad* demuxSink = gst_element_get_static_pad(demux, "sink");
            GstPad* upstream = demuxSink ? gst_pad_get_peer(demuxSink) : nullptr;
            if (upstream) gst_pad_unlink(upstream, demuxSink);
            GstPad* teeSink = gst_element_get_static_pad(tee, "sink");
            if (upstream) gst_pad_link(upstream, teeSink);
            GstPad* teeSrc = gst_element_request_pad_simple(tee, "src_%u");
            gst_pad_link(teeSrc, demuxSink);
            gst_object_unref(teeSrc);
            gst_object_unref(teeSink);
            if (upstream) gst_object_unref(upstream);
            if (demuxSink) gst_object_unref(demuxSink);
            gst_object_unref(graph);
            pins->tee = tee;
        }
    } else if (pid >= 0) {
        if (pid > 0x1FFF) {
            ReportError(
                "FAILED(hr=0x%x) in m_pPIDMap->MapPID(culPID, &pulPID, MEDIA_ELEMENTARY_STREAM)\n",
                static_cast<unsigned>(E_INVALIDARG));
        } else {
            pin.pid = pid;
        }
    }
    std::lock_guard<std::mutex> guard(pins->lock);
    pins->pins.push_back(pin);
    return true;
}

DemuxFlow DemuxFlowOf(GstElement* demux) {
    DemuxFlow flow;
    DemuxPins* pins = demux ? PinsOf(demux) : nullptr;
    if (!pins) return flow;
    flow.packets = pins->packetsSeen.load();
    flow.streamPads = pins->streamPadSeen.load();
    std::lock_guard<std::mutex> guard(pins->lock);
    for (const auto& pin : pins->pins)
        if (pin.kind != PinKind::Data && pin.pid >= 0) flow.mappedPins = true;
    return flow;
}

std::string DescribeDemuxPins(GstElement* demux) {
    DemuxPins* pins = demux ? PinsOf(demux) : nullptr;
    if (!pins) return {};
    std::lock_guard<std::mutex> guard(pins->lock);
    std::string text;
    for (auto& pin : pins->pins) {
        const char* state = !pin.target                     ? "free"
                            : gst_pad_is_linked(pin.target) ? "linked"
                                                            : "connected";
        char line[96];
        if (pin.pid >= 0)
            std::snprintf(line, sizeof line, "%s%s=0x%04x %s", text.empty() ? "" : ";",
                          pin.name.c_str(), pin.pid, state);
        else
            std::snprintf(line, sizeof line, "%s%s=none %s", text.empty() ? "" : ";",
                          pin.name.c_str(), state);
        text += line;
    }
    return text;
}

}  // namespace graph
