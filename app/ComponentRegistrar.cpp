#include "app/ComponentRegistrar.h"

#include <dlfcn.h>
#include <gst/gst.h>

#include "app/LogFile.h"

namespace vorn_components {

bool CanLoadLibrary(const std::string& path) {
    void* handle = ::dlopen(path.c_str(), RTLD_LAZY | RTLD_LOCAL);
    if (!handle) return false;
    ::dlclose(handle);
    return true;
}

bool RegisterComponent(const std::string& folder, const std::string& fileName) {
    const std::string path = folder + fileName;
    if (!CanLoadLibrary(path)) {
        LogPrintf("Load library failed : ");
        LogPrintf("%s", path.c_str());
        LogPrintf("\n");
        return false;
    }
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
