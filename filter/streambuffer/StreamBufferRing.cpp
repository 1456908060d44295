/*
 * Stores a transport stream in a row of numbered files and serves it to readers by one running
 * byte offset. Write collects packets in m_pending, StartFile opens a file at a key point, and
 * FlushPending writes the bytes out, then publishes size, times and key points in m_files under
 * m_lock. Read finds the file holding the cursor's offset, or waits on m_changed until a flush or
 * the end. Pruning and the free-space check drop files from the front, so a slow reader can be
 * moved forward. Once m_ended is set, the writer accepts nothing more, while readers still drain
 * what was published.
 */
#include "filter/streambuffer/StreamBufferRing.h"

#include <fcntl.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "base/TsPacket.h"
#include "filter/streambuffer/StreamBufferControl.h"

namespace {

using ts::kPacketSize;
// Written out (and so readable) whenever this much is waiting.
constexpr std::size_t kFlushBytes = 32 * 1024;
// The volume's free space is measured again after this many bytes.
constexpr std::int64_t kSpaceCheckBytes = 4 * 1024 * 1024;
constexpr std::int64_t kUnitsPerSecond = 10'000'000;

// Counts the blocks open to unprivileged users (f_bavail) in units of f_frsize. The -1 on failure
// makes KeepFreeSpace treat the space as sufficient.
std::int64_t VolumeFreeBytes(const std::string& folder) {
    struct statvfs vfs;
    if (statvfs(folder.c_str(), &vfs) != 0) return -1;
    return static_cast<std::int64_t>(vfs.f_bavail) * static_cast<std::int64_t>(vfs.f_frsize);
}

bool ParseUnsigned(const std::string& text, std::uint64_t max, std::uint64_t* out) {
    // Nineteen digits at most keep the sum below from overflowing: 9,999,999,999,999,999,999 still
    // fits in 64 unsigned bits, while twenty digits might not.
    if (text.empty() || text.size() > 19) return false;
    std::uint64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
        value = value * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (value > max) return false;
    *out = value;
    return true;
}

// Guards the map below. The map holds weak pointers, so being registered does not keep a ring
// alive.
std::mutex g_registryLock;
std::map<std::string, std::weak_ptr<CStreamBufferRing>>& Registry() {
    // Allocated once and not freed, so a ring destroyed late in process exit can still remove its
    // entry.
    static auto* registry = new std::map<std::string, std::weak_ptr<CStreamBufferRing>>;
    return *registry;
}
std::atomic<unsigned> g_nextRing{1};

}  // namespace

StreamBufferSettings::StreamBufferSettings()
    : minFiles(kDefaultBackingFileMin),
      maxFiles(kDefaultBackingFileMax),
      durationSeconds(kDefaultBackingFileDuration),
      freeSpaceReserveMiB(kDefaultFreeSpaceReserveMiB) {}

StreamBufferSettings StreamBufferSettings::FromKey(const IStreamBufferKey* key) {
    StreamBufferSettings settings;
    if (key == nullptr) return settings;
    std::string text;
    std::uint64_t value = 0;
    if (key->GetValue(kKeyDirectory, &text)) settings.directory = text;
    // The two counts are one setting: both are taken or neither.
    std::uint64_t min = 0, max = 0;
    // With a minimum of 5 and a maximum of 3 the last test fails and both defaults stay. The
    // parsed values go to locals first, so a half-valid pair leaves settings untouched.
    if (key->GetValue(kKeyBackingFileMin, &text) && ParseUnsigned(text, kMaxBackingFiles, &min) &&
        key->GetValue(kKeyBackingFileMax, &text) && ParseUnsigned(text, kMaxBackingFiles, &max) &&
        min >= 1 && min <= max) {
        settings.minFiles = static_cast<std::uint32_t>(min);
        settings.maxFiles = static_cast<std::uint32_t>(max);
    }
    if (key->GetValue(kKeyBackingFileDuration, &text) && ParseUnsigned(text, 0xFFFFFFFFu, &value) &&
        value >= kMinBackingFileDuration)
        settings.durationSeconds = static_cast<std::uint32_t>(value);
    // The limit of 2^40 MiB keeps the later conversion to bytes in range: 2^40 * 2^20 = 2^60,
    // which fits a signed 64-bit integer.
    if (key->GetValue(kKeyFreeSpaceReserveMiB, &text) &&
        ParseUnsigned(text, std::uint64_t{1} << 40, &value))
        settings.freeSpaceReserveMiB = static_cast<std::int64_t>(value);
    return settings;
}

