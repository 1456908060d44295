#pragma once
// The `vornmpeg2` element: a push source with one always pad "TS" that carries an MPEG-2
// transport stream, either live from the receiver module (read through the viewer's
// CDeviceIo) or from a recorded file, one packet per buffer. CTsSource does the work; this
// file maps it onto GstBaseSrc/GstPushSrc. See filter/TsSourceControl.h for how the viewer
// drives it.
#include <gst/base/gstpushsrc.h>

G_BEGIN_DECLS

#define VORN_TYPE_MPEG2_SRC (vorn_mpeg2_src_get_type())
G_DECLARE_FINAL_TYPE(VornMpeg2Src, vorn_mpeg2_src, VORN, MPEG2_SRC, GstPushSrc)

G_END_DECLS
