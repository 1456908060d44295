/*
 * Fits decoded pictures to a window and hands them over. Attach prepares the sink; pictures then
 * reach Deliver on the streaming thread, the first through a pad probe and the others through
 * OnNewSample, and Deliver wraps the mapped pixels in a VideoFrame for the window. Sizes take a
 * separate path: input caps and SetTargetSize both end in ApplySizeLocked, which sets the size
 * filter's caps. m_sizeLock guards that path and m_lock the window, so a resize does not wait for
 * a picture being presented.
 */
#include "graph/VideoRenderer.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <gst/video/video.h>

#include <algorithm>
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
    // Runs when the last VideoFrame copy lets go, on whichever thread that happens. Unmapping
    // comes first because it needs the buffer alive; `mapped` stays false if the map failed, and
    // then only the reference is returned.
    ~MappedBuffer() {
        if (mapped) gst_buffer_unmap(buffer, &map);
        if (buffer) gst_buffer_unref(buffer);
    }
};

constexpr int kMaxSide = 8192;  // no picture is scaled beyond this

// Gives a new reference the caller must release, or null for an element that is not a bin; Attach
// recognises a bare appsink by that.
GstElement* Child(GstElement* bin, const char* name) {
    return GST_IS_BIN(bin) ? gst_bin_get_by_name(GST_BIN(bin), name) : nullptr;
}
}  // namespace

CVideoRenderer::~CVideoRenderer() {
    Detach();
}

std::string CVideoRenderer::ElementDescription() {
    // Scaling the planar decoder output before the conversion to BGRx touches the fewest bytes.
    return "videoscale name=VideoScale add-borders=false ! videoconvert name=VideoConvert ! "
           "capsfilter name=VideoSize caps=video/x-raw ! appsink name=VideoSink";
}

void CVideoRenderer::FitPicture(int clientWidth, int clientHeight, int displayWidth, int height,
                                int* fittedWidth, int* fittedHeight) {
    *fittedWidth = *fittedHeight = 0;
    if (clientWidth <= 0 || clientHeight <= 0 || displayWidth <= 0 || height <= 0) return;
    // The tighter side sets the scale. A 1024 x 576 picture in an 800 x 600 area gets min(0.78,
    // 1.04), so 800 x 450. The clamps keep rounding from exceeding the area and a very thin
    // picture from vanishing.
    const double scale = std::min(static_cast<double>(clientWidth) / displayWidth,
                                  static_cast<double>(clientHeight) / height);
    *fittedWidth = std::clamp(static_cast<int>(displayWidth * scale + 0.5), 1, clientWidth);
    *fittedHeight = std::clamp(static_cast<int>(height * scale + 0.5), 1, clientHeight);
}

void CVideoRenderer::Attach(GstElement* element) {
    // Frees the references of an earlier Attach and stops its sink from calling back before the
    // members are overwritten.
    Detach();
    GstElement* sink = Child(element, "VideoSink");
    // A bare appsink is its own sink. The extra reference makes it match what Child returns, so
    // Detach can unref in both cases.
    if (!sink) sink = GST_ELEMENT(gst_object_ref(element));
    m_sink = sink;
    {
        std::lock_guard<std::mutex> guard(m_sizeLock);
        m_sizeFilter = Child(element, "VideoSize");
        m_inWidth = m_inHeight = 0;
        // -1 equals no computed size, so the next ApplySizeLocked is sure to set the filter; 0
        // would not do, as it stands for the picture's own size.
        m_outWidth = m_outHeight = -1;
    }
    m_firstPending = true;
    m_early = nullptr;

    // The sink queues at most two pictures and discards the oldest when full, so a slow window
    // does not block the stream.
    GstCaps* caps = gst_caps_from_string(kCaps);
    // No quality-of-service events upstream: avdec_mpeg2video feeding deinterlace drops every
    // third field of streams with B-frames on them although the pictures are in time. A picture
    // more than 40 ms late is dropped here instead, so a slow machine still keeps up.
    g_object_set(sink, "caps", caps, "sync", TRUE, "qos", FALSE, "max-lateness",
                 static_cast<gint64>(40 * GST_MSECOND), "max-buffers", 2u, "drop", TRUE,
                 "wait-on-eos", FALSE, "enable-last-sample", FALSE, "emit-signals", FALSE, nullptr);
    gst_caps_unref(caps);
    GstAppSinkCallbacks callbacks{};
    callbacks.new_sample = [](GstAppSink* appsink, gpointer self) -> GstFlowReturn {
        return static_cast<GstFlowReturn>(OnNewSample(GST_ELEMENT(appsink), self));
    };
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &callbacks, this, nullptr);

    // The first picture, as soon as it reaches the sink (before the sink waits for its time).
    if (GstPad* pad = gst_element_get_static_pad(sink, "sink")) {
        gst_pad_add_probe(
            pad, GST_PAD_PROBE_TYPE_BUFFER,
            [](GstPad* p, GstPadProbeInfo* info, gpointer data) -> GstPadProbeReturn {
                auto* self = static_cast<CVideoRenderer*>(data);
                // The exchange lets one buffer through per Attach. The probe removes itself on
                // every path, so later pictures do not pass through it.
                if (!self->m_firstPending.exchange(false)) return GST_PAD_PROBE_REMOVE;
                GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
                GstCaps* current = gst_pad_get_current_caps(p);
                // A probe sees only the buffer, so the caps come from the pad. If Deliver refuses
                // the picture, m_early stays null and the sample takes the normal path.
                if (buffer && current && self->Deliver(buffer, current)) {
                    // Stored before m_early: OnNewSample reads the pointer first, so when it finds
                    // one the matching time is already there.
                    self->m_earlyPts = GST_BUFFER_PTS(buffer);
                    self->m_early = buffer;
                }
                if (current) gst_caps_unref(current);
                return GST_PAD_PROBE_REMOVE;
            },
            this, nullptr);
        gst_object_unref(pad);
    }
    // The size of the pictures coming in, to fit them to the window.
    if (m_sizeFilter) {
        // This is the bin's own input, ahead of the scaler. The caps here give the size the
        // picture comes in, not the size it was scaled to.
        GstPad* pad = gst_element_get_static_pad(element, "sink");
        if (pad) {
            gst_pad_add_probe(
                pad, GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM,
                [](GstPad*, GstPadProbeInfo* info, gpointer data) -> GstPadProbeReturn {
                    GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info);
                    if (event && GST_EVENT_TYPE(event) == GST_EVENT_CAPS) {
                        GstCaps* caps = nullptr;
                        gst_event_parse_caps(event, &caps);
                        if (caps) static_cast<CVideoRenderer*>(data)->OnInputCaps(caps);
                    }
                    // The probe stays in place, so a change of picture size in mid-stream is
                    // fitted again.
                    return GST_PAD_PROBE_OK;
                },
                this, nullptr);
            gst_object_unref(pad);
        }
    }
}

