#pragma once
// Where the viewer's files live. Every folder text ends with '/'.
#include <string>

#include "base/DataFolder.h"

namespace vorn_folders {
// The executable's full path ("/proc/self/exe"); empty when it cannot be read.
std::string ExecutablePath();
// The executable's folder: plugin, catalogs and demo files lie beside the program.
std::string ModuleFolder();
// The application name: the executable's file name without its extension ("VornTV").
std::string ApplicationName();
// Creates the folder and its parents; true when it exists afterwards.
bool CreateFolder(const std::string& folder);
// The folder of GStreamer's own plugins (the stand-in for the system folder), cut to 259
// characters, with '/' appended. Needs GStreamer initialised.
std::string SystemFolder();
// The installed data folder, where catalogs are looked up after the module folder.
std::string InstalledDataFolder();
}  // namespace vorn_folders
