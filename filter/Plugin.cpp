// The plugin file vornts.so: registers the `vornmpeg2` element and the type of its page.
// The viewer loads it by file name (see filter/PluginDescriptor.h).
#include <gst/gst.h>

#include "filter/PluginDescriptor.h"
#include "filter/TsSourceControl.h"
#include "filter/TsSourcePage.h"
#include "filter/VornMpeg2Src.h"

static gboolean vornts_plugin_init(GstPlugin* plugin) {
    g_type_ensure(VORN_TYPE_TS_SOURCE_PAGE);
    // Rank none: never plugged in on its own; the viewer adds it to its graphs by name.
    return gst_element_register(plugin, kTsSourceFactoryName, GST_RANK_NONE, VORN_TYPE_MPEG2_SRC);
}

VORN_PLUGIN_DESCRIPTOR(vornts, "VornTV transport-stream source", vornts_plugin_init)
