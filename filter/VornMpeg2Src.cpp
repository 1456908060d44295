/*
 * Presents a transport-stream source to GStreamer as a push source with one permanent pad, "TS".
 * While an instance is built, its base-class pad is replaced under that name; going to PAUSED then
 * fixes whether it is live, and start resets the stream. From there the streaming thread calls
 * create, which takes a buffer from the negotiated pool, has CTsSourceStream fill it and turns the
 * result into a flow return, times and offsets. The base class works in bytes, so seeks, queries
 * and conversions in packets are translated at this border. Calls into the stream go through
 * CSourceUse.
 */
#include "filter/VornMpeg2Src.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "filter/TsSource.h"

GST_DEBUG_CATEGORY_STATIC(vorn_mpeg2_src_debug);
#define GST_CAT_DEFAULT vorn_mpeg2_src_debug

// GObject allocates this block zeroed and runs no C++ constructor or destructor on it. So `source`
// is a raw pointer, made in init and deleted in finalize, and `uses` starts at 0. `parent` must
// stay the first member, because GObject casts the same address to the parent types.
struct _VornMpeg2Src {
    GstPushSrc parent;
    CTsSource* source;
    gint flushing;  // set by unlock: a fill in progress gives up
    gint uses;      // counts the uses of `source` (CSourceUse)
};

// PROP_0 takes up id 0, which GObject does not accept for a property.
enum { PROP_0, PROP_CONTROL, PROP_RECORDING, PROP_PROPERTY_PAGES };