// ---------------------------------------------------------------------------------------------

CStreamBufferRing::Cursor::~Cursor() {
    // Covers a cursor that still has a file open. It does not touch the ring's m_readers, so a
    // registered cursor has to go through Detach first.
    if (m_fd >= 0) close(m_fd);
}

std::shared_ptr<CStreamBufferRing> CStreamBufferRing::Create(const std::string& folder,
                                                             const StreamBufferSettings& settings) {
    char id[32];
    // Process id in hex, then a running number: process 4660 gets "1234-1" for its first ring. The
    // id also goes into the file names, which keeps rings of different running processes apart in
    // one folder.
    std::snprintf(id, sizeof id, "%x-%u", static_cast<unsigned>(getpid()), g_nextRing++);
    std::shared_ptr<CStreamBufferRing> ring(new CStreamBufferRing(id, folder, settings));
    std::lock_guard<std::mutex> lock(g_registryLock);
    Registry()[ring->m_id] = ring;
    return ring;
}

std::shared_ptr<CStreamBufferRing> CStreamBufferRing::Find(const std::string& id) {
    std::lock_guard<std::mutex> lock(g_registryLock);
    auto it = Registry().find(id);
    // The entry can outlive the last owner for a moment, until the destructor erases it; lock()
    // then gives null, as for an unknown id.
    return it == Registry().end() ? nullptr : it->second.lock();
}

CStreamBufferRing::CStreamBufferRing(std::string id, std::string folder,
                                     const StreamBufferSettings& settings)
    : m_id(std::move(id)),
      m_folder(std::move(folder)),
      m_settings(settings),
      m_ops(SystemStreamBufferFileOps()),
      m_freeSpace(VolumeFreeBytes) {
    m_pending.reserve(kFlushBytes + 4096);
}

CStreamBufferRing::~CStreamBufferRing() {
    {
        std::lock_guard<std::mutex> lock(g_registryLock);
        auto it = Registry().find(m_id);
        // The ring's own weak pointer has expired by the time its destructor runs, so an entry
        // that is still alive belongs to another ring and stays.
        if (it != Registry().end() && it->second.expired()) Registry().erase(it);
    }
    if (m_fd >= 0) m_ops->Close(m_fd);
    for (const BackingFile& file : m_files) m_ops->Unlink(file.path);
}

void CStreamBufferRing::SetFreeSpaceProbe(FreeSpaceProbe probe) {
    std::lock_guard<std::mutex> write(m_writeLock);
    m_freeSpace = probe ? std::move(probe) : FreeSpaceProbe(VolumeFreeBytes);
}

void CStreamBufferRing::SetFileOps(std::shared_ptr<IStreamBufferFileOps> ops) {
    std::lock_guard<std::mutex> write(m_writeLock);
    // m_ops is read under either lock, so replacing it takes both, in the order m_writeLock, then
    // m_lock.
    std::lock_guard<std::mutex> lock(m_lock);
    m_ops = ops ? std::move(ops) : SystemStreamBufferFileOps();
}

// --- writer ----------------------------------------------------------------------------------

