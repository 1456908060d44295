/*
 * Plays the programme out of a stream buffer ring: a reader feeds its bytes to tsdemux, and the
 * first audio and first video stream reach two fixed ghost pads, each through a parser and a
 * queue. Applications steer the element through one control object, handed out as interface
 * pointers by three read-only properties. Load must succeed first, since it finds the ring and
 * gives it to the reader; until then the seeking calls that need a ring return E_UNEXPECTED. A
 * probe on both ghost pads reports time stamps to the control, which derives the play position
 * from them. Application and streaming threads meet in that clock, so a mutex guards it.
 */
#include "filter/streambuffer/StreamBufferSource.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include "filter/streambuffer/StreamBufferControl.h"
#include "filter/streambuffer/StreamBufferProfile.h"
#include "filter/streambuffer/StreamBufferReader.h"
#include "filter/streambuffer/StreamParser.h"
#include "filter/streambuffer/StreamBufferRing.h"

GST_DEBUG_CATEGORY_STATIC(vorn_sbe_src_debug);
#define GST_CAT_DEFAULT vorn_sbe_src_debug

namespace {

// Where the source plays: the key point it started from and the time stamps that have left
// it since (their distance is the time played).
struct PlayClock {
    // The two stamps below are in nanoseconds, so their distance must be divided by 100 before it
    // is added to this.
    std::int64_t base = 0;  // 100-ns units
    // Both stay NONE until a buffer with a time stamp has passed since the last start, seek or
    // flush.
    GstClockTime first = GST_CLOCK_TIME_NONE;
    GstClockTime last = GST_CLOCK_TIME_NONE;
};

// One object serves all three interfaces. It lives exactly as long as the element, which deletes
// it in finalize, so callers must not use an interface pointer after releasing the element.
class CStreamBufferSourceControl final : public IStreamBufferInitialize,
                                         public IFileSourceFilter,
                                         public IStreamBufferMediaSeeking {
public:
    explicit CStreamBufferSourceControl(VornStreamBufferReader* reader) : m_reader(reader) {}

    // Any key is accepted and ignored.
    HRESULT SetHKEY(IStreamBufferKey*) override { return S_OK; }

    // The profile file gives an id, and the id must belong to a ring that already exists, else the
    // result is E_FAIL. Every failure returns before the members change, so a ring loaded earlier
    // stays in use.
    HRESULT Load(const char* profilePath, const void* mediaType) override {
        if (profilePath == nullptr || mediaType != nullptr) return E_INVALIDARG;
        std::string id;
        const HRESULT hr = streambuffer::ReadProfile(profilePath, &id);
        if (FAILED(hr)) return hr;
        std::shared_ptr<CStreamBufferRing> ring = CStreamBufferRing::Find(id);
        if (!ring) return E_FAIL;
        CStreamBufferRing::KeyPoint start;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            m_ring = ring;
            m_clock = PlayClock();
            // Without a key point yet, base stays 0.
            if (ring->LatestKeyPoint(&start)) m_clock.base = start.time;
        }
        // Called after the lock is released: m_lock is not recursive, and the pad probe takes it
        // too whenever a buffer or flush passes.
        vorn_stream_buffer_reader_set_ring(m_reader, ring);
        return S_OK;
    }

    // Media time, in 100-ns units, is the unit of every position here, so other formats are
    // refused.
    HRESULT SetTimeFormat(StreamBufferTimeFormat format) override {
        return format == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
    }

    HRESULT GetAvailable(std::int64_t* earliest, std::int64_t* latest) override {
        std::shared_ptr<CStreamBufferRing> ring = Ring();
        if (!ring) return E_UNEXPECTED;
        ring->GetAvailable(earliest, latest);
        return S_OK;
    }

