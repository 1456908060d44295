// A GStreamer plugin whose registration fails: its init answers FALSE. It exports
// gst_plugin_desc so that it loads under any file name.
#include <gst/gst.h>

static gboolean failing_plugin_init(GstPlugin*) {
    return FALSE;
}

extern "C" {
GST_PLUGIN_EXPORT extern const GstPluginDesc gst_plugin_desc;
const GstPluginDesc gst_plugin_desc = {GST_VERSION_MAJOR,
                                       GST_VERSION_MINOR,
                                       "vornfailing",
                                       "registration that fails",
                                       failing_plugin_init,
                                       "1.0",
                                       "LGPL",
                                       "vorn-app-tests",
                                       "vorn-app-tests",
                                       "none",
                                       nullptr,
                                       GST_PADDING_INIT};
}
