#include "app/ComponentRegistrar.h"

#include <dlfcn.h>
#include <gst/gst.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "base/DataFolder.h"
#include "base/LogFile.h"

#ifndef VORN_PLUGIN_DIR_FROM_BIN
#define VORN_PLUGIN_DIR_FROM_BIN "../lib/VornTV"
#endif

namespace vorn_components {

namespace {
// GStreamer's name for a plugin file: the file name up to its first '.', without a "libgst" or
// "lib" prefix, '-' as '_' ("libgstmpegtsdemux.so" -> "mpegtsdemux").
std::string PluginNameOf(const std::string& fileName) {
    std::string name = fileName.substr(0, fileName.find('.'));
    if (name.rfind("libgst", 0) == 0)
        name.erase(0, 6);
    else if (name.rfind("lib", 0) == 0)
        name.erase(0, 3);
    std::replace(name.begin(), name.end(), '-', '_');
    return name;
}

// Whether the library carries a plugin entry: "gst_plugin_desc", or the descriptor function
// named after the file ("gst_plugin_<name>_get_desc").
bool HasPluginEntry(void* handle, const std::string& fileName) {
    if (::dlsym(handle, "gst_plugin_desc")) return true;
    const std::string entry = "gst_plugin_" + PluginNameOf(fileName) + "_get_desc";
    return ::dlsym(handle, entry.c_str()) != nullptr;
}

// Whether GStreamer's registry holds a plugin scanned from this very file (its size and time
// unchanged since, or the registry would have scanned it again) that loaded without failure.
// Such a plugin's element factories are registered already, from the registry, and the library
// is loaded when an element of it is first made: loading it at start-up (libgstlibav pulls in
// FFmpeg and some 170 libraries, about 50 ms) would only move that cost forward.
bool KnownToRegistry(const std::string& path) {
    if (!gst_is_initialized()) return false;
    GstPlugin* plugin = gst_registry_lookup(gst_registry_get(), path.c_str());
    if (!plugin) return false;
    const gchar* file = gst_plugin_get_filename(plugin);
    const bool known =
        file && path == file && !GST_OBJECT_FLAG_IS_SET(plugin, GST_PLUGIN_FLAG_BLACKLISTED);
    gst_object_unref(plugin);
    return known;
}
}  // namespace

bool CanLoadLibrary(const std::string& path) {
    if (KnownToRegistry(path)) return true;
    void* handle = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle) return false;
    ::dlclose(handle);
    return true;
}

std::string PluginFolder(const std::string& moduleFolder, const std::string& relative) {
    namespace fs = std::filesystem;
    std::error_code ec;
    const std::string module = vorn_folders::WithSlash(moduleFolder);
    if (fs::is_regular_file(module + "vornts.so", ec) || relative.empty()) return module;
    const std::string installed =
        vorn_folders::WithSlash((fs::path(module) / relative).lexically_normal().string());
    if (fs::is_regular_file(installed + "vornts.so", ec)) return installed;
    return module;
}

std::string PluginFolder(const std::string& moduleFolder) {
    return PluginFolder(moduleFolder, VORN_PLUGIN_DIR_FROM_BIN);
}

bool RegisterComponent(const std::string& folder, const std::string& fileName) {
    const std::string path = folder + fileName;
    if (KnownToRegistry(path)) return true;
    void* handle = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle) {
        LogPrintf("Load library failed : ");
        LogPrintf("%s", path.c_str());
        LogPrintf("\n");
        return false;
    }
    const bool hasEntry = HasPluginEntry(handle, fileName);
    ::dlclose(handle);
    // A library without a registration entry is not registered, and that is not logged.
    if (!hasEntry) return false;
    if (!gst_is_initialized() && !gst_init_check(nullptr, nullptr, nullptr)) {
        LogPrintf("DLLRegisterServer failed!\n");
        return false;
    }
    GError* error = nullptr;
    GstPlugin* plugin = gst_plugin_load_file(path.c_str(), &error);
    if (error) g_error_free(error);
    if (!plugin) {
        LogPrintf("DLLRegisterServer failed!\n");
        return false;
    }
    gst_object_unref(plugin);
    return true;
}

}  // namespace vorn_components
