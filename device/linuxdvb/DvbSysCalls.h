#pragma once
// IDvbSysCalls: the system calls the Linux DVB device makes, as one narrow seam: the real one
// forwards to the C library, tests put a fake in its place. Every call returns its result, or
// -errno when it failed (never -1 with errno), so a fake needs no errno of its own.
//
// The wake object is what lets another thread end a poll at once: Signal makes it readable
// until Drain (an eventfd in the real seam).
#include <poll.h>
#include <sys/types.h>

#include <memory>

class IDvbSysCalls {
public:
    virtual ~IDvbSysCalls() = default;
    virtual int Open(const char* path, int flags) = 0;
    virtual int Close(int fd) = 0;
    virtual int Ioctl(int fd, unsigned long request, void* arg) = 0;
    virtual int Poll(struct pollfd* fds, nfds_t count, int timeoutMs) = 0;
    virtual ssize_t Read(int fd, void* buffer, size_t size) = 0;

    virtual int MakeWakeFd() = 0;
    virtual void Signal(int wakeFd) = 0;
    virtual void Drain(int wakeFd) = 0;
};

// The C library's calls (shared: the object holds no state).
std::shared_ptr<IDvbSysCalls> RealDvbSysCalls();
