#include "channels/ChannelStore.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_map>

#include "base/DataFolder.h"
#include "base/RegularFile.h"
#include "channels/TextCompare.h"

namespace {

constexpr std::uint8_t kMagic[3] = {'V', '3', 0x00};
constexpr std::size_t kHeaderSize = 7;
constexpr std::size_t kRecordSize = sizeof(ChannelRecord);

// Writes the pieces in order, as many per call as the system takes, retrying short writes.
bool WriteAllV(int fd, std::vector<iovec>& pieces) {
    std::size_t first = 0;
    while (first < pieces.size()) {
        const int count = static_cast<int>(std::min<std::size_t>(pieces.size() - first, IOV_MAX));
        const ssize_t n = ::writev(fd, pieces.data() + first, count);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        auto left = static_cast<std::size_t>(n);
        while (first < pieces.size() && left >= pieces[first].iov_len) {
            left -= pieces[first].iov_len;
            ++first;
        }
        if (left > 0) {
            pieces[first].iov_base = static_cast<std::uint8_t*>(pieces[first].iov_base) + left;
            pieces[first].iov_len -= left;
        }
    }
    return true;
}

std::string FolderOf(const std::string& path) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    if (slash == 0) return "/";
    return path.substr(0, slash);
}

// The file a save replaces: `path` itself, or the end of the chain of symbolic links at it
// (a relative link read against the folder the link lies in), so that the file the link points
// to is replaced in its own folder and the link stays a link. Empty for a loop or an unreadable
// link.
std::string FollowLinks(const std::string& path) {
    std::string current = path;
    for (int hops = 0; hops < 40; ++hops) {
        struct stat st {};
        if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current;
        std::vector<char> target(PATH_MAX + 1);
        const ssize_t n = ::readlink(current.c_str(), target.data(), PATH_MAX);
        if (n <= 0) return {};
        std::string next(target.data(), static_cast<std::size_t>(n));
        if (next.front() != '/') next = FolderOf(current) + "/" + next;
        current = next;
    }
    return {};
}

// Whether the user may write an existing file: a regular file, write access, and at least one
// write bit in its mode (root passes every access check, yet a file marked read-only for
// everyone is kept). A file that does not exist yet may be made; a named pipe, a device or a
// folder is never replaced.
bool MayReplace(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return errno == ENOENT;
    return S_ISREG(st.st_mode) && ::access(path.c_str(), W_OK) == 0 && (st.st_mode & 0222) != 0;
}

}  // namespace

CChannelStore::CChannelStore(std::string defaultPath) : m_defaultPath(std::move(defaultPath)) {
    if (m_defaultPath.empty()) m_defaultPath = DefaultFilePath();
}

std::string CChannelStore::DefaultFilePath() {
    return vorn_folders::DataFolder() + "channel.dat";
}

bool CChannelStore::ParseFile(const std::uint8_t* data, std::size_t size, ChannelList& out) {
    if (!data || size < sizeof kMagic || std::memcmp(data, kMagic, sizeof kMagic) != 0)
        return false;
    ChannelList records;
    std::uint32_t count = 0;
    if (size >= kHeaderSize) {
        count = static_cast<std::uint32_t>(data[3]) | static_cast<std::uint32_t>(data[4]) << 8 |
                static_cast<std::uint32_t>(data[5]) << 16 |
                static_cast<std::uint32_t>(data[6]) << 24;
    }
    // Reading stops at the end of the data; an incomplete record is discarded.
    const std::size_t available = size >= kHeaderSize ? (size - kHeaderSize) / kRecordSize : 0;
    const std::size_t n = std::min<std::size_t>(count, available);
    records.reserve(n);
    for (std::size_t i = 0; i < n; ++i) {
        auto record = std::make_unique<ChannelRecord>();
        std::memcpy(record.get(), data + kHeaderSize + i * kRecordSize, kRecordSize);
        records.push_back(std::move(record));
    }
    out = std::move(records);
    return true;
}

std::vector<std::uint8_t> CChannelStore::Serialize(const ChannelView& tv,
                                                   const ChannelView& radio) {
    const std::uint32_t count = static_cast<std::uint32_t>(tv.size() + radio.size());
    std::vector<std::uint8_t> bytes(kHeaderSize + std::size_t(count) * kRecordSize);
    std::memcpy(bytes.data(), kMagic, sizeof kMagic);
    for (int i = 0; i < 4; ++i) bytes[3 + i] = static_cast<std::uint8_t>(count >> (8 * i));
    std::size_t at = kHeaderSize;
    for (const ChannelView* view : {&tv, &radio}) {
        for (const ChannelRecord* r : *view) {
            std::memcpy(bytes.data() + at, r, kRecordSize);
            at += kRecordSize;
        }
    }
    return bytes;
}

