// The plugin file vornts.so: registers the `vornmpeg2` element and the type of its page.
// The viewer loads it by file name (gst_plugin_load_file). GStreamer looks for
// gst_plugin_<file name>_get_desc first and for gst_plugin_desc otherwise, so both are exported
// and the file loads under any name.
#include <gst/gst.h>

#include "filter/TsSourceControl.h"
#include "filter/TsSourcePage.h"
#include "filter/VornMpeg2Src.h"

static gboolean vornts_plugin_init(GstPlugin* plugin) {
    g_type_ensure(VORN_TYPE_TS_SOURCE_PAGE);
    // Rank none: never plugged in on its own; the viewer adds it to its graphs by name.
    return gst_element_register(plugin, kTsSourceFactoryName, GST_RANK_NONE, VORN_TYPE_MPEG2_SRC);
}

extern "C" {

// A const object has internal linkage in C++ unless declared extern first.
GST_PLUGIN_EXPORT extern const GstPluginDesc gst_plugin_desc;
const GstPluginDesc gst_plugin_desc = {GST_VERSION_MAJOR,
                                       GST_VERSION_MINOR,
                                       "vornts",
                                       "VornTV transport-stream source",
                                       vornts_plugin_init,
                                       "1.01",
                                       "Proprietary",
                                       "VornTV",
                                       "VornTV",
                                       "VornTV",
                                       nullptr,
                                       GST_PADDING_INIT};

GST_PLUGIN_EXPORT const GstPluginDesc* gst_plugin_vornts_get_desc(void);
const GstPluginDesc* gst_plugin_vornts_get_desc(void) {
    return &gst_plugin_desc;
}

}  // extern "C"