namespace {

constexpr char kPadName[] = "TS";

// These caps must agree with what CTsSourceStream::GetMediaType builds, since negotiation offers
// those on this pad.
GstStaticPadTemplate g_tsTemplate = GST_STATIC_PAD_TEMPLATE(
    kPadName, GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/mpegts, systemstream=(boolean)true, packetsize=(int)188"));

// GStreamer orders the element's life with its own locks and reference counts: instance init
// runs before any thread uses the element, finalize after the last use returned and the last
// reference went. ThreadSanitizer sees neither (GLib is not instrumented), so each use of the
// source is also counted on `uses`, acquiring on entry and releasing on exit; init releases and
// finalize acquires. That shows ThreadSanitizer the order GStreamer already keeps.
class CSourceUse {
public:
    // Mostly used as a temporary, `CSourceUse(self)->Call()`. It lives to the end of the full
    // expression, so the release comes after the call has returned.
    explicit CSourceUse(VornMpeg2Src* self) : m_self(self) { Acquire(self); }
    ~CSourceUse() { Release(m_self); }
    CSourceUse(const CSourceUse&) = delete;
    CSourceUse& operator=(const CSourceUse&) = delete;
    CTsSourceStream* operator->() const { return m_self->source->Pin(); }

    static void Acquire(VornMpeg2Src* self) {
        (void)std::atomic_ref<gint>(self->uses).load(std::memory_order_acquire);
    }
    static void Release(VornMpeg2Src* self) {
        // The count only grows and its value is never evaluated; the write exists for the
        // ordering. Wrapping is harmless, as atomic arithmetic on signed integers is defined to
        // wrap.
        std::atomic_ref<gint>(self->uses).fetch_add(1, std::memory_order_release);
    }

private:
    VornMpeg2Src* m_self;
};

// GstBaseSrc builds its pad from a template it looks up by the name "src" while the instance is
// initialised; this element's only template is called "TS". Construction therefore shows the
// template under the name GstBaseSrc expects for that moment, then gives both their own name.
std::mutex g_constructLock;

}  // namespace

// Generates the type function and vorn_mpeg2_src_parent_class, through which the overrides below
// chain up. It expects functions named vorn_mpeg2_src_init and vorn_mpeg2_src_class_init.
G_DEFINE_TYPE(VornMpeg2Src, vorn_mpeg2_src, GST_TYPE_PUSH_SRC)

static void vorn_mpeg2_src_follow_mode(VornMpeg2Src* self) {
    // The stream's lock is already released when GstBaseSrc takes the object lock in the next
    // calls, so the two are not nested here.
    const gboolean live = CSourceUse(self)->IsLiveMode() ? TRUE : FALSE;
    if (gst_base_src_is_live(GST_BASE_SRC(self)) != live)
        gst_base_src_set_live(GST_BASE_SRC(self), live);
}

static void vorn_mpeg2_src_init(VornMpeg2Src* self) {
    g_atomic_int_set(&self->flushing, 0);
    // The callback keeps a bare pointer to the element. It takes no reference, because the element
    // owns the source and a reference back would keep both alive for good.
    self->source = new CTsSource([self] { vorn_mpeg2_src_follow_mode(self); });
    // Publishes the pointer just stored; the acquire in a later CSourceUse pairs with it.
    CSourceUse::Release(self);
    GstBaseSrc* base = GST_BASE_SRC(self);
    // Segments and offsets are counted in bytes; packet seeks are converted in
    // prepare_seek_segment.
    gst_base_src_set_format(base, GST_FORMAT_BYTES);
    // Matches a new stream, which starts in mode 0, the live one. follow_mode corrects it once a
    // playback file is set.
    gst_base_src_set_live(base, TRUE);
}

static GObject* vorn_mpeg2_src_constructor(GType type, guint n, GObjectConstructParam* params) {
    GObject* object = nullptr;
    {
        // The template belongs to the class and is shared by its instances. Without the lock a
        // second thread could save the borrowed "src" as the template's own name and put that back
        // for good.
        std::lock_guard<std::mutex> lock(g_constructLock);
        GstElementClass* klass = GST_ELEMENT_CLASS(g_type_class_peek(type));
        GstPadTemplate* templ = gst_element_class_get_pad_template(klass, kPadName);
        gchar* ownName = templ ? GST_PAD_TEMPLATE_NAME_TEMPLATE(templ) : nullptr;
        // Static and writable, because the template field is a plain gchar* and holds on to the
        // address.
        static gchar baseName[] = "src";
        if (templ) GST_PAD_TEMPLATE_NAME_TEMPLATE(templ) = baseName;
        // Chaining up runs the instance initialisers, and in them GstBaseSrc looks for the "src"
        // template and creates its pad.
        object = G_OBJECT_CLASS(vorn_mpeg2_src_parent_class)->constructor(type, n, params);
        if (templ) GST_PAD_TEMPLATE_NAME_TEMPLATE(templ) = ownName;
    }
    GstBaseSrc* base = GST_BASE_SRC(object);
    GstPad* pad = base->srcpad;
    if (pad != nullptr) {
        // Removing the pad drops the element's reference, which would free it, so one is held
        // across the move. The removal is needed because GStreamer refuses to rename an object
        // that has a parent. GstBaseSrc's srcpad goes on pointing at the same pad.
        gst_object_ref(pad);
        gst_element_remove_pad(GST_ELEMENT(object), pad);
        gst_object_set_name(GST_OBJECT(pad), kPadName);
        gst_element_add_pad(GST_ELEMENT(object), pad);
        gst_object_unref(pad);
    }
    return object;
}

static void vorn_mpeg2_src_finalize(GObject* object) {
    VornMpeg2Src* self = VORN_MPEG2_SRC(object);
    CSourceUse::Acquire(self);  // after every use of the source
    delete self->source;
    self->source = nullptr;
    // Last, because the parent's finalize ends the instance that `self` points into.
    G_OBJECT_CLASS(vorn_mpeg2_src_parent_class)->finalize(object);
}

static void vorn_mpeg2_src_get_property(GObject* object, guint id, GValue* value,
                                        GParamSpec* pspec) {
    VornMpeg2Src* self = VORN_MPEG2_SRC(object);
    switch (id) {
        case PROP_CONTROL:
            CSourceUse::Acquire(self);
            // The cast matters: a void pointer carries no type, so the reader must cast back to
            // exactly ITsSourceControl*. The element keeps ownership, and the pointer is good only
            // while the caller holds a reference to the element.
            g_value_set_pointer(value, static_cast<ITsSourceControl*>(self->source));
            break;
        case PROP_RECORDING:
            g_value_set_boolean(value, CSourceUse(self)->IsRecording());
            break;
        case PROP_PROPERTY_PAGES: {
            std::vector<const char*> pages = CTsSource::GetPages();
            GStrvBuilder* builder = g_strv_builder_new();
            for (const char* page : pages) g_strv_builder_add(builder, page);
            // The builder copies each string when it is added, and the value takes over the
            // finished array, so nothing depends on `pages` after this.
            g_value_take_boxed(value, g_strv_builder_end(builder));
            g_strv_builder_unref(builder);
            break;
        }
        default:
            G_OBJECT_WARN_INVALID_PROPERTY_ID(object, id, pspec);
            break;
    }
}

static GstStateChangeReturn vorn_mpeg2_src_change_state(GstElement* element,
                                                        GstStateChange transition) {
    VornMpeg2Src* self = VORN_MPEG2_SRC(element);
    // The mode decides whether the source is live before GstBaseSrc asks.
    if (transition == GST_STATE_CHANGE_READY_TO_PAUSED) vorn_mpeg2_src_follow_mode(self);
    // For a live source GstBaseSrc answers NO_PREROLL on the way to PAUSED, so the live flag has
    // to be settled before chaining up.
    return GST_ELEMENT_CLASS(vorn_mpeg2_src_parent_class)->change_state(element, transition);
}

// ---------------------------------------------------------------------------------------------
// GstBaseSrc

static gboolean vorn_mpeg2_src_start(GstBaseSrc* base) {
    VornMpeg2Src* self = VORN_MPEG2_SRC(base);
    GST_DEBUG_OBJECT(self, "streaming starts (%s)",
                     CSourceUse(self)->IsPlayback() ? "playback" : "live");
    // OnThreadCreate has no result but S_OK, so starting does not fail here. A missing or closed
    // device shows on the first live fill, which ends the stream.
    CSourceUse(self)->OnThreadCreate();
    return TRUE;
}

static gboolean vorn_mpeg2_src_stop(GstBaseSrc* base) {
    // The device stream is left running: the viewer stops it when it tears the graph down.
    return TRUE;
}

static gboolean vorn_mpeg2_src_unlock(GstBaseSrc* base) {
    // create looks at this flag once, on entry, and returns FLUSHING while it is set.
    g_atomic_int_set(&VORN_MPEG2_SRC(base)->flushing, 1);
    return TRUE;
}

static gboolean vorn_mpeg2_src_unlock_stop(GstBaseSrc* base) {
    // Without this reset each later create would go on returning FLUSHING after a seek.
    g_atomic_int_set(&VORN_MPEG2_SRC(base)->flushing, 0);
    return TRUE;
}

static gboolean vorn_mpeg2_src_is_seekable(GstBaseSrc* base) {
    return CSourceUse(VORN_MPEG2_SRC(base))->IsPlayback();
}

static GstCaps* vorn_mpeg2_src_get_caps(GstBaseSrc* base, GstCaps* filter) {
    GstCaps* caps = nullptr;
    if (CTsSourceStream::GetMediaType(0, &caps) != S_OK) return gst_caps_new_empty();
    if (filter != nullptr) {
        // Intersecting with the filter first keeps the caller's order of preference. The result
        // may be empty, and its reference passes to the caller.
        GstCaps* both = gst_caps_intersect_full(filter, caps, GST_CAPS_INTERSECT_FIRST);
        gst_caps_unref(caps);
        caps = both;
    }
    return caps;
}

// Offers the media types in order and takes the first one downstream can take.
static gboolean vorn_mpeg2_src_negotiate(GstBaseSrc* base) {
    GstCaps* peer = gst_pad_peer_query_caps(GST_BASE_SRC_PAD(base), nullptr);
    gboolean done = FALSE;
    for (int position = 0; !done; ++position) {
        GstCaps* caps = nullptr;
        // Position 1 already answers something other than S_OK, so the loop ends even if
        // downstream refused the one type. `done` is then still FALSE and negotiation fails.
        if (CTsSourceStream::GetMediaType(position, &caps) != S_OK) break;
        const bool peerTakes = peer == nullptr || gst_caps_can_intersect(caps, peer);
        if (peerTakes && CTsSourceStream::CheckMediaType(caps) == S_OK)
            done = gst_base_src_set_caps(base, caps);
        gst_caps_unref(caps);
    }
    if (peer) gst_caps_unref(peer);
    return done;
}

// One pool of 188000-byte buffers (1000 packets). A pool that cannot give that size fails the
// connection.
static gboolean vorn_mpeg2_src_decide_allocation(GstBaseSrc* base, GstQuery* query) {
    GstCaps* caps = nullptr;
    // These caps are only borrowed from the query and must not be released. The allocator and pool
    // parsed below arrive with references, which both exits give back.
    gst_query_parse_allocation(query, &caps, nullptr);

    GstAllocator* allocator = nullptr;
    GstAllocationParams params;
    gst_allocation_params_init(&params);
    if (gst_query_get_n_allocation_params(query) > 0)
        gst_query_parse_nth_allocation_param(query, 0, &allocator, &params);
    params.align = 0;  // byte alignment; the proposed prefix stays

    GstBufferPool* pool = nullptr;
    guint size = 0, min = 0, max = 0;
    const bool havePool = gst_query_get_n_allocation_pools(query) > 0;
    if (havePool) gst_query_parse_nth_allocation_pool(query, 0, &pool, &size, &min, &max);
    if (pool == nullptr) pool = gst_buffer_pool_new();

    const guint wanted = CTsSourceStream::kBufferSize;
    GstStructure* config = gst_buffer_pool_get_config(pool);
    // At least one buffer and no upper limit (0), so acquiring does not wait for downstream to
    // return one.
    gst_buffer_pool_config_set_params(config, caps, wanted, 1, 0);
    gst_buffer_pool_config_set_allocator(config, allocator, &params);
    // The pool takes ownership of the structure even when it refuses, so `config` must be fetched
    // anew before further use.
    bool accepted = gst_buffer_pool_set_config(pool, config);
    if (!accepted) {
        // The pool answered with what it can do instead; take it if it is big enough.
        config = gst_buffer_pool_get_config(pool);
        guint granted = 0;
        gst_buffer_pool_config_get_params(config, nullptr, &granted, nullptr, nullptr);
        if (granted >= wanted)
            accepted = gst_buffer_pool_set_config(pool, config);
        else
            gst_structure_free(config);
    }
    // Read back once more, because the pool may have settled on a size other than the one asked
    // for. A pool that accepted 200000 bytes passes the check below; one that offers only 100000
    // fails.
    config = gst_buffer_pool_get_config(pool);
    guint granted = 0;
    gst_buffer_pool_config_get_params(config, nullptr, &granted, nullptr, nullptr);
    gst_structure_free(config);

    const HRESULT hr = CTsSourceStream::DecideBufferSize(accepted, granted);
    if (FAILED(hr)) {
        GST_ELEMENT_ERROR(base, RESOURCE, SETTINGS, ("Cannot get the stream buffers"),
                          ("buffer pool grants %u bytes (accepted: %d), %u needed (hr=0x%x)",
                           granted, accepted ? 1 : 0, wanted, static_cast<unsigned>(hr)));
        if (allocator) gst_object_unref(allocator);
        gst_object_unref(pool);
        return FALSE;
    }

    GST_DEBUG_OBJECT(base, "buffers of %u bytes from %" GST_PTR_FORMAT, granted, pool);
    // An existing first entry is replaced, not followed by another, because GstBaseSrc takes entry
    // 0 when this function returns.
    if (gst_query_get_n_allocation_params(query) > 0)
        gst_query_set_nth_allocation_param(query, 0, allocator, &params);
    else
        gst_query_add_allocation_param(query, allocator, &params);
    if (havePool)
        gst_query_set_nth_allocation_pool(query, 0, pool, granted, 1, 0);
    else
        gst_query_add_allocation_pool(query, pool, granted, 1, 0);
    if (allocator) gst_object_unref(allocator);
    gst_object_unref(pool);
    return TRUE;
}

// Seeks in packets become byte seeks; the stop position and the rate of a packet seek are not
// used (as the source has no use for them).
static gboolean vorn_mpeg2_src_prepare_seek_segment(GstBaseSrc* base, GstEvent* seek,
                                                    GstSegment* segment) {
    gdouble rate = 1.0;
    GstFormat format = GST_FORMAT_UNDEFINED;
    GstSeekFlags flags = GST_SEEK_FLAG_NONE;
    GstSeekType startType = GST_SEEK_TYPE_NONE, stopType = GST_SEEK_TYPE_NONE;
    gint64 start = 0, stop = -1;
    gst_event_parse_seek(seek, &rate, &format, &flags, &startType, &start, &stopType, &stop);
    // Only a playback file can be sought; the live stream cannot.
    if (!CSourceUse(VORN_MPEG2_SRC(base))->IsPlayback()) return FALSE;
    // Seeks in other formats, bytes among them, take the base class's way.
    if (format != kTsPacketFormat)
        return GST_BASE_SRC_CLASS(vorn_mpeg2_src_parent_class)
            ->prepare_seek_segment(base, seek, segment);
    // gst_segment_do_seek needs a segment in the same format as the seek; a fresh byte segment
    // replaces one in another format.
    if (segment->format != GST_FORMAT_BYTES) gst_segment_init(segment, GST_FORMAT_BYTES);
    // Packet 1000 becomes byte 188000. A negative start or one counted from the end is refused; a
    // seek that leaves the start alone (NONE) passes through unchanged.
    if (startType == GST_SEEK_TYPE_SET && start >= 0)
        start *= kTsPacketSize;
    else if (startType != GST_SEEK_TYPE_NONE)
        return FALSE;
    gboolean update = FALSE;
    return gst_segment_do_seek(segment, 1.0, GST_FORMAT_BYTES, flags, startType, start,
                               GST_SEEK_TYPE_NONE, -1, &update);
}

static gboolean vorn_mpeg2_src_do_seek(GstBaseSrc* base, GstSegment* segment) {
    VornMpeg2Src* self = VORN_MPEG2_SRC(base);
    // The streaming task is paused while this runs; before the first start it does not exist
    // yet, and then the new start is only remembered.
    GstPad* pad = GST_BASE_SRC_PAD(base);
    // The pad's task pointer is guarded by the pad's object lock.
    GST_OBJECT_LOCK(pad);
    const bool running = GST_PAD_TASK(pad) != nullptr;
    GST_OBJECT_UNLOCK(pad);
    std::int64_t startBytes = segment->start > 0 ? static_cast<std::int64_t>(segment->start) : 0;
    GST_DEBUG_OBJECT(self, "start at packet %" G_GINT64_FORMAT "%s", startBytes / kTsPacketSize,
                     running ? "" : " (remembered only)");
    // The division rounds down to a packet boundary: byte 500 gives packet 2, and reading goes on
    // at byte 376.
    CSourceUse(self)->ChangeStart(startBytes / kTsPacketSize, running);
    return GST_BASE_SRC_CLASS(vorn_mpeg2_src_parent_class)->do_seek(base, segment);
}

static gboolean vorn_mpeg2_src_query(GstBaseSrc* base, GstQuery* query) {
    VornMpeg2Src* self = VORN_MPEG2_SRC(base);
    // Covers the whole switch, so each of the returns below releases the use as well.
    CSourceUse pin(self);
    switch (GST_QUERY_TYPE(query)) {
        case GST_QUERY_SCHEDULING: {
            // A push source only: buffers come in the order of the stream, never by offset.
            gst_query_set_scheduling(
                query,
                pin->IsPlayback() ? GST_SCHEDULING_FLAG_SEEKABLE : GST_SCHEDULING_FLAG_SEQUENTIAL,
                1, -1, 0);
            gst_query_add_scheduling_mode(query, GST_PAD_MODE_PUSH);
            return TRUE;
        }
        case GST_QUERY_POSITION: {
            GstFormat format;
            gst_query_parse_position(query, &format, nullptr);
            // Leaving the switch hands the query to the base class, which answers in its own byte
            // terms.
            if (format != kTsPacketFormat) break;
            std::int64_t current = 0;
            pin->GetPositions(&current, nullptr);
            gst_query_set_position(query, format, current);
            return TRUE;
        }
        case GST_QUERY_DURATION: {
            GstFormat format;
            gst_query_parse_duration(query, &format, nullptr);
            if (format == kTsPacketFormat) {
                gst_query_set_duration(query, format, pin->Duration());
                return TRUE;
            }
            if (format == GST_FORMAT_BYTES) {
                const std::int64_t size = pin->PlaybackFileSize();
                // In live mode, or if the file's size could not be found out, the size is -1 and
                // the query fails instead of reporting a made-up length.
                if (size < 0) return FALSE;
                gst_query_set_duration(query, format, size);
                return TRUE;
            }
            break;
        }
        case GST_QUERY_SEEKING: {
            GstFormat format;
            gst_query_parse_seeking(query, &format, nullptr, nullptr, nullptr);
            if (format != kTsPacketFormat) break;
            std::int64_t earliest = 0, latest = 0;
            pin->GetAvailable(&earliest, &latest);
            // In live mode the range is still filled in, but the seekable flag is false.
            gst_query_set_seeking(query, format, pin->IsPlayback(), earliest, latest);
            return TRUE;
        }
        case GST_QUERY_CONVERT: {
            GstFormat srcFormat, destFormat;
            gint64 srcValue = 0;
            gst_query_parse_convert(query, &srcFormat, &srcValue, &destFormat, nullptr);
            gint64 destValue = srcValue;
            if (srcFormat == destFormat) {
            } else if (srcFormat == kTsPacketFormat && destFormat == GST_FORMAT_BYTES) {
                // A negative value stands for an unknown one and becomes -1 without being scaled.
                // Otherwise 10 packets give 1880 bytes, and the other way round 1000 bytes give 5
                // packets.
                destValue = srcValue < 0 ? -1 : srcValue * kTsPacketSize;
            } else if (srcFormat == GST_FORMAT_BYTES && destFormat == kTsPacketFormat) {
                destValue = srcValue < 0 ? -1 : srcValue / kTsPacketSize;
            } else {
                break;
            }
            gst_query_set_convert(query, srcFormat, srcValue, destFormat, destValue);
            return TRUE;
        }
        case GST_QUERY_ACCEPT_CAPS: {
            GstCaps* caps = nullptr;
            gst_query_parse_accept_caps(query, &caps);
            // The caps are borrowed from the query. Only the structure names count here, so
            // another packet size is accepted too.
            gst_query_set_accept_caps_result(query, CTsSourceStream::CheckMediaType(caps) == S_OK);
            return TRUE;
        }
        default:
            break;
    }
    return GST_BASE_SRC_CLASS(vorn_mpeg2_src_parent_class)->query(base, query);
}

// Quality messages from downstream: GStreamer's proportion is how far behind downstream falls
// (2.0: it manages half the rate), the inverse of the quality rule's share of the data it
// wants (500); the lateness arrives in nanoseconds and is counted in 100-ns units.
static gboolean vorn_mpeg2_src_event(GstBaseSrc* base, GstEvent* event) {
    if (GST_EVENT_TYPE(event) == GST_EVENT_QOS) {
        GstQOSType type;
        gdouble proportion = 1.0;
        GstClockTimeDiff diff = 0;
        GstClockTime timestamp = 0;
        gst_event_parse_qos(event, &type, &proportion, &diff, &timestamp);
        const std::int32_t quality = CTsSourceStream::ProportionFromQos(proportion);
        // A buffer 20 ms late arrives as 20000000 ns and is passed on as 200000 units. Together
        // with a proportion of 2.0, quality is 500, which doubles the sample duration up to its
        // limit of 1000 ms.
        CSourceUse(VORN_MPEG2_SRC(base))->Notify(quality, diff / 100);
        // The event ends here; the base class does not see QoS events.
        return TRUE;
    }
    return GST_BASE_SRC_CLASS(vorn_mpeg2_src_parent_class)->event(base, event);
}

// ---------------------------------------------------------------------------------------------
// GstPushSrc

static GstFlowReturn vorn_mpeg2_src_create(GstPushSrc* push, GstBuffer** out) {
    VornMpeg2Src* self = VORN_MPEG2_SRC(push);
    GstBaseSrc* base = GST_BASE_SRC(push);
    if (g_atomic_int_get(&self->flushing)) return GST_FLOW_FLUSHING;

    GstBuffer* buffer = nullptr;
    if (GstBufferPool* pool = gst_base_src_get_buffer_pool(base)) {
        GstFlowReturn ret = gst_buffer_pool_acquire_buffer(pool, &buffer, nullptr);
        gst_object_unref(pool);
        // A pool that is shut down answers FLUSHING, and that is passed on as it is, not turned
        // into an error.
        if (ret != GST_FLOW_OK) return ret;
    } else {
        buffer = gst_buffer_new_allocate(nullptr, CTsSourceStream::kBufferSize, nullptr);
        if (buffer == nullptr) return GST_FLOW_ERROR;
    }

    // The device (or the file) writes straight into the buffer's memory.
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_WRITE)) {
        gst_buffer_unref(buffer);
        GST_ELEMENT_ERROR(self, RESOURCE, FAILED, ("Cannot map the stream buffer"), (nullptr));
        return GST_FLOW_ERROR;
    }
    TsSample sample;
    sample.data = map.data;
    // The stream counts in 32-bit signed sizes, so a larger mapping is used only up to that limit.
    sample.size = static_cast<std::int32_t>(std::min<gsize>(map.size, G_MAXINT32));
    TsFillNotes notes;
    const HRESULT hr = CSourceUse(self)->FillBuffer(&sample, &notes);
    // Unmapped before the result is looked at, so each of the paths below may release or shrink
    // the buffer.
    gst_buffer_unmap(buffer, &map);

    // The messages go out after FillBuffer has returned and m_streamLock is free. A handler of the
    // notification may read "recording" at once, which takes that lock again. The sample itself is
    // still delivered below.
    if (!notes.recordingEnded.empty()) {
        // A full disk gets its own error code, so an application can tell it from other write
        // errors.
        if (notes.recordingErrno == ENOSPC)
            GST_ELEMENT_WARNING(self, RESOURCE, NO_SPACE_LEFT, ("%s", notes.recordingEnded.c_str()),
                                (nullptr));
        else
            GST_ELEMENT_WARNING(self, RESOURCE, WRITE, ("%s", notes.recordingEnded.c_str()),
                                (nullptr));
        g_object_notify(G_OBJECT(self), "recording");
    }
    if (hr == S_FALSE) {
        gst_buffer_unref(buffer);
        return GST_FLOW_EOS;
    }
    if (FAILED(hr)) {
        gst_buffer_unref(buffer);
        // FillBuffer's one E_FAIL path is a failed playback read, and it has put the reason into
        // notes.error.
        GST_ELEMENT_ERROR(self, RESOURCE, READ, ("%s", notes.error.c_str()), (nullptr));
        return GST_FLOW_ERROR;
    }

    // Only live fills get here with no bytes; a playback fill without data has returned S_FALSE
    // above.
    if (sample.length == 0) {
        // An empty live sample: hand the pooled memory back and deliver an empty buffer.
        gst_buffer_unref(buffer);
        buffer = gst_buffer_new();
    } else {
        // Downstream must see only the bytes filled: a playback sample is at most 188 bytes in a
        // buffer of 188000.
        gst_buffer_set_size(buffer, sample.length);
    }
    // 100-ns units to nanoseconds. The first default sample runs from 0 to 100000000 units and so
    // lasts 10000000000 ns, ten seconds.
    GST_BUFFER_PTS(buffer) = static_cast<GstClockTime>(sample.start) * 100;
    GST_BUFFER_DTS(buffer) = GST_CLOCK_TIME_NONE;
    GST_BUFFER_DURATION(buffer) = static_cast<GstClockTime>(sample.stop - sample.start) * 100;
    // Live samples carry -1 and leave the buffer's offsets unset. The second packet of a file
    // played from its start gets 188 and 376.
    if (sample.fileOffset >= 0) {
        GST_BUFFER_OFFSET(buffer) = static_cast<guint64>(sample.fileOffset);
        GST_BUFFER_OFFSET_END(buffer) = static_cast<guint64>(sample.fileOffset + sample.length);
    }
    if (!sample.syncPoint) GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DELTA_UNIT);
    *out = buffer;
    return GST_FLOW_OK;
}

