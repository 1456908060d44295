// The plugin file vornsbe.so: registers the stream buffer's sink, source and analyzer and the
// type of its configuration object. Loaded by file name (see filter/PluginDescriptor.h).
#include <gst/gst.h>

#include "filter/PluginDescriptor.h"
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

VORN_PLUGIN_DESCRIPTOR(vornsbe, "VornTV stream buffer", vornsbe_plugin_init)