void CVideoRenderer::Detach() {
    if (m_sink) {
        // Empty callbacks replace ours before the reference goes, so the sink no longer holds a
        // pointer to this object. With m_sink null the step is skipped, which lets Detach be
        // called repeatedly.
        GstAppSinkCallbacks none{};
        gst_app_sink_set_callbacks(GST_APP_SINK(m_sink), &none, nullptr, nullptr);
        gst_object_unref(m_sink);
        m_sink = nullptr;
    }
    std::lock_guard<std::mutex> guard(m_sizeLock);
    if (m_sizeFilter) {
        gst_object_unref(m_sizeFilter);
        m_sizeFilter = nullptr;
    }
}

void CVideoRenderer::SetTargetSize(int width, int height) {
    std::lock_guard<std::mutex> guard(m_sizeLock);
    // Negative sizes become 0, for which FitPicture answers 0 x 0 and the picture keeps its own
    // size.
    m_targetWidth = std::max(0, width);
    m_targetHeight = std::max(0, height);
    ApplySizeLocked();
}

void CVideoRenderer::OnInputCaps(GstCaps* caps) {
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, caps)) return;
    std::lock_guard<std::mutex> guard(m_sizeLock);
    m_inWidth = GST_VIDEO_INFO_WIDTH(&info);
    m_inHeight = GST_VIDEO_INFO_HEIGHT(&info);
    // A missing or invalid ratio counts as square pixels, which also keeps ApplySizeLocked from
    // dividing by zero.
    m_inParN = GST_VIDEO_INFO_PAR_N(&info) > 0 ? GST_VIDEO_INFO_PAR_N(&info) : 1;
    m_inParD = GST_VIDEO_INFO_PAR_D(&info) > 0 ? GST_VIDEO_INFO_PAR_D(&info) : 1;
    ApplySizeLocked();
}

void CVideoRenderer::ApplySizeLocked() {
    if (!m_sizeFilter) return;
    int width = 0, height = 0;
    if (m_inWidth > 0 && m_inHeight > 0) {
        // The width with square pixels: 720 x 576 at 64:45 is shown 1024 wide. The product is
        // taken in 64 bits because width times numerator can overflow an int.
        const std::int64_t display = static_cast<std::int64_t>(m_inWidth) * m_inParN / m_inParD;
        const int displayWidth = static_cast<int>(std::clamp<std::int64_t>(display, 1, kMaxSide));
        // For that 1024 x 576 picture, an 800 x 600 target gives 800 x 450, which is scaled here.
        // A 1920 x 1080 target gives a height of 1080, not below 576, so the size goes back to 0 x
        // 0.
        FitPicture(std::min(m_targetWidth, kMaxSide), std::min(m_targetHeight, kMaxSide),
                   displayWidth, m_inHeight, &width, &height);
        // Only a picture shown smaller than it comes is scaled here (see the header).
        if (height >= m_inHeight) width = height = 0;
    }
    // New caps make the elements renegotiate, so an unchanged result leaves the filter alone.
    if (width == m_outWidth && height == m_outHeight) return;
    m_outWidth = width;
    m_outHeight = height;
    // The 1:1 pixel aspect ratio makes the scaler build the ratio into the width. Plain
    // video/x-raw lifts an earlier size limit.
    GstCaps* caps = width > 0 ? gst_caps_new_simple(
                                    "video/x-raw", "width", G_TYPE_INT, width, "height", G_TYPE_INT,
                                    height, "pixel-aspect-ratio", GST_TYPE_FRACTION, 1, 1, nullptr)
                              : gst_caps_new_empty_simple("video/x-raw");
    g_object_set(m_sizeFilter, "caps", caps, nullptr);
    gst_caps_unref(caps);
}

