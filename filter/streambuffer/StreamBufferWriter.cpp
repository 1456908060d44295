/*
 * Writes the muxed transport stream into a CStreamBufferRing, giving the ring each buffer's time
 * and whether a seek can start there. The two setters supply the ring and the video flag, and
 * render uses both for each buffer. Every user of the ring works on its own copy of the shared
 * pointer, so a ring replaced in mid-write stays alive until that write is done. End of stream
 * ends the writing, and stopping the element flushes the ring.
 */
#include "filter/streambuffer/StreamBufferWriter.h"

#include <atomic>
#include <mutex>
#include <string>

#include "base/TsPacket.h"
#include "filter/streambuffer/StreamBufferRing.h"

struct _VornStreamBufferWriter {
    GstBaseSink parent;
    // GObject hands out this struct as zeroed memory and runs no C++ constructors, so the C++
    // members are pointers, made in init and deleted in finalize. The mutex guards the pointer in
    // `ring`, not the ring's contents.
    std::mutex* lock;
    std::shared_ptr<CStreamBufferRing>* ring;
    std::atomic<bool>* hasVideo;
    std::int64_t lastAudioKeyPoint;  // streaming thread only
    bool warned;
};

namespace {
GstStaticPadTemplate g_sinkTemplate = GST_STATIC_PAD_TEMPLATE(
    "sink", GST_PAD_SINK, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/mpegts, systemstream=(boolean)true, packetsize=(int)188"));
constexpr std::int64_t kAudioKeyPointSpacing = 5'000'000;  // 0.5 s in 100-ns units

// The mutex is held just for the copy; held across a ring call, it would make set_ring wait for
// that call.
std::shared_ptr<CStreamBufferRing> RingOf(VornStreamBufferWriter* self) {
    std::lock_guard<std::mutex> lock(*self->lock);
    return *self->ring;
}
}  // namespace

G_DEFINE_TYPE(VornStreamBufferWriter, vorn_stream_buffer_writer, GST_TYPE_BASE_SINK)

static void vorn_stream_buffer_writer_init(VornStreamBufferWriter* self) {
    self->lock = new std::mutex;
    self->ring = new std::shared_ptr<CStreamBufferRing>;
    self->hasVideo = new std::atomic<bool>(false);
    self->lastAudioKeyPoint = -1;
    self->warned = false;
    // Written as it comes: the live source upstream sets the pace.
    gst_base_sink_set_sync(GST_BASE_SINK(self), FALSE);
    // Otherwise the change to PAUSED would wait for a first buffer, which a live source does not
    // deliver before PLAYING.
    gst_base_sink_set_async_enabled(GST_BASE_SINK(self), FALSE);
}

static void vorn_stream_buffer_writer_finalize(GObject* object) {
    VornStreamBufferWriter* self = VORN_STREAM_BUFFER_WRITER(object);
    delete self->ring;
    delete self->hasVideo;
    delete self->lock;
    G_OBJECT_CLASS(vorn_stream_buffer_writer_parent_class)->finalize(object);
}

void vorn_stream_buffer_writer_set_ring(VornStreamBufferWriter* self,
                                        std::shared_ptr<CStreamBufferRing> ring) {
    std::lock_guard<std::mutex> lock(*self->lock);
    *self->ring = std::move(ring);
}

void vorn_stream_buffer_writer_set_has_video(VornStreamBufferWriter* self, bool hasVideo) {
    self->hasVideo->store(hasVideo);
}

static GstFlowReturn vorn_stream_buffer_writer_render(GstBaseSink* base, GstBuffer* buffer) {
    VornStreamBufferWriter* self = VORN_STREAM_BUFFER_WRITER(base);
    std::shared_ptr<CStreamBufferRing> ring = RingOf(self);
    if (!ring) return GST_FLOW_OK;
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return GST_FLOW_ERROR;
    // GStreamer counts nanoseconds, the ring 100-ns units: a PTS of 1'500'000'000 becomes
    // 15'000'000. A buffer without a PTS gets -1 and so cannot become an audio key point.
    const std::int64_t time = GST_BUFFER_PTS_IS_VALID(buffer)
                                  ? static_cast<std::int64_t>(GST_BUFFER_PTS(buffer) / 100)
                                  : -1;
    const bool header = GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_HEADER);
    bool keyPoint = false;
    // Table packets, and buffers that do not begin with a whole packet, are written but not marked
    // as key points.
    if (!header && map.size >= ts::kPacketSize && map.data[0] == ts::kSyncByte) {
        if (self->hasVideo->load()) {
            keyPoint = !GST_BUFFER_FLAG_IS_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
        } else if (ts::ReadPacketHeader(map.data).payloadUnitStart && time >= 0 &&
                   (self->lastAudioKeyPoint < 0 ||
                    time - self->lastAudioKeyPoint >= kAudioKeyPointSpacing)) {
            // The start of an audio frame's packet (payload_unit_start_indicator).
            keyPoint = true;
            // Only an indexed frame moves this mark. With frames at 0, 2'400'000, 4'800'000 and
            // 7'200'000, the first and the last are key points.
            self->lastAudioKeyPoint = time;
        }
    }
    // Only whole packets go to the ring: of 400 bytes it gets 376, and the last 24 are dropped.
    const bool kept =
        ring->Write(map.data, map.size - map.size % ts::kPacketSize, time, keyPoint, header);
    gst_buffer_unmap(buffer, &map);
    // The flag is not cleared again, so an element posts this warning once, however many writes
    // the ring refuses.
    if (!kept && !self->warned) {
        self->warned = true;
        const std::string reason = ring->EndReason();
        GST_ELEMENT_WARNING(self, RESOURCE, WRITE, ("%s", reason.c_str()), (nullptr));
    }
    // Whatever happened to the buffer, the rest of the sink graph goes on.
    return GST_FLOW_OK;
}

