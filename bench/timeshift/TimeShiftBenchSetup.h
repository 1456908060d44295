#pragma once
// What the time-shift benches start with: a private folder of their own (GStreamer's registry
// and the stream buffer's machine-wide key stay in it), GStreamer, and the viewer's two
// plugins (vornts, vornsbe).
#include <gst/gst.h>
#include <stdlib.h>

#include <cstdio>
#include <filesystem>
#include <string>

namespace benchts {

inline bool LoadPlugin(const char* file) {
    GError* error = nullptr;
    GstPlugin* plugin = gst_plugin_load_file(file, &error);
    if (!plugin) {
        std::fprintf(stderr, "cannot load %s: %s\n", file, error ? error->message : "?");
        g_clear_error(&error);
        return false;
    }
    gst_object_unref(plugin);
    return true;
}

// The folder made from "/tmp/vorn-bench-<tag>-XXXXXX", GStreamer initialised and both
// plugins loaded; empty (and nothing left behind) when one of them fails.
inline std::string SetUp(const char* tag, int* argc, char*** argv) {
    std::string pattern = std::string("/tmp/vorn-bench-") + tag + "-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::fprintf(stderr, "no temporary folder\n");
        return {};
    }
    setenv("GST_REGISTRY", (pattern + "/registry.bin").c_str(), 1);
    setenv("XDG_CONFIG_DIRS", (pattern + "/sysconfig").c_str(), 1);  // the key stays in here
    gst_init(argc, argv);
    if (LoadPlugin(VORN_PLUGIN_FILE) && LoadPlugin(VORN_SBE_PLUGIN_FILE)) return pattern;
    std::error_code ec;
    std::filesystem::remove_all(pattern, ec);
    return {};
}

}  // namespace benchts
