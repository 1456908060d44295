#pragma once
// IDvbListingCalls: the few system calls the Linux DVB device list makes (directory listings,
// open/ioctl/close of a frontend node, the links of /proc/<pid>/fd and a small text file), so
// that tests list made-up adapters. Errors come back as negative errno values.
#include <optional>
#include <string>
#include <vector>

class IDvbListingCalls {
public:
    virtual ~IDvbListingCalls() = default;
    // The entry names of `dir` (without "." and ".."); nullopt when it cannot be read, with the
    // errno in *error.
    virtual std::optional<std::vector<std::string>> List(const std::string& dir, int* error) = 0;
    // A descriptor, or -errno.
    virtual int Open(const std::string& path, int flags) = 0;
    // 0, or -errno.
    virtual int Ioctl(int fd, unsigned long request, void* arg) = 0;
    virtual void Close(int fd) = 0;
    // Where the link points; empty when it cannot be read.
    virtual std::string ReadLink(const std::string& path) = 0;
    // At most a few hundred bytes of a text file; empty when it cannot be read.
    virtual std::string ReadText(const std::string& path) = 0;
};

// The process's own system calls.
IDvbListingCalls& SystemDvbListingCalls();
