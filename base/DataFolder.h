#pragma once
// The per-user data folder (channel.dat, logfile.txt), shared by the application shell and the
// channel store. Folder texts end with '/'.
#include <string>

namespace vorn_folders {
// $VORNTV_DATA_DIR, else $XDG_DATA_HOME/VornTV, else ~/.local/share/VornTV.
std::string DataFolder();
// Appends '/' when missing (an empty folder stays empty).
std::string WithSlash(std::string folder);
}  // namespace vorn_folders
