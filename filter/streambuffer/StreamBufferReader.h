#pragma once
// The source's first element (internal, no factory): reads the buffer's backing files in
// order as one transport stream, waiting at the live edge for the sink to write more, until
// the sink is gone and everything was read (end of stream). Not live: it runs at the pace
// downstream takes the data. Repositioned by vorn_stream_buffer_reader_seek (a flushing seek).
#include <gst/base/gstbasesrc.h>

#include <cstdint>
#include <memory>

class CStreamBufferRing;

G_BEGIN_DECLS

#define VORN_TYPE_STREAM_BUFFER_READER (vorn_stream_buffer_reader_get_type())
G_DECLARE_FINAL_TYPE(VornStreamBufferReader, vorn_stream_buffer_reader, VORN, STREAM_BUFFER_READER,
                     GstBaseSrc)

G_END_DECLS

// The buffer to read (set before the element starts).
void vorn_stream_buffer_reader_set_ring(VornStreamBufferReader* reader,
                                        std::shared_ptr<CStreamBufferRing> ring);
// Goes on from buffer offset `offset`: at once when streaming (downstream is flushed),
// otherwise when streaming starts. Without a call, reading starts at the newest key point.
void vorn_stream_buffer_reader_seek(VornStreamBufferReader* reader, std::int64_t offset);
