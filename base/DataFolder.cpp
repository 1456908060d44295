/*
 * Resolves the data folder from environment variables at each call; a variable that is set but
 * empty counts as unset.
 */
#include "base/DataFolder.h"

#include <cstdlib>

namespace vorn_folders {

std::string WithSlash(std::string folder) {
    if (!folder.empty() && folder.back() != '/') folder.push_back('/');
    return folder;
}

std::string DataFolder() {
    if (const char* dir = std::getenv("VORNTV_DATA_DIR"); dir && *dir) return WithSlash(dir);
    if (const char* xdg = std::getenv("XDG_DATA_HOME"); xdg && *xdg)
        return WithSlash(std::string(xdg) + "/VornTV");
    const char* home = std::getenv("HOME");
    // Without HOME the path is relative to the working directory: ./.local/share/VornTV/.
    return WithSlash(std::string(home && *home ? home : ".") + "/.local/share/VornTV");
}

}  // namespace vorn_folders