bool CStreamBufferRing::Write(const std::uint8_t* data, std::size_t size, std::int64_t time,
                              bool keyPoint, bool header) {
    std::lock_guard<std::mutex> write(m_writeLock);
    if (Ended()) return false;
    if (data == nullptr || size == 0) return true;
    if (time >= 0) {
        // The first stamp becomes time 0. Stamps 50,000,000, 60,000,000 and 40,000,000 give 0,
        // 10,000,000 and again 10,000,000, since std::max holds the last value. FindKeyPoint
        // relies on this order.
        if (m_baseTime < 0) m_baseTime = time;
        // Time never runs backwards in the index, whatever the stamps do.
        m_lastTime = std::max(m_lastTime, time - m_baseTime);
    }
    // Done before the check for an open file, so tables that arrive ahead of the first key point
    // are remembered and can open the first file.
    if (header) {
        // Keep the newest copy of each table packet (a handful of PIDs at most).
        std::lock_guard<std::mutex> lock(m_lock);
        for (std::size_t at = 0; at + kPacketSize <= size; at += kPacketSize) {
            if (data[at] != ts::kSyncByte) continue;
            const std::uint16_t pid = ts::PacketPid(data + at);
            // A new PID is taken while fewer than 16 are stored; one already stored is still
            // replaced by its newer copy.
            if (m_headers.size() < 16 || m_headers.count(pid) != 0)
                m_headers[pid].assign(data + at, data + at + kPacketSize);
        }
    }
    if (m_fd < 0 && !keyPoint) return true;  // nothing to start a file with yet
    if (keyPoint) {
        // Compares times, not bytes: with a duration of 60 seconds the file is full once
        // 600,000,000 units have passed since its first key point. It still grows until the next
        // key point comes.
        const bool full =
            m_fd >= 0 && m_lastTime - m_fileFirstTime >=
                             std::int64_t{m_settings.durationSeconds} * kUnitsPerSecond;
        // Must run before the offset below is computed, because it flushes m_pending and then puts
        // the table packets into it. With m_writtenEnd at 1880 and two 188-byte tables waiting,
        // the key point lies at 1880 + 376 = 2256, behind the tables.
        if ((m_fd < 0 || full) && !StartFile(m_lastTime)) return false;
        m_pendingKeyPoints.push_back(
            {m_lastTime, m_writtenEnd + static_cast<std::int64_t>(m_pending.size())});
    }
    m_pending.insert(m_pending.end(), data, data + size);
    // Counts the caller's bytes, including those still in m_pending, but not the table copies
    // StartFile inserts. It therefore falls behind m_writtenEnd and cannot serve as a buffer
    // offset.
    m_written += static_cast<std::int64_t>(size);
    if (m_pending.size() >= kFlushBytes && !FlushPending()) return false;
    return true;
}

bool CStreamBufferRing::StartFile(std::int64_t time) {
    // What is waiting belongs to the old file and must reach it before the descriptor is closed.
    // It also leaves m_pending empty, so the tables become the new file's first bytes.
    if (!FlushPending()) return false;
    if (m_fd >= 0) {
        m_ops->Close(m_fd);
        m_fd = -1;
    }
    if (!KeepFreeSpace()) return false;
    char name[64];
    const std::uint32_t sequence = m_nextSequence++;
    // Ring "1234-1" names its first file "/sbe-1234-1-000001.tmp". The sequence is used up even
    // when opening fails.
    std::snprintf(name, sizeof name, "/sbe-%s-%06u.tmp", m_id.c_str(), sequence);
    BackingFile file;
    file.sequence = sequence;
    file.path = m_folder + name;
    // Starts where the previous file ended, which keeps buffer offsets continuous across files.
    file.start = m_writtenEnd;
    file.firstTime = time;
    file.lastTime = time;
    m_fd = m_ops->Open(file.path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (m_fd < 0) {
        EndWriter("Stream buffer stopped: cannot create " + file.path + ": " +
                  std::strerror(errno));
        return false;
    }
    m_fileFirstTime = time;
    std::vector<std::string> unused;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_files.push_back(std::move(file));
        // Every file opens with the tables, so each one can be played (or probed) on its own.
        for (const auto& [pid, packet] : m_headers)
            m_pending.insert(m_pending.end(), packet.begin(), packet.end());
        // Runs after the new file was added, so that file counts towards the limits. The paths are
        // only collected here; deleting waits until m_lock is released.
        unused = PruneLocked();
    }
    UnlinkAll(unused);
    return true;
}

