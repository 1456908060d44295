/*
 * Feeds the buffer's transport stream from the ring into the pipeline as a push source. start
 * attaches a cursor to the ring, each create reads the next block through it, and stop detaches it
 * and remembers its offset. A seek travels in two steps: the caller leaves the offset in
 * `requested`, do_seek or start takes it over, and create moves the cursor on the streaming
 * thread. unlock breaks off a waiting read, and unlock_stop allows reading again.
 */
#include "filter/streambuffer/StreamBufferReader.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "filter/streambuffer/StreamBufferRing.h"

namespace {
GstStaticPadTemplate g_srcTemplate = GST_STATIC_PAD_TEMPLATE(
    "src", GST_PAD_SRC, GST_PAD_ALWAYS,
    GST_STATIC_CAPS("video/mpegts, systemstream=(boolean)true, packetsize=(int)188"));
// Not a multiple of the 188-byte packet (348 packets and 112 bytes), so nothing here aligns a full
// block to packet ends.
constexpr std::size_t kReadSize = 64 * 1024;

// `lock` guards the ring pointer and the handover of seeks. It is not held while create waits in
// Read, which is why `cancel` is atomic. In both offsets -1 means none.
struct ReaderState {
    std::mutex lock;
    std::shared_ptr<CStreamBufferRing> ring;
    CStreamBufferRing::Cursor cursor;
    std::atomic<bool> cancel{false};
    std::int64_t requested = -1;  // a seek asked for, not yet taken by the streaming thread
    std::int64_t target = -1;     // taken by do_seek, applied by the next create
    bool attached = false;
    bool started = false;  // the next read is the first since streaming started
};
}  // namespace

// GObject allocates this struct without running C++ constructors, so the C++ members live in a
// separately created ReaderState.
struct _VornStreamBufferReader {
    GstBaseSrc parent;
    ReaderState* state;
};

G_DEFINE_TYPE(VornStreamBufferReader, vorn_stream_buffer_reader, GST_TYPE_BASE_SRC)

static void vorn_stream_buffer_reader_init(VornStreamBufferReader* self) {
    self->state = new ReaderState;
    gst_base_src_set_format(GST_BASE_SRC(self), GST_FORMAT_BYTES);
    gst_base_src_set_live(GST_BASE_SRC(self), FALSE);
}

static void vorn_stream_buffer_reader_finalize(GObject* object) {
    VornStreamBufferReader* self = VORN_STREAM_BUFFER_READER(object);
    // The cursor is part of the state, so it has to leave the ring before the state is deleted.
    if (self->state->ring && self->state->attached) self->state->ring->Detach(&self->state->cursor);
    delete self->state;
    G_OBJECT_CLASS(vorn_stream_buffer_reader_parent_class)->finalize(object);
}

void vorn_stream_buffer_reader_set_ring(VornStreamBufferReader* self,
                                        std::shared_ptr<CStreamBufferRing> ring) {
    std::lock_guard<std::mutex> lock(self->state->lock);
    if (self->state->ring && self->state->attached) self->state->ring->Detach(&self->state->cursor);
    // Until the next start attaches the cursor to the new ring, create answers GST_FLOW_FLUSHING.
    self->state->attached = false;
    self->state->ring = std::move(ring);
}

void vorn_stream_buffer_reader_seek(VornStreamBufferReader* self, std::int64_t offset) {
    {
        // Released before the seek below, which can call unlock and do_seek on this same thread;
        // both take this non-recursive lock.
        std::lock_guard<std::mutex> lock(self->state->lock);
        // Negative offsets become 0, since -1 is kept for "nothing asked".
        self->state->requested = offset < 0 ? 0 : offset;
    }
    // The flushing seek interrupts a wait at the live edge (unlock) and restarts streaming;
    // do_seek hands the offset to the streaming thread. Before streaming it only remains asked.
    if (gst_element_seek_simple(GST_ELEMENT(self), GST_FORMAT_BYTES, GST_SEEK_FLAG_FLUSH, 0))
        return;
    // Not taken (streaming is only starting): no flush comes, so the next read goes there.
    std::lock_guard<std::mutex> lock(self->state->lock);
    // start or do_seek may have taken the offset in the meantime; then there is nothing left to
    // hand over.
    if (self->state->requested >= 0) {
        self->state->target = self->state->requested;
        self->state->requested = -1;
    }
}

