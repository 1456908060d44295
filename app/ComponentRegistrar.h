#pragma once
// Component registration: each GStreamer plugin the graphs need is loaded by file, and its
// init registering its element factories is the registration.
#include <string>

namespace vorn_components {
// Joins folder (ending with '/') and file name and loads the plugin. A file that cannot be
// loaded logs "Load library failed : <path>\n"; a library without a plugin entry answers false
// without a log line; a plugin whose registration fails logs "DLLRegisterServer failed!\n".
// True only when the plugin registered. A plugin that GStreamer's registry already holds from
// this very file is registered through it: it is loaded when first used, not here.
bool RegisterComponent(const std::string& folder, const std::string& fileName);

// Whether the file can be loaded as a library at all (nothing is logged); a plugin the registry
// holds from this file, scanned without failure, can be.
bool CanLoadLibrary(const std::string& path);

// The folder of the viewer's own plugins (vornts.so, vornsbe.so), ending with '/': the module
// folder when vornts.so lies there (a build tree, or a copy kept together in one folder), else
// the private library folder of an installed copy relative to it (`relative`: that folder seen
// from the program's folder, "../lib/VornTV" for a prefix install) when it holds vornts.so,
// else the module folder.
std::string PluginFolder(const std::string& moduleFolder, const std::string& relative);
std::string PluginFolder(const std::string& moduleFolder);
}  // namespace vorn_components
