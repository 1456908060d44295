/*
 * Works out the program's folders at run time from the path of the running executable, from
 * GStreamer's registry and from compiled-in defaults. ModuleFolder and ApplicationName both start
 * from ExecutablePath, and InstalledDataFolder builds on ModuleFolder. Nothing is cached, so each
 * call asks the system again.
 */
#include "app/AppFolders.h"

#include <gst/gst.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifndef VORN_GST_PLUGIN_DIR
#define VORN_GST_PLUGIN_DIR "/usr/lib/x86_64-linux-gnu/gstreamer-1.0"
#endif
#ifndef VORN_SHARE_DIR_FROM_BIN
#define VORN_SHARE_DIR_FROM_BIN "../share/VornTV"
#endif
#ifndef VORN_INSTALL_DATA_DIR
#define VORN_INSTALL_DATA_DIR "/usr/local/share/VornTV"
#endif

namespace fs = std::filesystem;

namespace vorn_folders {

std::string ExecutablePath() {
    char buffer[4096];
    // readlink adds no terminating zero, so the count it returns sets the string's length.
    const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    if (n <= 0) return std::string();
    return std::string(buffer, static_cast<std::size_t>(n));
}

std::string ModuleFolder() {
    const std::string path = ExecutablePath();
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return std::string();
    // Keeps the slash: "/opt/vorn/bin/viewer" gives "/opt/vorn/bin/".
    return path.substr(0, slash + 1);
}

std::string ApplicationName() {
    const fs::path path(ExecutablePath());
    std::string name = path.stem().string();
    return name.empty() ? std::string("VornTV") : name;
}

bool CreateFolder(const std::string& folder) {
    if (folder.empty()) return false;
    std::error_code ec;
    fs::create_directories(folder, ec);
    // Asks for the folder itself, because create_directories also answers false when the folder
    // was already there.
    return fs::is_directory(folder, ec);
}

std::string SystemFolder() {
    std::string folder;
    // Where this GStreamer keeps its core plugin, else the folder it was built with.
    if (gst_is_initialized()) {
        if (GstPlugin* core = gst_registry_find_plugin(gst_registry_get(), "coreelements")) {
            if (const gchar* file = gst_plugin_get_filename(core))
                folder = fs::path(file).parent_path().string();
            // The file name belongs to the plugin, so it is copied into folder before this
            // reference is given back.
            gst_object_unref(core);
        }
    }
    if (folder.empty()) folder = VORN_GST_PLUGIN_DIR;
    if (folder.size() > 259) folder.resize(259);
    return WithSlash(folder);
}

std::string InstalledDataFolder() {
    // A copy installed under another prefix than the configured one has its data folder at
    // the same place relative to the program.
    std::error_code ec;
    const std::string module = ModuleFolder();
    if (!module.empty()) {
        // The ".." is resolved in the text alone: "/opt/vorn/bin/" with "../share/VornTV" gives
        // "/opt/vorn/share/VornTV".
        const fs::path own = (fs::path(module) / VORN_SHARE_DIR_FROM_BIN).lexically_normal();
        if (fs::is_directory(own, ec)) return WithSlash(own.string());
    }
    return WithSlash(VORN_INSTALL_DATA_DIR);
}

}  // namespace vorn_folders
