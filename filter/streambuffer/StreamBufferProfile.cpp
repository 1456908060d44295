/*
 * Stores a buffer id in a small text file and reads it back: a fixed first line, then a "buffer="
 * line. WriteProfile fills a part file beside the target and renames it into place, so a reader
 * finds the old profile or the new one, not half of one. ReadProfile checks the first line and the
 * form of the id, and leaves the output empty on failure.
 */
#include "filter/streambuffer/StreamBufferProfile.h"

#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <sstream>

#include "base/RegularFile.h"

namespace streambuffer {

namespace {
constexpr char kMagic[] = "VornTV stream buffer profile 1";
constexpr std::size_t kMaxProfileSize = 4096;
std::atomic<unsigned> g_nextPart{1};

bool IsIdCharacter(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-';
}
}  // namespace

HRESULT WriteProfile(const std::string& path, const std::string& bufferId) {
    if (path.empty()) return E_INVALIDARG;
    // The part file ends in ".tmp" as well: a crash between the two steps leaves nothing that
    // the deletion of the folder's ".tmp" files misses.
    char suffix[48];
    // Process id and counter keep concurrent writers apart: process 255 makes ".part-ff-1.tmp" on
    // its first call.
    std::snprintf(suffix, sizeof suffix, ".part-%x-%u.tmp", static_cast<unsigned>(getpid()),
                  g_nextPart++);
    const std::string part = path + suffix;
    const std::string text = std::string(kMagic) + "\nbuffer=" + bufferId + "\n";
    const int fd = open(part.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return E_FAIL;
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    // Flushed before the rename, so that a crash does not leave the final name on data that had
    // yet to reach the disk.
    const bool written = done == text.size() && fsync(fd) == 0;
    close(fd);
    if (!written || rename(part.c_str(), path.c_str()) != 0) {
        unlink(part.c_str());
        return E_FAIL;
    }
    return S_OK;
}

HRESULT ReadProfile(const std::string& path, std::string* bufferId) {
    if (bufferId == nullptr) return E_POINTER;
    bufferId->clear();
    if (access(path.c_str(), F_OK) != 0) return E_FILE_NOT_FOUND;
    // A named pipe or other non-regular file fails at once, as an unreadable file does.
    std::string text;
    if (!ReadRegularFile(path, kMaxProfileSize, &text)) return E_FAIL;

    std::istringstream lines(text);
    std::string line;
    if (!std::getline(lines, line) || line != kMagic) return E_FAIL;
    std::string id;
    while (std::getline(lines, line)) {
        if (line.empty()) continue;
        const std::size_t equals = line.find('=');
        if (equals == std::string::npos) return E_FAIL;
        // Other keys are skipped and the last buffer line wins; "buffer=1a-2" splits at index 6
        // and gives "1a-2".
        if (line.compare(0, equals, "buffer") == 0) id = line.substr(equals + 1);
    }
    if (id.empty() || id.size() > 32) return E_FAIL;
    for (char c : id)
        if (!IsIdCharacter(c)) return E_FAIL;
    *bufferId = id;
    return S_OK;
}

}  // namespace streambuffer
