/*
 * Builds and closes GStreamer pipelines step by step and turns failing steps into DirectShow-style
 * reports. Elements have to be added before they are connected or mapped, because those steps look
 * them up by role in the element table the build shares with its owner. The closing steps then
 * settle the clock, the window and the event queue. Section data takes a side path: an appsink
 * callback on a streaming thread feeds a filter object that the element and the caller own
 * together.
 */
#include "graph/RenderChain.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include "base/LogFile.h"
#include "graph/SectionFilter.h"
#include "graph/VideoRenderer.h"

namespace graph {

void ReportFailure(const std::string& what, HRESULT hr) {
    ReportError("FAILED(hr=0x%x) in %s\n", static_cast<unsigned>(hr), what.c_str());
}

GstElement* NewGraph(GraphRole role) {
    const GraphText& text = TextOf(role);
    // GStreamer must be initialised before a pipeline can be made; if it is not, the null takes
    // the same E_OUTOFMEMORY path as a failed creation.
    GstElement* graph = gst_is_initialized() ? gst_pipeline_new(text.name) : nullptr;
    if (!graph) {
        ReportFailure(std::string("CoCreateInstance(CLSID_FilterGraph, NULL, "
                                  "CLSCTX_INPROC_SERVER, IID_IGraphBuilder, (void**)&") +
                          text.member + ")",
                      E_OUTOFMEMORY);
        return nullptr;
    }
    // A new pipeline carries a floating reference. Sinking it gives the caller a real one, to be
    // released with gst_object_unref.
    gst_object_ref_sink(graph);
    return graph;
}

HRESULT CGraphBuild::Add(Role role, const std::string& factory) {
    const RoleText& text = TextOf(role);
    // A null class id marks a required element: its helper gets the role's own text, and no
    // AddFilter report is made here.
    if (!text.clsid)
        return AddRequiredFilter(m_graph, factory, text.required, text.name, m_elements.Slot(role));
    HRESULT hr = AddFilterByClsid(m_graph, factory, text.name, m_elements.Slot(role));
    if (FAILED(hr))
        ReportFailure(std::string("AddFilter(") + TextOf(m_role).member + ", &" + text.member +
                          ", " + text.clsid + ", L\"" + text.name + "\")",
                      hr);
    return hr;
}

HRESULT CGraphBuild::Connect(Role up, Role down) {
    HRESULT hr = ConnectFilters(m_graph, m_elements[up], m_elements[down]);
    if (FAILED(hr))
        ReportFailure(std::string("Connect(") + TextOf(m_role).member + ", " + TextOf(up).member +
                          ", " + TextOf(down).member + ")",
                      hr);
    return hr;
}

void CGraphBuild::MapOutput(PinKind kind, int pid, Role first, std::optional<Role> second,
                            const CodecElements* codec) {
    // Without the demultiplexer pin there is nothing to link, so both connections are skipped. A
    // failed first connection does not stop the second from being tried.
    if (!AddDemuxPin(m_elements[Role::Demux], kind, PinName(kind), pid,
                     codec ? codec->parser : nullptr, codec ? codec->caps : nullptr))
        return;
    Connect(Role::Demux, first);
    if (second) Connect(first, *second);
}

void SetProgram(GstElement* demux, int programNumber) {
    // Setting a property the element lacks would only raise a GLib warning, so the class is asked
    // first.
    if (programNumber > 0 &&
        g_object_class_find_property(G_OBJECT_GET_CLASS(demux), "program-number"))
        g_object_set(demux, "program-number", programNumber, nullptr);
}

std::shared_ptr<CSectionFilter> AttachSectionFilter(GstElement* element) {
    auto source = std::make_shared<CSectionFilter>();
    GstCaps* caps = gst_caps_from_string("video/mpegts");
    // With sync off, data is handed over on arrival instead of at its clock time; with async off,
    // this branch does not hold up the pipeline's change to paused while it waits for a first
    // buffer.
    g_object_set(element, "caps", caps, "sync", FALSE, "async", FALSE, "emit-signals", FALSE,
                 "enable-last-sample", FALSE, "wait-on-eos", FALSE, nullptr);
    gst_caps_unref(caps);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink* sink, gpointer data) -> GstFlowReturn {
        // Null means end of stream or a stopped sink. Otherwise the sample is ours to release,
        // while its buffer is only borrowed from it, so the unmap has to come before the unref.
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (!sample) return GST_FLOW_EOS;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        // A buffer that is missing or cannot be mapped is skipped, and the flow still returns OK
        // so the stream runs on.
        if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            static_cast<CSectionFilter*>(data)->Feed(map.data, map.size);
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    };
    // The sink holds the filter object for as long as it may call back.
    auto* keep = new std::shared_ptr<CSectionFilter>(source);
    // The callbacks struct is copied, so the local may go. The notifier frees nothing because the
    // data attached below owns the shared pointer.
    gst_app_sink_set_callbacks(GST_APP_SINK(element), &callbacks, keep->get(), [](gpointer) {});
    g_object_set_data_full(G_OBJECT(element), "vorn-section-filter", keep, [](gpointer p) {
        delete static_cast<std::shared_ptr<CSectionFilter>*>(p);
    });
    return source;
}

HRESULT CheckVideoWindow(GstElement* graph, const char* what) {
    GstElement* renderer = graph ? gst_bin_get_by_name(GST_BIN(graph), "VideoRender") : nullptr;
    if (!renderer) {
        ReportFailure(what, E_NOINTERFACE);
        return E_NOINTERFACE;
    }
    // The lookup returned a new reference; only the renderer's presence matters here.
    gst_object_unref(renderer);
    return S_OK;
}

std::unique_ptr<CMediaEvent> FinishRenderGraph(GstElement* graph, GstElement* audioRender,
                                               CVideoRenderer& renderer, IVideoWindow* window,
                                               std::function<void()> notify) {
    // Clock: the audio renderer's, when it can give one now; otherwise the pipeline picks it
    // when it starts (GStreamer prefers the clock of the sink furthest downstream, the audio
    // sink, over the system clock).
    if (audioRender) {
        // The clock comes with a reference of its own, dropped once the pipeline has taken
        // another.
        GstClock* clock = gst_element_provide_clock(audioRender);
        if (clock) {
            gst_pipeline_use_clock(GST_PIPELINE(graph), clock);
            gst_object_unref(clock);
        }
    }
    renderer.SetWindow(window);
    GstBus* bus = gst_pipeline_get_bus(GST_PIPELINE(graph));
    auto events = std::make_unique<CMediaEvent>(bus, graph, std::move(notify));
    gst_object_unref(bus);
    return events;
}

}  // namespace graph
