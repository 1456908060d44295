/*
 * Forwards the device's system calls to the C library and folds errno into the result. Interrupted
 * ioctls and reads are repeated here, while an interrupted poll returns -EINTR to its caller.
 */
#include "device/linuxdvb/DvbSysCalls.h"

#include <fcntl.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace {

// The value must come straight from the call: another library call in between could overwrite
// errno.
int Result(long value) {
    return value < 0 ? -errno : static_cast<int>(value);
}

class CRealDvbSysCalls : public IDvbSysCalls {
public:
    int Open(const char* path, int flags) override {
        return Result(::open(path, flags | O_CLOEXEC));
    }
    int Close(int fd) override { return Result(::close(fd)); }
    int Ioctl(int fd, unsigned long request, void* arg) override {
        int r;
        do r = ::ioctl(fd, request, arg);
        while (r < 0 && errno == EINTR);
        return Result(r);
    }
    int Poll(struct pollfd* fds, nfds_t count, int timeoutMs) override {
        return Result(::poll(fds, count, timeoutMs));
    }
    ssize_t Read(int fd, void* buffer, size_t size) override {
        ssize_t r;
        do r = ::read(fd, buffer, size);
        while (r < 0 && errno == EINTR);
        return r < 0 ? -errno : r;
    }
    // The counter starts at 0, so the descriptor is not readable until the first Signal. Being
    // non-blocking, it lets Drain return at once when nothing was signalled.
    int MakeWakeFd() override { return Result(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)); }
    void Signal(int wakeFd) override {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t r = ::write(wakeFd, &one, sizeof one);
    }
    void Drain(int wakeFd) override {
        // One read sets the counter back to zero, however many signals were added.
        std::uint64_t count = 0;
        [[maybe_unused]] ssize_t r = ::read(wakeFd, &count, sizeof count);
    }
};

}  // namespace

std::shared_ptr<IDvbSysCalls> RealDvbSysCalls() {
    static const std::shared_ptr<IDvbSysCalls> calls = std::make_shared<CRealDvbSysCalls>();
    return calls;
}
