#pragma once
// The `vornsbesrc` element ("Source" in the rendering graph): a bin of the reader, tsdemux and
// a queue per stream, with always pads "Audio" and "Video". Load (IFileSourceFilter) attaches
// it to the buffer of a profile; IStreamBufferMediaSeeking positions it. See
// StreamBufferControl.h.
#include <gst/gst.h>

G_BEGIN_DECLS

#define VORN_TYPE_STREAM_BUFFER_SOURCE (vorn_stream_buffer_source_get_type())
G_DECLARE_FINAL_TYPE(VornStreamBufferSource, vorn_stream_buffer_source, VORN, STREAM_BUFFER_SOURCE,
                     GstBin)

G_END_DECLS