static gboolean vorn_stream_buffer_writer_event(GstBaseSink* base, GstEvent* event) {
    if (GST_EVENT_TYPE(event) == GST_EVENT_EOS) {
        // The ring learns of the end before the base class handles the event.
        if (std::shared_ptr<CStreamBufferRing> ring = RingOf(VORN_STREAM_BUFFER_WRITER(base)))
            ring->EndWriting("");
    }
    // The parent class through GObject rather than the global G_DEFINE_TYPE wrote at class
    // init: GObject orders the two, but with locks ThreadSanitizer does not see, and events
    // come on a streaming thread.
    auto* parent =
        static_cast<GstBaseSinkClass*>(g_type_class_peek_parent(G_OBJECT_GET_CLASS(base)));
    return parent->event(base, event);
}

static gboolean vorn_stream_buffer_writer_stop(GstBaseSink* base) {
    if (std::shared_ptr<CStreamBufferRing> ring = RingOf(VORN_STREAM_BUFFER_WRITER(base)))
        ring->Flush();
    return TRUE;
}

static void vorn_stream_buffer_writer_class_init(VornStreamBufferWriterClass* klass) {
    GObjectClass* gobjectClass = G_OBJECT_CLASS(klass);
    GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
    GstBaseSinkClass* sinkClass = GST_BASE_SINK_CLASS(klass);
    gobjectClass->finalize = vorn_stream_buffer_writer_finalize;
    gst_element_class_set_static_metadata(elementClass, "Stream buffer writer", "Sink",
                                          "Writes the stream buffer's backing files", "VornTV");
    gst_element_class_add_static_pad_template(elementClass, &g_sinkTemplate);
    sinkClass->render = vorn_stream_buffer_writer_render;
    sinkClass->event = vorn_stream_buffer_writer_event;
    sinkClass->stop = vorn_stream_buffer_writer_stop;
}
