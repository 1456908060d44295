#pragma once
// CStreamBufferRing: one stream buffer - the backing files a sink writes and the sources that
// play from them, with the index of the points a seek can start from.
//
// Bytes of all backing files form one continuous range of "buffer offsets": file k holds
// [start(k), start(k) + size(k)). A source reads by buffer offset and never sees the seams.
// Times are 100-ns units from the first time stamp written.
//
// Threads: one writer (the sink's streaming thread), any number of readers (each on its own
// thread), queries from anywhere. A reader waiting at the live edge wakes when the writer
// flushes, ends, or the reader is cancelled.
//
// Locks: the writer's calls take m_writeLock for their whole run, so they follow one another;
// m_lock guards what readers and queries see (the files' sizes and key points, the readers'
// places, the end). No file operation runs under m_lock: the writer writes, opens, closes and
// deletes its files holding only m_writeLock and publishes what changed under m_lock, and a
// reader opens and closes its file outside it. Order: m_writeLock before m_lock.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/HResult.h"
#include "filter/streambuffer/StreamBufferFileOps.h"

class IStreamBufferKey;

// What a ring is configured with (read from the key when the sink locks its profile).
struct StreamBufferSettings {
    std::string directory;  // empty: the folder of the profile's parent
    std::uint32_t minFiles;
    std::uint32_t maxFiles;
    std::uint32_t durationSeconds;
    std::int64_t freeSpaceReserveMiB;

    StreamBufferSettings();
    // The key's values; a missing or malformed value keeps its default.
    static StreamBufferSettings FromKey(const IStreamBufferKey* key);
};

class CStreamBufferRing {
public:
    struct KeyPoint {
        std::int64_t time = 0;    // 100-ns units
        std::int64_t offset = 0;  // buffer offset of its first byte
    };
    // Free bytes of the volume holding a folder, -1 when unknown (tests replace it).
    using FreeSpaceProbe = std::function<std::int64_t(const std::string& folder)>;
    enum class ReadResult { Data, End, Cancelled };

    // Where a reader is, with the file it has open.
    class Cursor {
    public:
        Cursor() = default;
        ~Cursor();
        Cursor(const Cursor&) = delete;
        Cursor& operator=(const Cursor&) = delete;
        std::int64_t offset = 0;
        // Set by Read when the bytes it returned do not follow the previous ones (the reader
        // fell behind the oldest file and was moved forward).
        bool discontinuity = false;

    private:
        friend class CStreamBufferRing;
        int m_fd = -1;
        std::uint32_t m_sequence = 0;
        int m_id = 0;
    };

    // A new ring writing into `folder` (which must exist), registered under a fresh id.
    static std::shared_ptr<CStreamBufferRing> Create(const std::string& folder,
                                                     const StreamBufferSettings& settings);
    // The ring registered under `id` in this process, or null.
    static std::shared_ptr<CStreamBufferRing> Find(const std::string& id);

    // Deletes the backing files that are left.
    ~CStreamBufferRing();
    CStreamBufferRing(const CStreamBufferRing&) = delete;
    CStreamBufferRing& operator=(const CStreamBufferRing&) = delete;

    const std::string& Id() const { return m_id; }
    const std::string& Folder() const { return m_folder; }
    const StreamBufferSettings& Settings() const { return m_settings; }
    void SetFreeSpaceProbe(FreeSpaceProbe probe);
    // Replaces the file operations (null: the system's). Before the first write or read.
    void SetFileOps(std::shared_ptr<IStreamBufferFileOps> ops);

    // --- writer ---
    // Appends whole transport packets. `time`: their time stamp in 100-ns units, -1 when they
    // carry none. `keyPoint`: a seek can start at the first byte (a new backing file starts
    // only there, once the current one holds its duration). `header`: PAT/PMT packets, kept to
    // open every new file with. Data before the first key point is not kept. False once
    // buffering has ended (EndReason says why); the data is then dropped.
    bool Write(const std::uint8_t* data, std::size_t size, std::int64_t time, bool keyPoint,
               bool header);
    // Makes everything written so far readable.
    void Flush();
    // Ends buffering (flushes first): `reason` empty at the end of the stream.
    void EndWriting(const std::string& reason);
    bool Ended() const;
    std::string EndReason() const;