bool CChannelStore::Load(const std::string& pathArg) {
    const std::string& path = pathArg.empty() ? m_defaultPath : pathArg;
    std::FILE* file = OpenRegularStream(path.c_str());
    if (!file) return false;
    std::vector<std::uint8_t> data;
    std::uint8_t chunk[65536];
    // Header first: a foreign file is rejected before anything else is read.
    std::size_t n = std::fread(chunk, 1, kHeaderSize, file);
    if (n < sizeof kMagic || std::memcmp(chunk, kMagic, sizeof kMagic) != 0) {
        std::fclose(file);
        return false;
    }
    data.assign(chunk, chunk + n);
    std::uint32_t count = 0;
    if (n == kHeaderSize)
        count =
            chunk[3] | chunk[4] << 8 | chunk[5] << 16 | static_cast<std::uint32_t>(chunk[6]) << 24;
    // Never read more than the count announces.
    const std::uint64_t wanted = kHeaderSize + std::uint64_t(count) * kRecordSize;
    while (data.size() < wanted) {
        const std::size_t ask =
            static_cast<std::size_t>(std::min<std::uint64_t>(sizeof chunk, wanted - data.size()));
        n = std::fread(chunk, 1, ask, file);
        if (n == 0) break;
        data.insert(data.end(), chunk, chunk + n);
    }
    std::fclose(file);
    ChannelList records;
    if (!ParseFile(data.data(), data.size(), records)) return false;
    m_tv.clear();
    m_radio.clear();
    m_all = std::move(records);
    Split();
    return true;
}

void CChannelStore::Split() {
    m_tv.clear();
    m_radio.clear();
    for (const auto& record : m_all) {
        if (record->service_type == 2)
            m_radio.push_back(record.get());
        else
            m_tv.push_back(record.get());
    }
}

void CChannelStore::RebuildCombined() {
    // Where each record of the combined list is, so that the views are matched in one pass.
    std::unordered_map<const ChannelRecord*, std::size_t> where;
    where.reserve(m_all.size());
    for (std::size_t i = 0; i < m_all.size(); ++i) where.emplace(m_all[i].get(), i);
    ChannelList rebuilt;
    rebuilt.reserve(m_tv.size() + m_radio.size());
    for (ChannelView* view : {&m_tv, &m_radio}) {
        for (ChannelRecord* r : *view) {
            const auto it = where.find(r);
            // A record shown twice is kept once, at its first place.
            if (it != where.end() && m_all[it->second])
                rebuilt.push_back(std::move(m_all[it->second]));
        }
    }
    // Records in no view are not kept; the views still point at the same objects.
    m_all = std::move(rebuilt);
}

bool CChannelStore::Save(const std::string& pathArg) {
    RebuildCombined();
    // A file the user may not write is left alone, as one that cannot be opened for writing.
    const std::string path = FollowLinks(pathArg.empty() ? m_defaultPath : pathArg);
    if (path.empty() || !MayReplace(path)) return false;

    // Write a temporary file beside the target, then rename it over the target: a crash or a
    // full disk leaves the old file as it was.
    std::string temp = FolderOf(path) + "/.channel.dat.XXXXXX";
    std::vector<char> name(temp.begin(), temp.end());
    name.push_back('\0');
    const int fd = ::mkstemp(name.data());
    if (fd < 0) return false;
    // The bytes of Serialize, written straight from the records.
    const std::uint32_t count = static_cast<std::uint32_t>(m_tv.size() + m_radio.size());
    std::uint8_t header[kHeaderSize];
    std::memcpy(header, kMagic, sizeof kMagic);
    for (int i = 0; i < 4; ++i) header[3 + i] = static_cast<std::uint8_t>(count >> (8 * i));
    std::vector<iovec> pieces;
    pieces.reserve(std::size_t(count) + 1);
    pieces.push_back({header, kHeaderSize});
    for (const ChannelView* view : {&m_tv, &m_radio})
        for (ChannelRecord* r : *view) pieces.push_back({r, kRecordSize});
    bool ok = WriteAllV(fd, pieces);
    ok = ok && ::fsync(fd) == 0;
    ok = (::close(fd) == 0) && ok;
    if (ok) {
        // The new file keeps the old one's permissions (0644 for a first save).
        struct stat old {};
        ::chmod(name.data(), ::stat(path.c_str(), &old) == 0 ? (old.st_mode & 07777) : 0644);
        ok = ::rename(name.data(), path.c_str()) == 0;
    }
    if (!ok) ::unlink(name.data());
    return ok;
}

ChannelView& CChannelStore::CurrentList(int view) {
    return view == kViewTv ? m_tv : m_radio;
}

bool CChannelStore::MoveRecord(int from, int to, int view) {
    ChannelView& list = CurrentList(view);
    const int size = static_cast<int>(list.size());
    if (from < 0 || from >= size || to < 0 || to >= size || from == to) return false;
    ChannelRecord* moved = list[static_cast<std::size_t>(from)];
    list.erase(list.begin() + from);
    // In front of the record that was at `to`: one place earlier once `from` is gone.
    const int at = from < to ? to - 1 : to;
    list.insert(list.begin() + at, moved);
    return true;
}

bool CChannelStore::DeleteRecord(int position, int view) {
    ChannelView& list = CurrentList(view);
    if (position < 0 || position >= static_cast<int>(list.size())) return false;
    ChannelRecord* r = list[static_cast<std::size_t>(position)];
    list.erase(list.begin() + position);
    std::erase_if(m_all, [r](const auto& p) { return p.get() == r; });
    return true;
}

void CChannelStore::DeleteAll() {
    m_tv.clear();
    m_radio.clear();
    m_all.clear();
}

void CChannelStore::SortView(int view, const std::function<std::string(const ChannelRecord&)>& key,
                             bool ascending) {
    ChannelView& list = CurrentList(view);
    std::stable_sort(list.begin(), list.end(), [&](const ChannelRecord* a, const ChannelRecord* b) {
        const int c = vorn_text::CompareNoCase(key(*a), key(*b));
        return ascending ? c < 0 : c > 0;
    });
}