static gboolean vorn_stream_buffer_reader_start(GstBaseSrc* base) {
    ReaderState* state = VORN_STREAM_BUFFER_READER(base)->state;
    std::lock_guard<std::mutex> lock(state->lock);
    if (!state->ring) {
        GST_ELEMENT_ERROR(base, RESOURCE, NOT_FOUND, ("No stream buffer was loaded"), (nullptr));
        return FALSE;
    }
    // An offset still asked for comes first, then one taken but not yet applied, then the newest
    // key point, and 0 when the ring has none.
    std::int64_t offset = state->requested >= 0 ? state->requested : state->target;
    state->requested = -1;
    if (offset < 0) {
        CStreamBufferRing::KeyPoint point;
        offset = state->ring->LatestKeyPoint(&point) ? point.offset : 0;
    }
    state->ring->Attach(&state->cursor, offset);
    state->attached = true;
    // The cursor already stands at the chosen offset, so create must not move it again.
    state->target = -1;
    state->started = true;
    return TRUE;
}

static gboolean vorn_stream_buffer_reader_stop(GstBaseSrc* base) {
    ReaderState* state = VORN_STREAM_BUFFER_READER(base)->state;
    std::lock_guard<std::mutex> lock(state->lock);
    // The position stays asked for, so a restart goes on from there.
    if (state->ring && state->attached) {
        state->requested = state->cursor.offset;
        state->ring->Detach(&state->cursor);
    }
    state->attached = false;
    return TRUE;
}

static gboolean vorn_stream_buffer_reader_is_seekable(GstBaseSrc*) {
    // The base class refuses seeks on a source that is not seekable, and
    // vorn_stream_buffer_reader_seek depends on them.
    return TRUE;
}

static gboolean vorn_stream_buffer_reader_do_seek(GstBaseSrc* base, GstSegment* segment) {
    ReaderState* state = VORN_STREAM_BUFFER_READER(base)->state;
    std::lock_guard<std::mutex> lock(state->lock);
    // The segment is not consulted: the seek event carries position 0 and the real offset waits in
    // `requested`. A seek without one leaves the cursor where it is.
    if (state->requested >= 0) {
        state->target = state->requested;
        state->requested = -1;
    }
    return TRUE;
}

static gboolean vorn_stream_buffer_reader_unlock(GstBaseSrc* base) {
    ReaderState* state = VORN_STREAM_BUFFER_READER(base)->state;
    // Set before the wake-up, so a reader that wakes finds it and does not go back to waiting.
    state->cancel.store(true);
    std::lock_guard<std::mutex> lock(state->lock);
    if (state->ring) state->ring->WakeReaders();
    return TRUE;
}

static gboolean vorn_stream_buffer_reader_unlock_stop(GstBaseSrc* base) {
    // The flag would otherwise still be set for the reads that follow the flush.
    VORN_STREAM_BUFFER_READER(base)->state->cancel.store(false);
    return TRUE;
}

