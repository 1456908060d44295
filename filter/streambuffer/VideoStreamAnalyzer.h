#pragma once
// The `vornsbeanalyzer` element ("Analyzer" in the sink graph): passes an MPEG-1/2, H.264 or HEVC
// video elementary stream through unchanged and marks the buffers that hold a picture a seek can
// start from (GST_BUFFER_FLAG_DELTA_UNIT cleared); every other buffer carries the flag.
// Read-only properties "pictures" and "key-pictures" (guint64) count what it saw.
#include <gst/base/gstbasetransform.h>

G_BEGIN_DECLS

#define VORN_TYPE_VIDEO_STREAM_ANALYZER (vorn_video_stream_analyzer_get_type())
G_DECLARE_FINAL_TYPE(VornVideoStreamAnalyzer, vorn_video_stream_analyzer, VORN,
                     VIDEO_STREAM_ANALYZER, GstBaseTransform)

G_END_DECLS