bool CStreamBufferRing::FlushPending() {
    // Without an open file there is nowhere to write, so leftovers are dropped and this counts as
    // success.
    if (m_fd < 0) {
        m_pending.clear();
        m_pendingKeyPoints.clear();
        return true;
    }
    std::size_t done = 0;
    while (done < m_pending.size()) {
        const ssize_t n = m_ops->Write(m_fd, m_pending.data() + done, m_pending.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of zero bytes sets no errno, so it is reported as an I/O error; retrying it
            // could loop forever.
            const int error = n < 0 ? errno : EIO;
            std::string path;
            {
                // Keep only whole packets of what did reach the file readable.
                std::lock_guard<std::mutex> lock(m_lock);
                BackingFile& file = m_files.back();
                // If 1000 bytes got out, 1000 - 1000 % 188 = 940 are published, which is five
                // packets. The waiting key points are not published; EndWriter discards them.
                file.size += static_cast<std::int64_t>(done - done % kPacketSize);
                path = file.path;
                m_changed.notify_all();
            }
            EndWriter("Stream buffer stopped: cannot write " + path + ": " + std::strerror(error));
            return false;
        }
        done += static_cast<std::size_t>(n);
    }
    {
        // Published only after the bytes are in the file, and in one step, so a reader sees no
        // size or key point whose data is not there yet.
        std::lock_guard<std::mutex> lock(m_lock);
        BackingFile& file = m_files.back();
        file.size += static_cast<std::int64_t>(m_pending.size());
        file.lastTime = m_lastTime;
        file.keyPoints.insert(file.keyPoints.end(), m_pendingKeyPoints.begin(),
                              m_pendingKeyPoints.end());
        m_changed.notify_all();
    }
    m_writtenEnd += static_cast<std::int64_t>(m_pending.size());
    m_bytesSinceSpaceCheck += static_cast<std::int64_t>(m_pending.size());
    m_pending.clear();
    m_pendingKeyPoints.clear();
    // The batch is already readable here, yet the result can be false: KeepFreeSpace may have
    // ended buffering and closed the file, so callers must not go on writing.
    if (m_bytesSinceSpaceCheck >= kSpaceCheckBytes) return KeepFreeSpace();
    return true;
}

void CStreamBufferRing::Flush() {
    std::lock_guard<std::mutex> write(m_writeLock);
    if (!Ended()) FlushPending();
}

bool CStreamBufferRing::InUseLocked(const BackingFile& file) const {
    // A reader still ahead of this file counts as needing it too. For a file covering 0 to 999, a
    // reader at 999 holds it and one at 1000 does not.
    for (const auto& [id, offset] : m_readers)
        if (offset < file.start + file.size) return true;
    return false;
}

std::string CStreamBufferRing::TakeOldestLocked() {
    std::string path = std::move(m_files.front().path);
    m_files.pop_front();
    return path;
}

void CStreamBufferRing::UnlinkAll(const std::vector<std::string>& paths) {
    for (const std::string& path : paths) m_ops->Unlink(path);
}

// The current file stays; older ones go beyond the maximum, or beyond the minimum once no
// reader needs them.
std::vector<std::string> CStreamBufferRing::PruneLocked() {
    std::vector<std::string> paths;
    // With a minimum of 4 and a maximum of 6, a seventh file pushes out the oldest even if a
    // reader is in it. The second loop then goes from 6 down to 4, stopping at the first file a
    // reader still needs.
    while (m_files.size() > 1 && m_files.size() > m_settings.maxFiles)
        paths.push_back(TakeOldestLocked());
    while (m_files.size() > 1 && m_files.size() > m_settings.minFiles &&
           !InUseLocked(m_files.front()))
        paths.push_back(TakeOldestLocked());
    return paths;
}