    // Either pointer may be null. The stop position is the newest time in the ring.
    HRESULT GetPositions(std::int64_t* current, std::int64_t* stop) override {
        std::shared_ptr<CStreamBufferRing> ring = Ring();
        if (!ring) return E_UNEXPECTED;
        std::int64_t latest = 0;
        ring->GetAvailable(nullptr, &latest);
        if (current) {
            std::lock_guard<std::mutex> lock(m_lock);
            std::int64_t played = 0;
            // The stamps are unsigned, so the subtraction would wrap if last were not the larger.
            // Example: base 50,000,000 (5 s), first 1.4 s and last 3.4 s give 2,000,000,000 ns /
            // 100 = 20,000,000, and the position is 70,000,000 (7 s).
            if (GST_CLOCK_TIME_IS_VALID(m_clock.first) && GST_CLOCK_TIME_IS_VALID(m_clock.last) &&
                m_clock.last > m_clock.first)
                played = static_cast<std::int64_t>((m_clock.last - m_clock.first) / 100);
            *current = m_clock.base + played;
        }
        if (stop) *stop = latest;
        return S_OK;
    }

    // Moves playback to a key point and writes that point's time back to *current, which can
    // therefore differ from the time asked for. The stop position cannot be set, and the pointer
    // for it is not touched.
    HRESULT SetPositions(std::int64_t* current, std::uint32_t currentFlags, std::int64_t* stop,
                         std::uint32_t stopFlags) override {
        if (current == nullptr) return E_POINTER;
        if (currentFlags != AM_SEEKING_AbsolutePositioning || stopFlags != AM_SEEKING_NoPositioning)
            return E_INVALIDARG;
        std::shared_ptr<CStreamBufferRing> ring = Ring();
        if (!ring) return E_UNEXPECTED;
        std::int64_t earliest = 0, latest = 0;
        CStreamBufferRing::KeyPoint point;
        ring->GetAvailable(&earliest, &latest);
        // A time outside the buffer is pulled to its nearer end: with 10 s to 60 s available, a
        // request for 5 s looks up 10 s.
        if (!ring->FindKeyPoint(std::clamp(*current, earliest, latest), &point)) {
            point = CStreamBufferRing::KeyPoint();  // nothing written yet: from the start
        }
        {
            // The clock gets its new base before the reader moves. Old stamps that still slip in
            // before the flush are dropped by Flushed, which keeps the base.
            std::lock_guard<std::mutex> lock(m_lock);
            m_clock = PlayClock();
            m_clock.base = point.time;
        }
        // The reader works with byte offsets, not times; the key point links the two. The lock is
        // free again here, because a flush passing the probe needs it.
        vorn_stream_buffer_reader_seek(m_reader, point.offset);
        *current = point.time;
        return S_OK;
    }

    // A buffer left the source on the pad that measures time.
    void Played(GstClockTime pts) {
        // A buffer without a time stamp says nothing about the position.
        if (!GST_CLOCK_TIME_IS_VALID(pts)) return;
        std::lock_guard<std::mutex> lock(m_lock);
        if (!GST_CLOCK_TIME_IS_VALID(m_clock.first)) m_clock.first = pts;
        // Video leaves in decoding order, so stamps can step back; keeping the largest stops the
        // position from doing so. Stamps of 40, 160, 80 and 120 ms leave first at 40 and last at
        // 160.
        if (!GST_CLOCK_TIME_IS_VALID(m_clock.last) || pts > m_clock.last) m_clock.last = pts;
    }
    // After a flush the time stamps start again.
    void Flushed() {
        // The base stays: SetPositions has already set it for the new position.
        std::lock_guard<std::mutex> lock(m_lock);
        m_clock.first = GST_CLOCK_TIME_NONE;
        m_clock.last = GST_CLOCK_TIME_NONE;
    }

private:
    // Hands out a counted reference taken under the lock, so the caller can use the ring without
    // the lock while Load replaces it.
    std::shared_ptr<CStreamBufferRing> Ring() {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_ring;
    }

    VornStreamBufferReader* m_reader;  // owned by the bin
    // Guards m_ring and m_clock.
    std::mutex m_lock;
    std::shared_ptr<CStreamBufferRing> m_ring;
    PlayClock m_clock;
};

// The instance init looks both templates up by the names in kStreamBufferSourceAudioPad and
// kStreamBufferSourceVideoPad, so these strings must match those constants.
GstStaticPadTemplate g_audioTemplate =
    GST_STATIC_PAD_TEMPLATE("Audio", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);
GstStaticPadTemplate g_videoTemplate =
    GST_STATIC_PAD_TEMPLATE("Video", GST_PAD_SRC, GST_PAD_ALWAYS, GST_STATIC_CAPS_ANY);

}  // namespace