static GstFlowReturn vorn_stream_buffer_reader_create(GstBaseSrc* base, guint64, guint,
                                                      GstBuffer** out) {
    // The offset and size the base class asks for are ignored; the cursor alone decides what comes
    // next.
    ReaderState* state = VORN_STREAM_BUFFER_READER(base)->state;
    std::shared_ptr<CStreamBufferRing> ring;
    bool moved = false;
    {
        std::lock_guard<std::mutex> lock(state->lock);
        // This copy keeps the ring alive while Read runs without the lock.
        ring = state->ring;
        if (!ring || !state->attached) return GST_FLOW_FLUSHING;
        if (state->target >= 0) {
            // Moved here and not in do_seek, so that during streaming only this thread changes the
            // cursor.
            ring->MoveTo(&state->cursor, state->target);
            state->target = -1;
            moved = true;
        }
    }
    // Starting somewhere inside the stream: the tables go first.
    std::vector<std::uint8_t> tables;
    if (moved || state->started) tables = ring->HeaderPackets();
    state->started = false;
    // Room for the tables and a full block; the size is cut to the bytes really present below.
    // With 376 bytes of tables and 1000 read, the buffer ends up at 1376.
    GstBuffer* buffer = gst_buffer_new_allocate(nullptr, tables.size() + kReadSize, nullptr);
    if (buffer == nullptr) return GST_FLOW_ERROR;
    GstMapInfo map;
    gst_buffer_map(buffer, &map, GST_MAP_WRITE);
    std::copy(tables.begin(), tables.end(), map.data);
    std::size_t got = 0;
    // Noted before Read, which gets the cursor to advance.
    const std::int64_t offset = state->cursor.offset;
    const CStreamBufferRing::ReadResult result =
        ring->Read(&state->cursor, map.data + tables.size(), kReadSize, &got, state->cancel);
    gst_buffer_unmap(buffer, &map);
    got += tables.size();
    if (result != CStreamBufferRing::ReadResult::Data) {
        gst_buffer_unref(buffer);
        // End finishes the stream; any other result without data is treated as an interrupted
        // read.
        return result == CStreamBufferRing::ReadResult::End ? GST_FLOW_EOS : GST_FLOW_FLUSHING;
    }
    gst_buffer_set_size(buffer, got);
    GST_BUFFER_OFFSET(buffer) = static_cast<guint64>(offset);
    GST_BUFFER_OFFSET_END(buffer) = static_cast<guint64>(offset) + got;
    // Tells downstream that these bytes do not continue the previous ones. The cursor's mark is
    // cleared once passed on, so it flags one buffer only.
    if (moved || state->cursor.discontinuity) {
        GST_BUFFER_FLAG_SET(buffer, GST_BUFFER_FLAG_DISCONT);
        state->cursor.discontinuity = false;
    }
    *out = buffer;
    return GST_FLOW_OK;
}

// Push only: the data comes in the order it was written, never by offset (tsdemux would
// otherwise pull from it).
static gboolean vorn_stream_buffer_reader_query(GstBaseSrc* base, GstQuery* query) {
    if (GST_QUERY_TYPE(query) == GST_QUERY_SCHEDULING) {
        // Sequential access, at least 1 byte, no upper limit (-1) and no alignment (0). As push is
        // the only mode added, downstream cannot choose pull.
        gst_query_set_scheduling(query, GST_SCHEDULING_FLAG_SEQUENTIAL, 1, -1, 0);
        gst_query_add_scheduling_mode(query, GST_PAD_MODE_PUSH);
        return TRUE;
    }
    return GST_BASE_SRC_CLASS(vorn_stream_buffer_reader_parent_class)->query(base, query);
}

static void vorn_stream_buffer_reader_class_init(VornStreamBufferReaderClass* klass) {
    GObjectClass* gobjectClass = G_OBJECT_CLASS(klass);
    GstElementClass* elementClass = GST_ELEMENT_CLASS(klass);
    GstBaseSrcClass* baseClass = GST_BASE_SRC_CLASS(klass);
    gobjectClass->finalize = vorn_stream_buffer_reader_finalize;
    gst_element_class_set_static_metadata(elementClass, "Stream buffer reader", "Source",
                                          "Reads the stream buffer's backing files", "VornTV");
    gst_element_class_add_static_pad_template(elementClass, &g_srcTemplate);
    baseClass->start = vorn_stream_buffer_reader_start;
    baseClass->stop = vorn_stream_buffer_reader_stop;
    baseClass->is_seekable = vorn_stream_buffer_reader_is_seekable;
    baseClass->do_seek = vorn_stream_buffer_reader_do_seek;
    baseClass->unlock = vorn_stream_buffer_reader_unlock;
    baseClass->unlock_stop = vorn_stream_buffer_reader_unlock_stop;
    // Overriding create means that the buffers are allocated here and not by the base class. It
    // runs on the streaming thread, while unlock comes from other threads.
    baseClass->create = vorn_stream_buffer_reader_create;
    baseClass->query = vorn_stream_buffer_reader_query;
}