bool CStreamBufferRing::KeepFreeSpace() {
    m_bytesSinceSpaceCheck = 0;
    const std::int64_t reserve = m_settings.freeSpaceReserveMiB * 1024 * 1024;
    // A reserve of 0 switches the check off.
    if (reserve <= 0) return true;
    std::int64_t free = m_freeSpace(m_folder);
    // Old files make room first; the one being written stays.
    while (free >= 0 && free < reserve) {
        std::string oldest;
        {
            std::lock_guard<std::mutex> lock(m_lock);
            // Readers are not asked here, unlike in PruneLocked: space goes first, and a reader
            // left behind is moved on by Read.
            if (m_files.size() <= 1) break;
            oldest = TakeOldestLocked();
        }
        m_ops->Unlink(oldest);
        free = m_freeSpace(m_folder);
    }
    // Tested again because the loop ends either with enough space or with one file left and still
    // too little. An unknown amount (-1) lets writing continue.
    if (free >= 0 && free < reserve) {
        char text[160];
        std::snprintf(text, sizeof text,
                      "Stream buffer stopped: less than %lld MiB free on the volume of ",
                      static_cast<long long>(m_settings.freeSpaceReserveMiB));
        EndWriter(text + m_folder);
        return false;
    }
    return true;
}

void CStreamBufferRing::EndLocked(const std::string& reason) {
    // The first reason wins, so a later call cannot replace the error that really stopped the
    // buffer.
    if (m_ended) return;
    m_ended = true;
    m_endReason = reason;
    m_changed.notify_all();
}

// Drops m_pending without writing it; a caller that wants the tail kept has to flush first, as
// EndWriting does.
void CStreamBufferRing::EndWriter(const std::string& reason) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        EndLocked(reason);
    }
    if (m_fd >= 0) {
        m_ops->Close(m_fd);
        m_fd = -1;
    }
    m_pending.clear();
    m_pendingKeyPoints.clear();
}

void CStreamBufferRing::EndWriting(const std::string& reason) {
    std::lock_guard<std::mutex> write(m_writeLock);
    if (Ended()) return;
    // A failed flush has already ended the buffer with its own reason, so the given one is used
    // only on success.
    if (FlushPending()) EndWriter(reason);
}

bool CStreamBufferRing::Ended() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_ended;
}

std::string CStreamBufferRing::EndReason() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_endReason;
}

// --- readers ---------------------------------------------------------------------------------

void CStreamBufferRing::Attach(Cursor* cursor, std::int64_t offset) {
    std::lock_guard<std::mutex> lock(m_lock);
    // Id 0 means not registered. Attaching again keeps the id and just replaces the offset.
    if (cursor->m_id == 0) cursor->m_id = m_nextReader++;
    cursor->offset = std::max<std::int64_t>(offset, 0);
    m_readers[cursor->m_id] = cursor->offset;
}

void CStreamBufferRing::Detach(Cursor* cursor) {
    int fd = -1;
    std::shared_ptr<IStreamBufferFileOps> ops;
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_readers.erase(cursor->m_id);
        // With the id back at 0, a later MoveTo or Read does not put the cursor back into
        // m_readers, where it would hold files.
        cursor->m_id = 0;
        fd = cursor->m_fd;
        cursor->m_fd = -1;
        ops = m_ops;
    }
    // Closes the descriptor a Read would be using without the lock, so a cursor's Read must have
    // returned before it is detached.
    if (fd >= 0) ops->Close(fd);
}

void CStreamBufferRing::MoveTo(Cursor* cursor, std::int64_t offset) {
    std::lock_guard<std::mutex> lock(m_lock);
    cursor->offset = std::max<std::int64_t>(offset, 0);
    // The open file is left alone; Read compares sequences and opens another when the new offset
    // lies elsewhere.
    if (cursor->m_id != 0) m_readers[cursor->m_id] = cursor->offset;
}

