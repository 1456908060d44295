/*
 * Manages the folder for recordings and the time-shift buffer: measures its space, turns a measure
 * into a backing-file length and forms recording paths that stay within kMaxPath. Set comes first,
 * since the paths, the clean-up and the measure work from the folder it stores; NextRecordingPath
 * also needs a name from SetFileName. The functions in namespace graph work on plain paths and
 * keep no state. File-system errors are not thrown but end as -1, false, an empty string or no
 * action.
 */
#include "graph/RecordingFolder.h"

#include <pwd.h>
#include <strings.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <system_error>

#include "base/RegularFile.h"
#include "filter/streambuffer/StreamBufferControl.h"

void CRecordingFolder::Set(const std::string& folder) {
    const std::string next = folder.size() > kMaxPath ? folder.substr(0, kMaxPath) : folder;
    // Has to run before m_folder changes, as it works on the stored folder and on the flag that
    // belongs to it.
    if (next != m_folder) RemoveEmptyBufferFolder();
    const bool same = next == m_folder;
    m_folder = next;
    if (!m_folder.empty()) mkdir(m_folder.c_str(), 0755);
    // Setting the same folder again keeps the flag: a buffer folder made during this run would
    // otherwise count as found and never be removed.
    if (!same) {
        struct stat st;
        const std::string buffer = m_folder + "/" + kStreamBufferTempFolder;
        m_bufferFolderFound = m_folder.empty() || lstat(buffer.c_str(), &st) == 0;
    }
    RefreshFreeSpace();
}

void CRecordingFolder::RemoveEmptyBufferFolder() const {
    if (m_folder.empty() || m_bufferFolderFound) return;
    // rmdir removes an empty folder only.
    const std::string buffer = m_folder + "/" + kStreamBufferTempFolder;
    rmdir(buffer.c_str());
}

std::int64_t CRecordingFolder::RefreshFreeSpace() {
    m_freeSpace = m_measure ? m_measure(m_folder) : graph::GetFreeSpace(m_folder);
    return m_freeSpace;
}

std::int64_t CRecordingFolder::BackingFileDuration(std::int64_t freeSpace) {
    constexpr std::int64_t kReserve = 524288;  // about 512 MiB kept free
    constexpr std::int64_t kPerMinute = 30720;
    // The division comes before the multiplication, so the result is whole minutes: 1,000,000
    // gives 475,712 / 30,720 = 15, hence 900 seconds. An unknown space of -1 turns negative here
    // and ends at 15 seconds.
    std::int64_t seconds = freeSpace >= 2097152 ? 3600 : (freeSpace - kReserve) / kPerMinute * 60;
    if (seconds < 15) seconds = 15;
    if (seconds > 3600) seconds = 3600;
    return seconds;
}

std::string CRecordingFolder::ProfilePath() const {
    return m_folder + "/" + kStreamBufferTempFolder + "/profile.tmp";
}

void CRecordingFolder::DeleteTempFiles() const {
    if (!m_folder.empty()) graph::DeleteTempFiles(m_folder + "/" + kStreamBufferTempFolder);
}

std::string CRecordingFolder::ComposeFileName(const std::string& serviceName,
                                              const std::tm& localTime) {
    char stamp[64];
    if (std::strftime(stamp, sizeof stamp, "%d-%m-%Y_%H_%M_%S", &localTime) == 0) stamp[0] = 0;
    std::string name = serviceName;
    for (char& c : name) {
        // The signed cast makes bytes from 0x80 up negative, so a two-byte UTF-8 letter becomes
        // two underscores. The first test also catches a zero byte, which strchr would match as
        // its terminator.
        if (static_cast<signed char>(c) < 0x20 || std::strchr("<>:\"\\/|", c) != nullptr) c = '_';
    }
    return name + "_" + stamp + ".ts";
}

std::string CRecordingFolder::FitPath(const std::string& folder, const std::string& fileName,
                                      const std::string& suffix) {
    if (folder.empty() || fileName.empty()) return {};  // no folder prepared: nowhere to write
    std::string stem = fileName;
    if (stem.size() >= 3 && stem.compare(stem.size() - 3, 3, ".ts") == 0)
        stem.resize(stem.size() - 3);
    // "_dd-mm-yyyy_hh_mm_ss": the part that is never shortened.
    const std::size_t kTail = 20;
    std::string tail = stem.size() > kTail ? stem.substr(stem.size() - kTail) : stem;
    std::string head = stem.size() > kTail ? stem.substr(0, stem.size() - kTail) : std::string();
    // The 1 is the slash, the 3 is ".ts". With a folder of 200 characters, a full time stamp and
    // no suffix, fixed is 200 + 1 + 20 + 0 + 3 = 224, which leaves 35 for the service name.
    const std::size_t fixed = folder.size() + 1 + tail.size() + suffix.size() + 3;
    if (fixed + (head.empty() ? 0 : 1) > kMaxPath) return {};
    if (fixed + head.size() > kMaxPath) head.resize(kMaxPath - fixed);
    return folder + "/" + head + tail + suffix + ".ts";
}

