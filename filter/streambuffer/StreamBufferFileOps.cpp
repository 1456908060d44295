/*
 * Forwards each file operation straight to the system call of the same name, leaving the result
 * and errno as the call set them.
 */
#include "filter/streambuffer/StreamBufferFileOps.h"

#include <fcntl.h>
#include <unistd.h>

namespace {

class CSystemFileOps : public IStreamBufferFileOps {
public:
    int Open(const std::string& path, int flags, mode_t mode) override {
        return ::open(path.c_str(), flags, mode);
    }
    ssize_t Write(int fd, const void* data, std::size_t size) override {
        return ::write(fd, data, size);
    }
    int Close(int fd) override { return ::close(fd); }
    int Unlink(const std::string& path) override { return ::unlink(path.c_str()); }
};

}  // namespace

std::shared_ptr<IStreamBufferFileOps> SystemStreamBufferFileOps() {
    // Built once on first use, even with threads racing; callers share the one stateless object.
    static const auto ops = std::make_shared<CSystemFileOps>();
    return ops;
}
