#pragma once
// Which other program holds a device node open: the name (/proc/<pid>/comm) of the first
// process, other than this one, with a file descriptor linked to the node ("PID n" when it has
// no name). Empty when none is found or /proc does not let this user look (another user's
// processes).
#include <string>

class IDvbListingCalls;

std::string FindDeviceHolder(IDvbListingCalls& calls, const std::string& nodePath,
                             const std::string& procRoot = "/proc");
// The same through the process's own system calls.
std::string FindDeviceHolder(const std::string& nodePath, const std::string& procRoot = "/proc");