// GObject allocates this as zeroed memory and runs no C++ constructors, so the C++ members are
// pointers, created in init and deleted in finalize.
struct _VornStreamBufferSource {
    GstBin parent;
    GstElement* reader;
    GstElement* demux;
    GstPad* audio;  // ghost pads, owned by the element
    GstPad* video;
    CStreamBufferSourceControl* control;
    std::atomic<bool>* videoStream;  // the programme's video stream reached the Video pad
};

// GObject property ids start at 1, so PROP_0 only fills the zero.
enum { PROP_0, PROP_INITIALIZE, PROP_FILE_SOURCE, PROP_SEEKING };

G_DEFINE_TYPE(VornStreamBufferSource, vorn_stream_buffer_source, GST_TYPE_BIN)

// Time is measured on the video stream when there is one, else on the audio stream.
static GstPadProbeReturn vorn_stream_buffer_source_probe(GstPad* pad, GstPadProbeInfo* info,
                                                         gpointer data) {
    VornStreamBufferSource* self = VORN_STREAM_BUFFER_SOURCE(data);
    const bool isVideo = pad == self->video;
    // The flag is atomic because the pads can run on different threads, and the demultiplexer's
    // thread sets it. Until it is set, audio stamps count.
    const bool measure = isVideo || !self->videoStream->load();
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
        if (measure) self->control->Played(GST_BUFFER_PTS(GST_PAD_PROBE_INFO_BUFFER(info)));
    } else if (info->type &
               (GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_EVENT_FLUSH)) {
        // Only the measuring pad clears the clock, so the flush on the other pad cannot wipe
        // stamps already taken after it.
        if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_FLUSH_STOP && measure)
            self->control->Flushed();
    }
    return GST_PAD_PROBE_OK;
}

// tsdemux found a stream: the first audio and the first video stream each go through their
// parser and a queue to their pad.
static void vorn_stream_buffer_source_pad_added(GstElement*, GstPad* pad, gpointer data) {
    VornStreamBufferSource* self = VORN_STREAM_BUFFER_SOURCE(data);
    const gchar* name = GST_PAD_NAME(pad);
    GstPad* ghost = nullptr;
    if (g_str_has_prefix(name, "video"))
        ghost = self->video;
    else if (g_str_has_prefix(name, "audio"))
        ghost = self->audio;
    if (ghost == nullptr) return;
    // The target doubles as the mark that this pad is taken. The getter returns a reference, which
    // must be given back.
    GstPad* existing = gst_ghost_pad_get_target(GST_GHOST_PAD(ghost));
    if (existing != nullptr) {
        gst_object_unref(existing);
        return;  // one stream of each kind
    }
    GstElement* queue = gst_element_factory_make("queue", nullptr);
    if (queue == nullptr) return;
    // Zero switches a limit off, so only the 2 seconds count. A full queue blocks the
    // demultiplexer's thread, which also feeds the other pad, and the default byte or buffer
    // limits could be reached sooner.
    g_object_set(queue, "max-size-buffers", 0u, "max-size-bytes", 0u, "max-size-time",
                 static_cast<guint64>(2 * GST_SECOND), nullptr);
    // The bin takes over the new element's floating reference, so the queue is not released here.
    gst_bin_add(GST_BIN(self), queue);
    // MPEG audio leaves tsdemux without its layer, and video in pieces that need not be whole
    // pictures; the parsers of the streams' codecs frame both for the decoders (a decoder fed
    // pieces after a seek fails on them).
    GstCaps* caps = gst_pad_get_current_caps(pad);
    // The pad may not have fixed caps yet; the query then tells what it can produce. Both calls
    // return a reference, released below once the parser is chosen.
    if (caps == nullptr) caps = gst_pad_query_caps(pad, nullptr);
    GstElement* parser =
        gst_element_factory_make(StreamParserFor(caps, ghost == self->video), nullptr);
    if (caps) gst_caps_unref(caps);
    GstPad* queueSink = gst_element_get_static_pad(queue, "sink");
    GstPad* queueSrc = gst_element_get_static_pad(queue, "src");
    if (parser != nullptr) {
        gst_bin_add(GST_BIN(self), parser);
        GstPad* parserSink = gst_element_get_static_pad(parser, "sink");
        gst_pad_link(pad, parserSink);
        gst_object_unref(parserSink);
        gst_element_link(parser, queue);
        // An element added to a running bin is still in the NULL state, where its pads refuse
        // data, so it must be brought to the bin's state.
        gst_element_sync_state_with_parent(parser);
    } else {
        // Without the parser element the stream goes out as tsdemux delivers it.
        gst_pad_link(pad, queueSink);
    }
    // From here on the pad counts as served, for later streams of this kind and for the search for
    // missing ones.
    gst_ghost_pad_set_target(GST_GHOST_PAD(ghost), queueSrc);
    if (ghost == self->video) self->videoStream->store(true);
    gst_element_sync_state_with_parent(queue);
    gst_object_unref(queueSink);
    gst_object_unref(queueSrc);
}