std::uint64_t CVideoRenderer::FramesDropped() const {
    if (!m_sink) return 0;
    GstStructure* stats = nullptr;
    // Reading the property yields a structure of our own, freed below. If the field is absent,
    // `dropped` remains 0.
    g_object_get(m_sink, "stats", &stats, nullptr);
    guint64 dropped = 0;
    if (stats) {
        gst_structure_get_uint64(stats, "dropped", &dropped);
        gst_structure_free(stats);
    }
    return dropped;
}

void CVideoRenderer::SetWindow(IVideoWindow* window) {
    // Waits for a picture being presented, so after the return the previous window gets no more
    // frames from here.
    std::lock_guard<std::mutex> guard(m_lock);
    m_window = window;
}

int CVideoRenderer::OnNewSample(GstElement* sink, void* selfPtr) {
    auto* self = static_cast<CVideoRenderer*>(selfPtr);
    GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
    if (!sample) return GST_FLOW_EOS;
    // Taking the pointer also clears it, so only the first sample after an early picture is
    // compared. The time is checked as well because buffer pools reuse addresses: the same pointer
    // may carry a new picture.
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    // The picture shown ahead of its time is not shown again at its time.
    const GstBuffer* early = self->m_early.exchange(nullptr);
    const bool again =
        buffer && early == buffer && self->m_earlyPts.load() == GST_BUFFER_PTS(buffer);
    if (buffer && !again) {
        // Buffer and caps need references of their own before the sample is released, since the
        // sample may hold the last ones. The release comes before Deliver, because the window can
        // keep the frame for long.
        GstBuffer* keep = gst_buffer_ref(buffer);
        GstCaps* caps = gst_sample_get_caps(sample);
        if (caps) gst_caps_ref(caps);
        gst_sample_unref(sample);
        if (caps) {
            self->Deliver(keep, caps);
            gst_caps_unref(caps);
        }
        gst_buffer_unref(keep);
    } else {
        gst_sample_unref(sample);
    }
    return GST_FLOW_OK;
}

bool CVideoRenderer::Deliver(GstBuffer* buffer, GstCaps* caps) {
    GstVideoInfo info;
    if (!gst_video_info_from_caps(&info, caps)) return false;
    auto mapped = std::make_shared<MappedBuffer>();
    // From here the shared object owns this reference, so each early return below gives it back.
    mapped->buffer = gst_buffer_ref(buffer);
    if (!gst_buffer_map(buffer, &mapped->map, GST_MAP_READ)) return false;
    mapped->mapped = true;

    VideoFrame frame;
    frame.width = GST_VIDEO_INFO_WIDTH(&info);
    frame.height = GST_VIDEO_INFO_HEIGHT(&info);
    frame.stride = GST_VIDEO_INFO_PLANE_STRIDE(&info, 0);
    GstVideoMeta* meta = gst_buffer_get_video_meta(buffer);
    std::size_t offset = GST_VIDEO_INFO_PLANE_OFFSET(&info, 0);
    // The buffer's own layout wins over the one derived from the caps, as rows may be padded or
    // start at an offset.
    if (meta) {
        frame.stride = meta->stride[0];
        offset = meta->offset[0];
    }
    // An 800 x 450 BGRx picture with a stride of 3200 needs 1,440,000 bytes after the offset; a
    // smaller map would have the window read past its end.
    if (frame.stride <= 0 ||
        offset + static_cast<std::size_t>(frame.stride) * frame.height > mapped->map.size)
        return false;  // not the picture the caps promise: drop it
    frame.data = mapped->map.data + offset;
    frame.parNumerator = GST_VIDEO_INFO_PAR_N(&info) > 0 ? GST_VIDEO_INFO_PAR_N(&info) : 1;
    frame.parDenominator = GST_VIDEO_INFO_PAR_D(&info) > 0 ? GST_VIDEO_INFO_PAR_D(&info) : 1;
    // -1 marks a picture without a timestamp.
    frame.ptsNs =
        GST_BUFFER_PTS_IS_VALID(buffer) ? static_cast<std::int64_t>(GST_BUFFER_PTS(buffer)) : -1;
    frame.keepAlive = mapped;

    // Held during PresentFrame so that SetWindow cannot swap the window midway. True means the
    // picture was well formed; m_frames counts only those a window received.
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_window) {
        m_window->PresentFrame(frame);
        m_frames.fetch_add(1);
    }
    return true;
}
