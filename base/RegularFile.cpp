#include "base/RegularFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

namespace {
// O_NONBLOCK makes the open of a pipe return at once; it is taken off again for the file that
// is kept, so that its reads and writes behave as usual. Refused: anything but a regular file,
// or, with devicesToo, anything but a regular file or a device.
int OpenNonBlocking(const char* path, int flags, mode_t mode, bool devicesToo) {
    if (!path) {
        errno = EINVAL;
        return -1;
    }
    const int fd = ::open(path, flags | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode);
    if (fd < 0) return -1;
    struct stat st {};
    int error = 0;
    if (::fstat(fd, &st) != 0)
        error = errno;
    else if (!S_ISREG(st.st_mode) && !(devicesToo && (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode))))
        error = S_ISDIR(st.st_mode) ? EISDIR : EINVAL;
    else {
        const int status = ::fcntl(fd, F_GETFL);
        if (status < 0 || ::fcntl(fd, F_SETFL, status & ~O_NONBLOCK) != 0) error = errno;
    }
    if (error != 0) {
        ::close(fd);
        errno = error;
        return -1;
    }
    return fd;
}
}  // namespace

int OpenRegularFile(const char* path) {
    return OpenNonBlocking(path, O_RDONLY, 0, false);
}

int CreateFileForWriting(const char* path, unsigned mode) {
    return OpenNonBlocking(path, O_WRONLY | O_CREAT | O_TRUNC, static_cast<mode_t>(mode), true);
}

std::FILE* OpenRegularStream(const char* path) {
    const int fd = OpenRegularFile(path);
    if (fd < 0) return nullptr;
    std::FILE* file = ::fdopen(fd, "rb");
    if (!file) {
        const int error = errno;
        ::close(fd);
        errno = error;
    }
    return file;
}

bool ReadRegularFile(const std::string& path, std::size_t maxBytes, std::string* text,
                     bool* tooLarge) {
    if (tooLarge) *tooLarge = false;
    if (!text) return false;
    text->clear();
    const int fd = OpenRegularFile(path.c_str());
    if (fd < 0) return false;
    // Reading stops as soon as more than maxBytes arrived: a file that grew since it was
    // opened costs no more than that.
    std::string data;
    char chunk[65536];
    bool ok = true;
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            ok = false;
            break;
        }
        if (n == 0) break;
        data.append(chunk, static_cast<std::size_t>(n));
        if (data.size() > maxBytes) {
            if (tooLarge) *tooLarge = true;
            ok = false;
            break;
        }
    }
    ::close(fd);
    if (ok) *text = std::move(data);
    return ok;
}