// A stream the programme does not have ends at once, so the branch behind it does not hold
// the rendering graph back. The end goes out through a queue of its own: the demultiplexer's
// thread that tells us must not wait in a sink's preroll for a start that needs that thread's
// other stream.
static void vorn_stream_buffer_source_end_missing(VornStreamBufferSource* self) {
    for (GstPad* ghost : {self->audio, self->video}) {
        GstPad* target = gst_ghost_pad_get_target(GST_GHOST_PAD(ghost));
        // A target means the stream exists. On a radio channel Audio has one and is skipped, while
        // Video gets the end below.
        if (target != nullptr) {
            gst_object_unref(target);
            continue;
        }
        GstElement* queue = gst_element_factory_make("queue", nullptr);
        if (queue == nullptr) continue;
        gst_bin_add(GST_BIN(self), queue);
        GstPad* queueSink = gst_element_get_static_pad(queue, "sink");
        GstPad* queueSrc = gst_element_get_static_pad(queue, "src");
        gst_ghost_pad_set_target(GST_GHOST_PAD(ghost), queueSrc);
        // The queue must be active before the events are sent, or its sink pad would refuse them.
        gst_element_sync_state_with_parent(queue);
        gchar* id = gst_pad_create_stream_id(ghost, GST_ELEMENT(self), GST_PAD_NAME(ghost));
        // GStreamer requires this order on a pad: stream start, then segment, then the end. The
        // queue's own thread carries them on.
        gst_pad_send_event(queueSink, gst_event_new_stream_start(id));
        g_free(id);
        GstSegment segment;
        gst_segment_init(&segment, GST_FORMAT_TIME);
        gst_pad_send_event(queueSink, gst_event_new_segment(&segment));
        gst_pad_send_event(queueSink, gst_event_new_eos());
        gst_object_unref(queueSink);
        gst_object_unref(queueSrc);
    }
}

// Only now is a pad without a target known to be missing rather than not found yet.
static void vorn_stream_buffer_source_no_more_pads(GstElement*, gpointer data) {
    vorn_stream_buffer_source_end_missing(VORN_STREAM_BUFFER_SOURCE(data));
}

// The reader comes first because the control keeps a plain pointer to it. The bin then owns the
// reader and so keeps that pointer valid.
static void vorn_stream_buffer_source_init(VornStreamBufferSource* self) {
    self->reader =
        GST_ELEMENT(g_object_new(VORN_TYPE_STREAM_BUFFER_READER, "name", "reader", nullptr));
    self->demux = gst_element_factory_make("tsdemux", "demux");
    self->control = new CStreamBufferSourceControl(VORN_STREAM_BUFFER_READER(self->reader));
    self->videoStream = new std::atomic<bool>(false);
    gst_bin_add(GST_BIN(self), self->reader);
    // tsdemux comes from a plugin that may be absent; the bin is then built without it.
    if (self->demux != nullptr) {
        gst_bin_add(GST_BIN(self), self->demux);
        gst_element_link(self->reader, self->demux);
        // tsdemux creates its output pads only once it has read the programme's tables, so they
        // are linked in a signal handler.
        g_signal_connect(self->demux, "pad-added", G_CALLBACK(vorn_stream_buffer_source_pad_added),
                         self);
        g_signal_connect(self->demux, "no-more-pads",
                         G_CALLBACK(vorn_stream_buffer_source_no_more_pads), self);
    }
    GstElementClass* klass = GST_ELEMENT_GET_CLASS(self);
    // The pads exist without a target from the start, so an application can link them before any
    // stream is known.
    self->audio = gst_ghost_pad_new_no_target_from_template(
        kStreamBufferSourceAudioPad,
        gst_element_class_get_pad_template(klass, kStreamBufferSourceAudioPad));
    self->video = gst_ghost_pad_new_no_target_from_template(
        kStreamBufferSourceVideoPad,
        gst_element_class_get_pad_template(klass, kStreamBufferSourceVideoPad));
    // Flush events reach a probe only when it asks for them.
    const auto types = static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                                    GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM |
                                                    GST_PAD_PROBE_TYPE_EVENT_FLUSH);
    // Both members are set before the probes go in, since the probe compares its pad with
    // self->video.
    for (GstPad* pad : {self->audio, self->video}) {
        gst_pad_add_probe(pad, types, vorn_stream_buffer_source_probe, self, nullptr);
        gst_element_add_pad(GST_ELEMENT(self), pad);
    }
    GST_OBJECT_FLAG_SET(self, GST_ELEMENT_FLAG_SOURCE);
}

