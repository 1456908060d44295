#pragma once
// The `vornsbesink` element ("Sink" in the sink graph): a bin of a parser and a queue per
// input, mpegtsmux and the writer. Request pads "audio_%u" and "video_%u"; LockProfile
// (IStreamBufferSink) ties it to a profile and so to a buffer. An input that ends before any
// data (the video input of a radio channel) leaves the muxer: the buffer then holds the sound
// alone, indexed and rotated at audio frames. See StreamBufferControl.h.
#include <gst/gst.h>

#include <memory>

class CStreamBufferRing;

G_BEGIN_DECLS

#define VORN_TYPE_STREAM_BUFFER_SINK (vorn_stream_buffer_sink_get_type())
G_DECLARE_FINAL_TYPE(VornStreamBufferSink, vorn_stream_buffer_sink, VORN, STREAM_BUFFER_SINK,
                     GstBin)

G_END_DECLS

// The buffer the sink writes (null before LockProfile); for tests and the plugin's own code.
std::shared_ptr<CStreamBufferRing> vorn_stream_buffer_sink_get_ring(VornStreamBufferSink* sink);