CStreamBufferRing::ReadResult CStreamBufferRing::Read(Cursor* cursor, std::uint8_t* out,
                                                      std::size_t size, std::size_t* got,
                                                      const std::atomic<bool>& cancel) {
    *got = 0;
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        if (cancel.load()) return ReadResult::Cancelled;
        if (!m_files.empty() && cursor->offset < m_files.front().start) {
            // Fell behind the oldest file: go on from its first key point.
            const BackingFile& oldest = m_files.front();
            // Starting at the key point skips the tables at the head of the file; HeaderPackets
            // supplies them. The flag below is only ever set here, so the caller has to clear it.
            cursor->offset =
                oldest.keyPoints.empty() ? oldest.start : oldest.keyPoints.front().offset;
            cursor->discontinuity = true;
        }
        const BackingFile* file = nullptr;
        for (const BackingFile& candidate : m_files) {
            if (cursor->offset < candidate.start + candidate.size) {
                file = &candidate;
                break;
            }
        }
        if (file != nullptr) {
            if (cursor->m_fd < 0 || cursor->m_sequence != file->sequence) {
                // Open the file outside the lock; the ring may change meanwhile, so the file
                // is looked for again afterwards.
                const std::string path = file->path;
                const std::uint32_t sequence = file->sequence;
                const int old = cursor->m_fd;
                // Cleared before the lock is released, so the old descriptor is not closed a
                // second time if the open below fails.
                cursor->m_fd = -1;
                const std::shared_ptr<IStreamBufferFileOps> ops = m_ops;
                lock.unlock();
                if (old >= 0) ops->Close(old);
                const int fd = ops->Open(path, O_RDONLY | O_CLOEXEC, 0);
                lock.lock();
                if (fd < 0) {
                    // Pruned by the writer meanwhile: go on with the files there are now.
                    const bool kept =
                        std::any_of(m_files.begin(), m_files.end(),
                                    [&](const BackingFile& f) { return f.sequence == sequence; });
                    // The next round finds the cursor before the oldest file and moves it forward.
                    if (!kept) continue;
                    return ReadResult::End;  // deleted from outside
                }
                cursor->m_fd = fd;
                cursor->m_sequence = sequence;
                // The pointer found before unlocking may be stale, so the search starts over; the
                // matching sequence then leads to the read.
                continue;
            }
            const std::int64_t inFile = cursor->offset - file->start;
            // Stops at the published end of this file: with 1000 bytes readable, the cursor at 900
            // and room for 500, it reads 100. The next call goes on in the following file.
            const std::size_t count =
                static_cast<std::size_t>(std::min<std::int64_t>(file->size - inFile, size));
            const int fd = cursor->m_fd;
            // From here on only local copies are used, since the writer may drop the file's entry.
            // A file deleted meanwhile stays readable through the open descriptor.
            lock.unlock();
            const ssize_t n = pread(fd, out, count, inFile);
            lock.lock();
            if (n <= 0) return ReadResult::End;
            *got = static_cast<std::size_t>(n);
            cursor->offset += n;
            if (cursor->m_id != 0) m_readers[cursor->m_id] = cursor->offset;
            return ReadResult::Data;
        }
        // Checked after the search for data, so a reader gets all published bytes before End.
        if (m_ended) return ReadResult::End;
        // The time limit lets a set cancel flag be noticed within about 100 ms even if no
        // notification comes.
        m_changed.wait_for(lock, std::chrono::milliseconds(100));
    }
}

void CStreamBufferRing::WakeReaders() {
    // A reader at the live edge holds m_lock from its cancel check until it waits. Taking the lock
    // here means it is either waiting and gets woken, or will still check the flag.
    std::lock_guard<std::mutex> lock(m_lock);
    m_changed.notify_all();
}

