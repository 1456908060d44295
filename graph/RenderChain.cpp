/*
 * Assembles GStreamer graphs step by step: adding elements, linking them, tapping sections off the
 * demultiplexer, and closing the graph with a clock, a window and an event queue. The adding and
 * linking helpers report a failed step under the graph's name and return its HRESULT, so a caller
 * can stop or go on. Elements have to be added before they are linked, because the linking steps
 * work on the pointers the adding steps hand out. FinishRenderGraph comes last and relies on the
 * audio renderer and the CVideoRenderer that AddRenderers prepared.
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

// Only `factory` and `name` reach AddFilterByClsid; `member` and `clsid` serve the report alone. A
// demultiplexer that cannot be added gives, for example, AddFilter(m_pGraphBuilderSource,
// &m_pMpgDemux, CLSID_MPEG2Demultiplexer, L"Demux").
HRESULT AddReported(GstElement* graph, const char* graphName, const std::string& factory,
                    const char* name, const char* member, const char* clsid, GstElement** element) {
    HRESULT hr = AddFilterByClsid(graph, factory, name, element);
    if (FAILED(hr))
        ReportFailure(std::string("AddFilter(") + graphName + ", " + member + ", " + clsid +
                          ", L\"" + name + "\")",
                      hr);
    return hr;
}

HRESULT AddDemux(GstElement* graph, const char* graphName, const std::string& factory,
                 int programNumber, GstElement** demux) {
    HRESULT hr = AddReported(graph, graphName, factory, "Demux", "&m_pMpgDemux",
                             "CLSID_MPEG2Demultiplexer", demux);
    if (FAILED(hr)) return hr;
    // The caller chooses the factory, and not every demultiplexer has this property; setting one
    // that does not exist makes GObject log a warning, so it is looked up first. Zero or a
    // negative number leaves the element's default in place.
    if (programNumber > 0 &&
        g_object_class_find_property(G_OBJECT_GET_CLASS(*demux), "program-number"))
        g_object_set(*demux, "program-number", programNumber, nullptr);
    return S_OK;
}

HRESULT AddRenderers(GstElement* graph, const char* graphName, const std::string& audioFactory,
                     CVideoRenderer& renderer, GstElement** audioRender, GstElement** videoRender) {
    HRESULT hr = AddReported(graph, graphName, audioFactory, "AudioRender", "&m_pAudioRender",
                             "CLSID_AudioRender", audioRender);
    if (FAILED(hr)) return hr;
    hr = AddReported(graph, graphName, CVideoRenderer::ElementDescription(), "VideoRender",
                     "&m_pVideoRender", "CLSID_VideoRenderer", videoRender);
    if (FAILED(hr)) return hr;
    // Reached only when both elements were added. If the video renderer fails, the audio renderer
    // added before it is not removed here and `renderer` keeps its earlier binding.
    renderer.Attach(*videoRender);
    return S_OK;
}

HRESULT AddSectionElement(GstElement* graph, const char* graphName, const char* name,
                          GstElement** element, std::shared_ptr<CSectionFilter>* filter) {
    HRESULT hr = AddReported(graph, graphName, "appsink", name, "&m_pSectionFilter",
                             "CLSID_MPEG2DATA", element);
    if (FAILED(hr)) return hr;
    auto source = std::make_shared<CSectionFilter>();
    // The sink takes buffers as they arrive (sync off) and does not hold up the pipeline's change
    // to PAUSED while waiting for a first buffer (async off), which matters when the section pin
    // carries little or no data.
    GstCaps* caps = gst_caps_from_string("video/mpegts");
    g_object_set(*element, "caps", caps, "sync", FALSE, "async", FALSE, "emit-signals", FALSE,
                 "enable-last-sample", FALSE, "wait-on-eos", FALSE, nullptr);
    gst_caps_unref(caps);
    GstAppSinkCallbacks callbacks{};
    // Runs on the streaming thread. It captures nothing, so that it converts to a C function
    // pointer; the filter comes through `data`. A sample is released even when its buffer cannot
    // be mapped, and the stream goes on.
    callbacks.new_sample = [](GstAppSink* sink, gpointer data) -> GstFlowReturn {
        GstSample* sample = gst_app_sink_pull_sample(sink);
        if (!sample) return GST_FLOW_EOS;
        GstBuffer* buffer = gst_sample_get_buffer(sample);
        GstMapInfo map;
        if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            static_cast<CSectionFilter*>(data)->Feed(map.data, map.size);
            gst_buffer_unmap(buffer, &map);
        }
        gst_sample_unref(sample);
        return GST_FLOW_OK;
    };
    // The sink holds the filter object for as long as it may call back.
    auto* keep = new std::shared_ptr<CSectionFilter>(source);
    // The callbacks get a bare pointer, kept valid by the shared_ptr stored on the element below.
    // Their destroy function is empty because that stored object does the releasing, when the
    // element's data is cleared.
    gst_app_sink_set_callbacks(GST_APP_SINK(*element), &callbacks, keep->get(), [](gpointer) {});
    g_object_set_data_full(G_OBJECT(*element), "vorn-section-filter", keep, [](gpointer p) {
        delete static_cast<std::shared_ptr<CSectionFilter>*>(p);
    });
    *filter = std::move(source);
    return S_OK;
}

HRESULT Connect(GstElement* graph, const char* graphName, GstElement* up, const char* upName,
                GstElement* down, const char* downName) {
    HRESULT hr = ConnectFilters(graph, up, down);
    if (FAILED(hr))
        ReportFailure(std::string("Connect(") + graphName + ", " + upName + ", " + downName + ")",
                      hr);
    return hr;
}

void ConnectDemuxOutput(GstElement* graph, const char* graphName, GstElement* demux, PinKind kind,
                        const char* pinName, int pid, GstElement* first, const char* firstName,
                        GstElement* second, const char* secondName) {
    // Without the pin there is nothing to link, so both links are skipped. Otherwise the second
    // link is tried even if the first failed, and each failure gets its own report.
    if (!AddDemuxPin(demux, kind, pinName, pid)) return;
    Connect(graph, graphName, demux, "m_pMpgDemux", first, firstName);
    if (second) Connect(graph, graphName, first, firstName, second, secondName);
}

HRESULT CheckVideoWindow(GstElement* graph, const char* what) {
    // The search also looks inside nested bins and returns a new reference, hence the unref below.
    // A null graph takes the same failure path as a missing renderer.
    GstElement* renderer = graph ? gst_bin_get_by_name(GST_BIN(graph), "VideoRender") : nullptr;
    if (!renderer) {
        ReportFailure(what, E_NOINTERFACE);
        return E_NOINTERFACE;
    }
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
        // Returns a reference of our own, or null when the element has no clock to offer yet. Once
        // gst_pipeline_use_clock has set a clock, the pipeline keeps to it and no longer selects
        // one itself.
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
