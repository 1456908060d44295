#pragma once
// The sink's last element (internal, no factory): writes the muxed transport stream into the
// buffer's backing files. Each 188-byte packet of the muxer comes as one buffer whose flags
// say what it is: a video key picture starts in a buffer without DELTA_UNIT, table packets
// carry HEADER. Without a video stream, every audio frame is a point a seek can start from;
// one every half second is indexed.
#include <gst/base/gstbasesink.h>

#include <memory>

class CStreamBufferRing;

G_BEGIN_DECLS

#define VORN_TYPE_STREAM_BUFFER_WRITER (vorn_stream_buffer_writer_get_type())
G_DECLARE_FINAL_TYPE(VornStreamBufferWriter, vorn_stream_buffer_writer, VORN, STREAM_BUFFER_WRITER,
                     GstBaseSink)

G_END_DECLS

// The buffer to write into (null: drop everything).
void vorn_stream_buffer_writer_set_ring(VornStreamBufferWriter* writer,
                                        std::shared_ptr<CStreamBufferRing> ring);
// Whether the muxed stream has a video stream (decides what is indexed).
void vorn_stream_buffer_writer_set_has_video(VornStreamBufferWriter* writer, bool hasVideo);