std::vector<std::uint8_t> CStreamBufferRing::HeaderPackets() const {
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<std::uint8_t> bytes;
    // The map is ordered by PID, so the PAT, on PID 0, comes first.
    for (const auto& [pid, packet] : m_headers)
        bytes.insert(bytes.end(), packet.begin(), packet.end());
    return bytes;
}

// --- index -----------------------------------------------------------------------------------

bool CStreamBufferRing::GetAvailable(std::int64_t* earliest, std::int64_t* latest) const {
    std::lock_guard<std::mutex> lock(m_lock);
    std::int64_t first = 0, last = 0;
    bool any = false;
    for (const BackingFile& file : m_files) {
        // A file just opened has no published key points until its first flush; the range then
        // still ends with the file before it.
        if (file.keyPoints.empty()) continue;
        if (!any) first = file.keyPoints.front().time;
        any = true;
        last = file.lastTime;
    }
    if (earliest) *earliest = any ? first : 0;
    if (latest) *latest = any ? std::max(first, last) : 0;
    return any;
}

bool CStreamBufferRing::FindKeyPoint(std::int64_t time, KeyPoint* point) const {
    std::lock_guard<std::mutex> lock(m_lock);
    // Both pointers lead into m_files and hold only under the lock, so the result is copied out
    // before returning.
    const KeyPoint* first = nullptr;
    const KeyPoint* best = nullptr;
    for (const BackingFile& file : m_files) {
        for (const KeyPoint& candidate : file.keyPoints) {
            if (first == nullptr) first = &candidate;
            if (candidate.time > time) break;  // times never fall
            best = &candidate;
        }
        // The break above leaves only the inner loop; this one skips the later files. With key
        // points at 0, 10 and 20 seconds, 15 gives 10, 25 gives 20, and a time before 0 falls back
        // to the first.
        if (best != nullptr && !file.keyPoints.empty() && file.keyPoints.back().time > time) break;
    }
    if (best == nullptr) best = first;
    if (best == nullptr) return false;
    *point = *best;
    return true;
}

bool CStreamBufferRing::LatestKeyPoint(KeyPoint* point) const {
    std::lock_guard<std::mutex> lock(m_lock);
    // Goes backwards past a newest file whose key points are not flushed yet.
    for (auto it = m_files.rbegin(); it != m_files.rend(); ++it) {
        if (it->keyPoints.empty()) continue;
        *point = it->keyPoints.back();
        return true;
    }
    return false;
}

std::int64_t CStreamBufferRing::TimeAt(std::int64_t offset) const {
    std::lock_guard<std::mutex> lock(m_lock);
    std::int64_t time = 0;
    for (const BackingFile& file : m_files)
        for (const KeyPoint& point : file.keyPoints) {
            // Gives the time of the last key point at or before the offset, without interpolating.
            // With points at offset 376 (time 0) and 5000 (time 10,000,000), offset 4000 gives 0
            // and 6000 gives 10,000,000. An offset before the first kept point gives 0.
            if (point.offset > offset) return time;
            time = point.time;
        }
    return time;
}

std::vector<std::string> CStreamBufferRing::BackingFiles() const {
    std::lock_guard<std::mutex> lock(m_lock);
    std::vector<std::string> paths;
    // A snapshot: the writer may delete any of these files once the lock is released.
    for (const BackingFile& file : m_files) paths.push_back(file.path);
    return paths;
}

std::size_t CStreamBufferRing::KeyPointCount() const {
    std::lock_guard<std::mutex> lock(m_lock);
    std::size_t count = 0;
    // Counts published key points of the files still kept; waiting ones and those of dropped files
    // are left out.
    for (const BackingFile& file : m_files) count += file.keyPoints.size();
    return count;
}

std::int64_t CStreamBufferRing::BytesWritten() const {
    std::lock_guard<std::mutex> lock(m_lock);
    // A running total that does not shrink when files are dropped.
    return m_written;
}
