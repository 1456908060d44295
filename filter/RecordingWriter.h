#pragma once
// CRecordingWriter: writes a recording file on a thread of its own, so that a slow disk never
// holds the streaming thread that also feeds the picture. The streaming thread queues copies of
// what it read (Append); the writer thread writes them in order.
//
// The queue is bounded (kMaxQueuedBytes). A recording whose queue would overflow ends there:
// what was queued before is still written, nothing after it is taken, so the file is the
// unbroken start of what was delivered. A write error ends it too: the file is cut back to its
// last whole packet. Either way the writer logs one line and keeps the reason for the stream
// (TakeFailure), which tells the element.
//
// Threads: Append, Failed, TakeFailure and Finish from the streaming or the control side (the
// caller serialises them); the writer thread only writes.
#include <sys/types.h>

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class CRecordingWriter {
public:
    // As write(2); replaced by tests to slow the disk down.
    using WriteFunction = std::function<ssize_t(int fd, const std::uint8_t* data, std::size_t)>;
    // About 8 s of the richest DVB-T multiplex (31.67 Mbit/s).
    static constexpr std::size_t kMaxQueuedBytes = 32 * 1024 * 1024;

    // Takes over `fd` (open for writing) and starts the thread.
    CRecordingWriter(int fd, std::string path, WriteFunction write = {},
                     std::size_t maxQueued = kMaxQueuedBytes);
    // Finish.
    ~CRecordingWriter();
    CRecordingWriter(const CRecordingWriter&) = delete;
    CRecordingWriter& operator=(const CRecordingWriter&) = delete;

    // Queues a copy of `count` bytes. False once the recording has ended (a write error, or
    // this call found the queue full: it then ends the recording).
    bool Append(const std::uint8_t* data, std::size_t count);
    // Writes everything queued, ends the thread and closes the file.
    void Finish();
    // The recording ended by itself.
    bool Failed() const;
    // Once, after it ended by itself: the log line and errno of the reason (false otherwise).
    bool TakeFailure(std::string* text, int* err);
    // Bytes in the file so far.
    std::int64_t BytesWritten() const;

private:
    void Run();
    // Under m_lock: ends the recording with the log line `text`.
    void FailLocked(const std::string& text, int err);

    const std::string m_path;
    const WriteFunction m_write;
    const std::size_t m_maxQueued;
    int m_fd;

    mutable std::mutex m_lock;
    std::condition_variable m_changed;
    std::deque<std::vector<std::uint8_t>> m_queue;
    std::size_t m_queued = 0;
    bool m_finishing = false;
    bool m_failed = false;
    bool m_reported = false;
    std::string m_failure;
    int m_errno = 0;
    std::int64_t m_written = 0;
    std::thread m_thread;
};
