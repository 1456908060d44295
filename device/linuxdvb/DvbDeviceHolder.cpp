#include "device/linuxdvb/DvbDeviceHolder.h"

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

std::string FindDeviceHolder(const std::string& nodePath, const std::string& procRoot) {
    std::error_code ec;
    fs::path node = fs::weakly_canonical(nodePath, ec);
    if (ec) node = nodePath;
    const std::string self = std::to_string(::getpid());
    fs::directory_iterator processes(procRoot, ec);
    if (ec) return {};
    for (const fs::directory_entry& process : processes) {
        const std::string pid = process.path().filename().string();
        if (pid.empty() || !std::isdigit(static_cast<unsigned char>(pid[0])) || pid == self)
            continue;
        std::error_code fdError;
        fs::directory_iterator fds(process.path() / "fd", fdError);
        if (fdError) continue;
        for (const fs::directory_entry& fd : fds) {
            std::error_code linkError;
            const fs::path target = fs::read_symlink(fd.path(), linkError);
            if (linkError || target != node) continue;
            std::ifstream comm(process.path() / "comm");
            std::string name;
            std::getline(comm, name);
            return name.empty() ? "process " + pid : name;
        }
    }
    return {};
}