    // --- readers ---
    // Registers a reader starting at `offset`; it keeps the files from there on alive beyond
    // the minimum count (never beyond the maximum).
    void Attach(Cursor* cursor, std::int64_t offset);
    void Detach(Cursor* cursor);
    void MoveTo(Cursor* cursor, std::int64_t offset);
    // Reads up to `size` bytes at the cursor and moves it on. Waits at the live edge until
    // data comes, buffering ends (End) or `cancel` is set (Cancelled).
    ReadResult Read(Cursor* cursor, std::uint8_t* out, std::size_t size, std::size_t* got,
                    const std::atomic<bool>& cancel);
    // Wakes waiting readers (after setting their cancel flag).
    void WakeReaders();

    // The newest table packets (PAT, PMT) the writer saw: a reader starting in the middle of
    // a file sends them first, so a demultiplexer knows the programme at once.
    std::vector<std::uint8_t> HeaderPackets() const;

    // --- index ---
    // Earliest key point and newest written time; false (and 0, 0) before anything was written.
    bool GetAvailable(std::int64_t* earliest, std::int64_t* latest) const;
    // The last key point at or before `time` (the first one when `time` lies before it).
    bool FindKeyPoint(std::int64_t time, KeyPoint* point) const;
    // The newest key point.
    bool LatestKeyPoint(KeyPoint* point) const;
    // The time of the data at a buffer offset (from the key points around it).
    std::int64_t TimeAt(std::int64_t offset) const;

    // --- for tests and diagnostics ---
    std::vector<std::string> BackingFiles() const;
    std::size_t KeyPointCount() const;
    std::int64_t BytesWritten() const;

private:
    struct BackingFile {
        std::uint32_t sequence = 0;
        std::string path;
        std::int64_t start = 0;      // buffer offset of its first byte
        std::int64_t size = 0;       // readable bytes
        std::int64_t firstTime = 0;  // time of its first key point
        std::int64_t lastTime = 0;   // newest readable time
        std::vector<KeyPoint> keyPoints;
    };

    CStreamBufferRing(std::string id, std::string folder, const StreamBufferSettings& settings);
    // Writer side: m_writeLock held, m_lock not.
    bool StartFile(std::int64_t time);
    bool FlushPending();
    bool KeepFreeSpace();
    // Ends buffering with `reason` and closes the file being written.
    void EndWriter(const std::string& reason);
    void UnlinkAll(const std::vector<std::string>& paths);
    // m_lock held: the paths of the files taken out of the ring, to be deleted after it.
    std::vector<std::string> PruneLocked();
    std::string TakeOldestLocked();
    void EndLocked(const std::string& reason);
    bool InUseLocked(const BackingFile& file) const;

    const std::string m_id;
    const std::string m_folder;
    const StreamBufferSettings m_settings;

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<BackingFile> m_files;
    std::shared_ptr<IStreamBufferFileOps> m_ops;  // set before use, read under either lock
    std::map<int, std::int64_t> m_readers;
    int m_nextReader = 1;
    bool m_ended = false;
    std::string m_endReason;
    std::map<std::uint16_t, std::vector<std::uint8_t>> m_headers;
    std::atomic<std::int64_t> m_written{0};

    // Writer state (under m_writeLock; published into m_files under m_lock).
    std::mutex m_writeLock;
    FreeSpaceProbe m_freeSpace;
    int m_fd = -1;
    std::uint32_t m_nextSequence = 1;
    std::int64_t m_baseTime = -1;
    std::int64_t m_lastTime = 0;
    std::int64_t m_fileFirstTime = 0;  // first key point's time of the file being written
    std::int64_t m_writtenEnd = 0;     // buffer offset behind the last byte in a file
    std::vector<std::uint8_t> m_pending;
    std::vector<KeyPoint> m_pendingKeyPoints;
    std::int64_t m_bytesSinceSpaceCheck = 0;
};
