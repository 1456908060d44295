/*
 * Finds the program holding a device node by walking the numeric directories under procRoot and
 * comparing their descriptor links with the node's path.
 */
#include "device/linuxdvb/DvbDeviceHolder.h"

#include <unistd.h>

#include <filesystem>

#include "device/linuxdvb/DvbListingCalls.h"

std::string FindDeviceHolder(IDvbListingCalls& calls, const std::string& nodePath,
                             const std::string& procRoot) {
    // The links of /proc/<pid>/fd name the node without links of its own.
    std::error_code ec;
    // The error code overload reports failure through ec instead of throwing; the path as given
    // then serves.
    std::string node = std::filesystem::weakly_canonical(nodePath, ec).string();
    if (ec || node.empty()) node = nodePath;
    const std::string self = std::to_string(::getpid());
    const auto pids = calls.List(procRoot, nullptr);
    if (!pids) return {};
    for (const std::string& pid : *pids) {
        // Skips entries such as "self" or "meminfo", and this process, whose own descriptors must
        // not count.
        if (pid.empty() || pid.find_first_not_of("0123456789") != std::string::npos || pid == self)
            continue;
        const std::string fdDir = procRoot + "/" + pid + "/fd";
        const auto fds = calls.List(fdDir, nullptr);
        // The process may have ended or belong to another user; the search goes on.
        if (!fds) continue;
        for (const std::string& fd : *fds) {
            const std::string target = calls.ReadLink(fdDir + "/" + fd);
            if (target != node && target != nodePath) continue;
            std::string name = calls.ReadText(procRoot + "/" + pid + "/comm");
            while (!name.empty() && (name.back() == '\n' || name.back() == '\0')) name.pop_back();
            return name.empty() ? "PID " + pid : name;
        }
    }
    return {};
}

std::string FindDeviceHolder(const std::string& nodePath, const std::string& procRoot) {
    return FindDeviceHolder(SystemDvbListingCalls(), nodePath, procRoot);
}
