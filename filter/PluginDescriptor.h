#pragma once
// The descriptor of one of the viewer's plugin files. The viewer loads its plugins by file name
// (gst_plugin_load_file); GStreamer looks for gst_plugin_<file name>_get_desc first and for
// gst_plugin_desc otherwise, so both are exported and the file loads under any name.
//
// VORN_PLUGIN_DESCRIPTOR(vornts, "VornTV transport-stream source", vornts_plugin_init) in the
// plugin's one source file defines both; `file` is the file's name without ".so".
#include <gst/gst.h>

// A const object has internal linkage in C++ unless declared extern first.
#define VORN_PLUGIN_DESCRIPTOR(file, text, init)                               \
    extern "C" {                                                               \
    GST_PLUGIN_EXPORT extern const GstPluginDesc gst_plugin_desc;              \
    const GstPluginDesc gst_plugin_desc = {.major_version = GST_VERSION_MAJOR, \
                                           .minor_version = GST_VERSION_MINOR, \
                                           .name = #file,                      \
                                           .description = text,                \
                                           .plugin_init = init,                \
                                           .version = "1.01",                  \
                                           .license = "Proprietary",           \
                                           .source = "VornTV",                 \
                                           .package = "VornTV",                \
                                           .origin = "VornTV",                 \
                                           .release_datetime = nullptr,        \
                                           ._gst_reserved = GST_PADDING_INIT}; \
    GST_PLUGIN_EXPORT const GstPluginDesc* gst_plugin_##file##_get_desc(void); \
    const GstPluginDesc* gst_plugin_##file##_get_desc(void) {                  \
        return &gst_plugin_desc;                                               \
    }                                                                          \
    }