// The interface pointers handed out end here. The parent's finalize comes last because it releases
// the instance itself.
static void vorn_stream_buffer_source_finalize(GObject* object) {
    delete VORN_STREAM_BUFFER_SOURCE(object)->control;
    delete VORN_STREAM_BUFFER_SOURCE(object)->videoStream;
    G_OBJECT_CLASS(vorn_stream_buffer_source_parent_class)->finalize(object);
}

static void vorn_stream_buffer_source_get_property(GObject* object, guint id, GValue* value,
                                                   GParamSpec* pspec) {
    CStreamBufferSourceControl* control = VORN_STREAM_BUFFER_SOURCE(object)->control;
    switch (id) {
        case PROP_INITIALIZE:
            // The cast matters: the control has several base classes at different addresses, and a
            // void pointer keeps no type. The reader of the property must get the address of
            // exactly the interface it casts back to. No ownership passes with it.
            g_value_set_pointer(value, static_cast<IStreamBufferInitialize*>(control));
            break;
        case PROP_FILE_SOURCE:
            g_value_set_pointer(value, static_cast<IFileSourceFilter*>(control));
            break;
        case PROP_SEEKING:
            g_value_set_pointer(value, static_cast<IStreamBufferMediaSeeking*>(control));
            break;
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
            break;
    }
}

static void vorn_stream_buffer_source_class_init(VornStreamBufferSourceClass* klass) {
    GObjectClass* gobjectClass = G_OBJECT_CLASS(klass);
    GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
    GST_DEBUG_CATEGORY_INIT(vorn_sbe_src_debug, "vornsbesrc", 0, "VornTV stream buffer source");
    gobjectClass->finalize = vorn_stream_buffer_source_finalize;
    gobjectClass->get_property = vorn_stream_buffer_source_get_property;
    // Read-only, so no set_property is needed. The strings are not copied and must last as long as
    // the type.
    const auto flags = static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS);
    g_object_class_install_property(
        gobjectClass, PROP_INITIALIZE,
        g_param_spec_pointer(IStreamBufferInitialize::kProperty, "Initialize",
                             "The IStreamBufferInitialize* of this element", flags));
    g_object_class_install_property(
        gobjectClass, PROP_FILE_SOURCE,
        g_param_spec_pointer(IFileSourceFilter::kProperty, "File source",
                             "The IFileSourceFilter* of this element", flags));
    g_object_class_install_property(
        gobjectClass, PROP_SEEKING,
        g_param_spec_pointer(IStreamBufferMediaSeeking::kProperty, "Seeking",
                             "The IStreamBufferMediaSeeking* of this element", flags));
    gst_element_class_set_static_metadata(elementClass, "Source", "Source/Video",
                                          "Plays the programme from the stream buffer", "VornTV");
    // Must happen in class init, because each instance fetches these templates when it creates its
    // pads.
    gst_element_class_add_static_pad_template(elementClass, &g_audioTemplate);
    gst_element_class_add_static_pad_template(elementClass, &g_videoTemplate);
}
