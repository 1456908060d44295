#include "graph/VideoRenderer.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <memory>

#include "graph/IVideoWindow.h"

namespace {
// Keeps a picture's buffer mapped for as long as any VideoFrame copy refers to its pixels. The
// sample itself is given back at once: appsink reuses its sample object and, after a flush
// (a seek), sets new caps on it, which needs it to be held by nobody else.
struct MappedBuffer {
    GstBuffer* buffer = nullptr;  // one reference of our own
    GstMapInfo map{};
    bool mapped = false;
    ~MappedBuffer() {
        if (mapped) gst_buffer_unmap(buffer, &map);
        if (buffer) gst_buffer_unref(buffer);
    }
};
}  // namespace

void CVideoRenderer::Attach(GstElement* appsink) {
    m_sink = appsink;
    GstCaps* caps = gst_caps_from_string(kCaps);
    // No quality-of-service events upstream: avdec_mpeg2video feeding deinterlace drops every
    // third field of streams with B-frames on them although the pictures are in time. A picture
    // more than 40 ms late is dropped here instead, so a slow machine still keeps up.
    g_object_set(appsink, "caps", caps, "sync", TRUE, "qos", FALSE, "max-lateness",
                 static_cast<gint64>(40 * GST_MSECOND), "max-buffers", 2u, "drop", TRUE,
                 "wait-on-eos", FALSE, "enable-last-sample", FALSE, "emit-signals", FALSE, nullptr);
    gst_caps_unref(caps);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink* sink, gpointer self) -> GstFlowReturn {
        return static_cast<GstFlowReturn>(OnNewSample(GST_ELEMENT(sink), self));
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(appsink), &callbacks, this, nullptr);
}

std::uint64_t CVideoRenderer::FramesDropped() const {
    if (!m_sink) return 0;
    GstStructure* stats = nullptr;
    g_object_get(m_sink, "stats", &stats, nullptr);
    guint64 dropped = 0;
    if (stats) {
        gst_structure_get_uint64(stats, "dropped", &dropped);
        gst_structure_free(stats);
    }
    return dropped;
}

void CVideoRenderer::SetWindow(IVideoWindow* window) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_window = window;
}

int CVideoRenderer::OnNewSample(GstElement* sink, void* selfPtr) {
    auto* self = static_cast<CVideoRenderer*>(selfPtr);
    GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
    if (!sample) return GST_FLOW_EOS;
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstCaps* caps = gst_sample_get_caps(sample);
    GstVideoInfo info;
    const bool described = buffer && caps && gst_video_info_from_caps(&info, caps);
    auto mapped = std::make_shared<MappedBuffer>();
    if (described) mapped->buffer = gst_buffer_ref(buffer);
    gst_sample_unref(sample);
    if (!described) return GST_FLOW_OK;
    if (!gst_buffer_map(buffer, &mapped->map, GST_MAP_READ)) return GST_FLOW_OK;
    mapped->mapped = true;

    VideoFrame frame;
    frame.width = GST_VIDEO_INFO_WIDTH(&info);
    frame.height = GST_VIDEO_INFO_HEIGHT(&info);
    frame.stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
    GstVideoMeta* meta = gst_buffer_get_video_meta(buffer);
    std::size_t offset = GST_VIDEO_INFO_PLANE_OFFSET(&info, 0);
    if (meta) {
        frame.stride = meta->stride[0];
        offset = meta->offset[0];
    }
    if (frame.stride <= 0 ||
        offset + static_cast<std::size_t>(frame.stride) * frame.height > mapped->map.size)
        return GST_FLOW_OK;  // not the picture the caps promise: drop it
    frame.data = mapped->map.data + offset;
    frame.parNumerator = GST_VIDEO_INFO_PAR_N(&info) > 0 ? GST_VIDEO_INFO_PAR_N(&info) : 1;
    frame.parDenominator = GST_VIDEO_INFO_PAR_D(&info) > 0 ? GST_VIDEO_INFO_PAR_D(&info) : 1;
    frame.ptsNs =
        GST_BUFFER_PTS_IS_VALID(buffer) ? static_cast<std::int64_t>(GST_BUFFER_PTS(buffer)) : -1;
    frame.keepAlive = mapped;

    std::lock_guard<std::mutex> guard(self->m_lock);
    if (self->m_window) {
        self->m_window->PresentFrame(frame);
        self->m_frames.fetch_add(1);
    }
    return GST_FLOW_OK;
}
