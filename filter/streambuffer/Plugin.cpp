// The plugin file vornsbe.so: registers the stream buffer's sink, source and analyzer and the
// type of its configuration object. Loaded by file name, so it exports gst_plugin_desc as
// well as the name-derived entry (see filter/Plugin.cpp).
#include <gst/gst.h>

#include "filter/streambuffer/StreamBufferConfig.h"
#include "filter/streambuffer/StreamBufferControl.h"
#include "filter/streambuffer/StreamBufferSink.h"
#include "filter/streambuffer/StreamBufferSource.h"
#include "filter/streambuffer/VideoStreamAnalyzer.h"

static gboolean vornsbe_plugin_init(GstPlugin* plugin) {
    g_type_ensure(VORN_TYPE_STREAM_BUFFER_CONFIG);
    // Rank none: the graphs add the elements by name, nothing plugs them in on its own.
    return gst_element_register(plugin, kStreamBufferSinkFactory, GST_RANK_NONE,
                                VORN_TYPE_STREAM_BUFFER_SINK) &&
           gst_element_register(plugin, kStreamBufferSourceFactory, GST_RANK_NONE,
                                VORN_TYPE_STREAM_BUFFER_SOURCE) &&
           gst_element_register(plugin, kVideoStreamAnalyzerFactory, GST_RANK_NONE,
                                VORN_TYPE_VIDEO_STREAM_ANALYZER);
}

extern "C" {

GST_PLUGIN_EXPORT extern const GstPluginDesc gst_plugin_desc;
const GstPluginDesc gst_plugin_desc = {GST_VERSION_MAJOR,
                                       GST_VERSION_MINOR,
                                       "vornsbe",
                                       "VornTV stream buffer",
                                       vornsbe_plugin_init,
                                       "1.01",
                                       "Proprietary",
                                       "VornTV",
                                       "VornTV",
                                       "VornTV",
                                       nullptr,
                                       GST_PADDING_INIT};

GST_PLUGIN_EXPORT const GstPluginDesc* gst_plugin_vornsbe_get_desc(void);
const GstPluginDesc* gst_plugin_vornsbe_get_desc(void) {
    return &gst_plugin_desc;
}

}  // extern "C"