// ---------------------------------------------------------------------------------------------

static void vorn_mpeg2_src_class_init(VornMpeg2SrcClass* klass) {
    GObjectClass* gobjectClass = G_OBJECT_CLASS(klass);
    GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
    GstBaseSrcClass* baseClass = GST_BASE_SRC_CLASS(klass);
    GstPushSrcClass* pushClass = GST_PUSH_SRC_CLASS(klass);

    // Class setup runs once, before the first instance exists, so the category is ready for the
    // debug calls of the instance functions.
    GST_DEBUG_CATEGORY_INIT(vorn_mpeg2_src_debug, "vornmpeg2", 0, "VornTV transport-stream source");

    // The constructor is overridden, not just instance init, because the template's name must
    // change before the base class's initialisers run.
    gobjectClass->constructor = vorn_mpeg2_src_constructor;
    gobjectClass->finalize = vorn_mpeg2_src_finalize;
    gobjectClass->get_property = vorn_mpeg2_src_get_property;

    // The properties are read-only, so no set_property is installed. The static-strings flag tells
    // GLib to keep pointers to the literals without copying them.
    g_object_class_install_property(
        gobjectClass, PROP_CONTROL,
        g_param_spec_pointer("control", "Control", "The ITsSourceControl* of this element",
                             static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
    g_object_class_install_property(
        gobjectClass, PROP_RECORDING,
        g_param_spec_boolean("recording", "Recording", "A recording file is being written", FALSE,
                             static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));
    g_object_class_install_property(
        gobjectClass, PROP_PROPERTY_PAGES,
        g_param_spec_boxed("property-pages", "Property pages", "Type names of the element's pages",
                           G_TYPE_STRV,
                           static_cast<GParamFlags>(G_PARAM_READABLE | G_PARAM_STATIC_STRINGS)));

    gst_element_class_set_static_metadata(
        elementClass, "VornMpeg2", "Source/Video",
        "MPEG-2 transport stream from the DVB-T receiver module or a recorded file", "VornTV");
    // The constructor looks this template up by its pad name, so it must be in place before the
    // first instance is made.
    gst_element_class_add_static_pad_template(elementClass, &g_tsTemplate);
    elementClass->change_state = vorn_mpeg2_src_change_state;

    baseClass->start = vorn_mpeg2_src_start;
    baseClass->stop = vorn_mpeg2_src_stop;
    baseClass->unlock = vorn_mpeg2_src_unlock;
    baseClass->unlock_stop = vorn_mpeg2_src_unlock_stop;
    baseClass->is_seekable = vorn_mpeg2_src_is_seekable;
    baseClass->get_caps = vorn_mpeg2_src_get_caps;
    baseClass->negotiate = vorn_mpeg2_src_negotiate;
    baseClass->decide_allocation = vorn_mpeg2_src_decide_allocation;
    baseClass->prepare_seek_segment = vorn_mpeg2_src_prepare_seek_segment;
    baseClass->do_seek = vorn_mpeg2_src_do_seek;
    baseClass->query = vorn_mpeg2_src_query;
    baseClass->event = vorn_mpeg2_src_event;
    // create is set in place of fill because it must be able to hand out a buffer other than the
    // pooled one, as it does for an empty live sample.
    pushClass->create = vorn_mpeg2_src_create;
}