std::string CRecordingFolder::NextRecordingPath() const {
    // Never replace an earlier recording: a taken name gets a counter before ".ts".
    for (int n = 1; n < 10000; ++n) {
        std::string candidate =
            FitPath(m_folder, m_fileName, n == 1 ? "" : "_" + std::to_string(n));
        if (candidate.empty()) break;
        std::error_code ec;
        // A failed check counts as a taken name, so a path is returned only when it was found to
        // be free.
        if (!std::filesystem::exists(candidate, ec) && !ec) return candidate;
    }
    return {};
}

namespace graph {

void DeleteTempFiles(const std::string& folder) {
    std::error_code ec;
    std::filesystem::directory_iterator it(folder, ec), end;
    // A folder that cannot be opened sets ec, so the loop does not start; an error while advancing
    // ends it.
    for (; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        // Files only: a folder of that name stays, as a file deletion leaves it.
        std::error_code typeError;
        if (it->is_directory(typeError)) continue;
        if (name.size() >= 4 && strcasecmp(name.c_str() + name.size() - 4, ".tmp") == 0) {
            std::error_code removeError;
            std::filesystem::remove(it->path(), removeError);
        }
    }
}

bool CanWriteIn(const std::string& folder) {
    if (folder.empty()) return false;
    std::string probe = folder + "/.vorn-write-probe-XXXXXX";
    // mkstemp writes the name it chose into probe, so the unlink below removes that very file.
    const int fd = mkstemp(probe.data());
    if (fd < 0) return false;
    close(fd);
    unlink(probe.c_str());
    return true;
}

std::int64_t GetFreeSpace(const std::string& path) {
    struct stat st;
    if (path.empty() || stat(path.c_str(), &st) != 0) return -1;
    struct statvfs vfs;
    if (statvfs(path.c_str(), &vfs) != 0) return -1;
    // Widened first so that the byte count is formed in 64 bits; 5 GiB free gives 5,120 x 1000 =
    // 5,120,000.
    return FreeSpaceMeasure(static_cast<std::uint64_t>(vfs.f_bfree) * vfs.f_frsize);
}

namespace {
// XDG_VIDEOS_DIR from user-dirs.dirs: a line XDG_VIDEOS_DIR="$HOME/Videos".
std::string VideosFromUserDirs(const std::string& home) {
    const char* config = std::getenv("XDG_CONFIG_HOME");
    std::string file =
        (config && *config ? std::string(config) : home + "/.config") + "/user-dirs.dirs";
    // Read as a regular file only: a named pipe there would hold the caller in its open.
    std::string text;
    if (!ReadRegularFile(file, 1 << 20, &text)) return {};
    std::istringstream in(text);
    std::string line;
    while (std::getline(in, line)) {
        const std::string key = "XDG_VIDEOS_DIR=";
        if (line.compare(0, key.size(), key) != 0) continue;
        std::string value = line.substr(key.size());
        if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
            value = value.substr(1, value.size() - 2);
        if (value.compare(0, 5, "$HOME") == 0) value = home + value.substr(5);
        // An entry that is relative or resolves to the home folder itself is passed over; without
        // a later usable line the caller falls back to Videos under home.
        if (!value.empty() && value.front() == '/' && value != home && value != home + "/")
            return value;
    }
    return {};
}
}  // namespace

std::string ChooseVideoDrive(std::int64_t* freeSpace) {
    std::string folder;
    const char* env = std::getenv("XDG_VIDEOS_DIR");
    // The user's home from the environment, else from the password database; never a shared
    // folder (the buffer's temporary files are deleted in the folder chosen here).
    std::string home;
    if (const char* homeEnv = std::getenv("HOME"); homeEnv && *homeEnv == '/') home = homeEnv;
    if (home.empty())
        if (const passwd* pw = getpwuid(getuid()); pw && pw->pw_dir && *pw->pw_dir == '/')
            home = pw->pw_dir;
    // Only an absolute path is taken from the environment; otherwise the entry in user-dirs.dirs
    // comes next.
    if (env && *env == '/') folder = env;
    if (folder.empty() && !home.empty()) folder = VideosFromUserDirs(home);
    if (folder.empty() && !home.empty()) folder = home + "/Videos";
    if (folder.empty()) {
        if (freeSpace) *freeSpace = -1;
        return folder;
    }
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    // The folder is not created here, so one that does not exist yet measures -1.
    if (freeSpace) *freeSpace = GetFreeSpace(folder);
    return folder;
}

}  // namespace graph
