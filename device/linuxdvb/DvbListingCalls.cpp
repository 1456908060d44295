/*
 * Carries out the listing's requests with plain C library calls and turns failures into return
 * values: nullopt for a directory, -errno for a descriptor or ioctl, an empty string for a link or
 * a text file.
 */
#include "device/linuxdvb/DvbListingCalls.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace {

class CSystemDvbListingCalls : public IDvbListingCalls {
public:
    std::optional<std::vector<std::string>> List(const std::string& dir, int* error) override {
        DIR* d = ::opendir(dir.c_str());
        if (!d) {
            if (error) *error = errno;
            return std::nullopt;
        }
        std::vector<std::string> names;
        // Names come in the directory's own order, so a caller that needs adapter order has to
        // sort.
        while (const dirent* e = ::readdir(d)) {
            const std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        ::closedir(d);
        return names;
    }
    int Open(const std::string& path, int flags) override {
        const int fd = ::open(path.c_str(), flags | O_CLOEXEC);
        return fd >= 0 ? fd : -errno;
    }
    int Ioctl(int fd, unsigned long request, void* arg) override {
        // A call interrupted by a signal is repeated; other errors end the loop.
        int rc;
        do {
            rc = ::ioctl(fd, request, arg);
        } while (rc < 0 && errno == EINTR);
        return rc < 0 ? -errno : 0;
    }
    void Close(int fd) override { ::close(fd); }
    std::string ReadLink(const std::string& path) override {
        char target[PATH_MAX];
        // readlink writes no terminating zero, so the string is built from the returned length.
        const ssize_t n = ::readlink(path.c_str(), target, sizeof target - 1);
        return n > 0 ? std::string(target, static_cast<std::size_t>(n)) : std::string();
    }
    std::string ReadText(const std::string& path) override {
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) return {};
        char text[256];
        // One read of at most 256 bytes; a longer text is cut there.
        const ssize_t n = ::read(fd, text, sizeof text);
        ::close(fd);
        return n > 0 ? std::string(text, static_cast<std::size_t>(n)) : std::string();
    }
};

}  // namespace

IDvbListingCalls& SystemDvbListingCalls() {
    static CSystemDvbListingCalls calls;
    return calls;
}
