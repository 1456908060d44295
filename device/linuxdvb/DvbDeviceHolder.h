#pragma once
// Which other program holds a device node open: the name (/proc/<pid>/comm) of the first
// process, other than this one, with a file descriptor linked to the node. Empty when none is
// found or /proc does not let this user look (another user's processes).
#include <string>

std::string FindDeviceHolder(const std::string& nodePath, const std::string& procRoot = "/proc");
