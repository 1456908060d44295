/*
 * Passes bytes from the caller to a file descriptor through a queue that one mutex guards and one
 * writer thread empties. Append adds chunks, Run writes them with the mutex released, and a
 * condition variable wakes Run for new data, a failure or the finish request. The error number of
 * a failure steers the queue: ENOBUFS lets it drain, another value discards it. Finish comes last,
 * since it joins the thread and closes the descriptor.
 */
#include "filter/RecordingWriter.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "base/LogFile.h"

namespace {
constexpr std::int64_t kPacketSize = 188;
}  // namespace

CRecordingWriter::CRecordingWriter(int fd, std::string path, WriteFunction write,
                                   std::size_t maxQueued)
    : m_path(std::move(path)),
      m_write(write ? std::move(write)
                    : WriteFunction([](int f, const std::uint8_t* d, std::size_t n) {
                          return ::write(f, d, n);
                      })),
      m_maxQueued(maxQueued),
      m_fd(fd) {
    // Started in the body, once the other members are set up, because Run uses the mutex, queue
    // and flags at once.
    m_thread = std::thread([this] { Run(); });
}

CRecordingWriter::~CRecordingWriter() {
    Finish();
}

bool CRecordingWriter::Append(const std::uint8_t* data, std::size_t count) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_failed || m_finishing) return false;
    if (count == 0) return true;
    // m_queued still counts the chunk Run is writing. With a limit of 1000 and 900 waiting, 100
    // more bytes fit and 101 end the recording.
    if (m_queued + count > m_maxQueued) {
        // The disk does not keep up: end here rather than leave a gap in the file.
        FailLocked("Recording to " + m_path + " ended: the disk did not keep up (" +
                       std::to_string(m_queued) + " bytes waiting) after " +
                       std::to_string(m_written) + " bytes\n",
                   ENOBUFS);
        return false;
    }
    m_queue.emplace_back(data, data + count);
    m_queued += count;
    m_changed.notify_all();
    return true;
}

void CRecordingWriter::FailLocked(const std::string& text, int err) {
    m_failed = true;
    m_failure = text;
    m_errno = err;
    LogPrintf("%s", text.c_str());
    m_changed.notify_all();
}

void CRecordingWriter::Run() {
    std::unique_lock<std::mutex> lock(m_lock);
    for (;;) {
        m_changed.wait(lock, [&] { return !m_queue.empty() || m_finishing || m_failed; });
        // After an overflow the queue before it is still written; after a write error not.
        if (m_queue.empty() || (m_failed && m_errno != ENOBUFS)) {
            if (m_finishing || m_failed) break;
            continue;
        }
        std::vector<std::uint8_t> chunk = std::move(m_queue.front());
        m_queue.pop_front();
        // Released for the write, so a slow disk cannot make Append wait for the lock.
        lock.unlock();
        std::size_t done = 0;
        int err = 0;
        while (done < chunk.size()) {
            const ssize_t n = m_write(m_fd, chunk.data() + done, chunk.size() - done);
            if (n < 0) {
                if (errno == EINTR) continue;
                err = errno;
                break;
            }
            // Zero progress without an error could repeat forever, so it counts as a full disk.
            if (n == 0) {
                err = ENOSPC;
                break;
            }
            done += static_cast<std::size_t>(n);
        }
        lock.lock();
        m_queued -= chunk.size();
        m_written += static_cast<std::int64_t>(done);
        // Short only after a failed write. With 1000 bytes written, 1000 % 188 is 60, so the file
        // is cut to 940; if ftruncate fails, m_written stays 1000.
        if (done < chunk.size()) {
            // Keep the file playable: cut it back to its last whole packet.
            const std::int64_t whole = m_written - m_written % kPacketSize;
            if (whole != m_written && ::ftruncate(m_fd, static_cast<off_t>(whole)) == 0)
                m_written = whole;
            // After an overflow the first failure text stays and only the error number changes,
            // which also stops the queue from draining.
            if (!m_failed || m_errno == ENOBUFS) {
                const bool earlier = m_failed;
                const std::string text = "Recording to " + m_path +
                                         " ended: " + std::strerror(err) + " after " +
                                         std::to_string(m_written) + " bytes\n";
                if (!earlier) FailLocked(text, err);
                m_errno = err;  // nothing more is written
            }
            m_queue.clear();
            m_queued = 0;
            break;
        }
    }
    m_queue.clear();
    m_queued = 0;
}

void CRecordingWriter::Finish() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_finishing = true;
        m_changed.notify_all();
    }
    // Joined without the lock, which Run needs to drain the queue, and before the close, so no
    // write meets a closed descriptor. A later call finds nothing to join and m_fd at -1.
    if (m_thread.joinable()) m_thread.join();
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
}

bool CRecordingWriter::Failed() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_failed;
}

bool CRecordingWriter::TakeFailure(std::string* text, int* err) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (!m_failed || m_reported) return false;
    m_reported = true;
    if (text) *text = m_failure;
    if (err) *err = m_errno;
    return true;
}

std::int64_t CRecordingWriter::BytesWritten() const {
    std::lock_guard<std::mutex> lock(m_lock);
    return m_written;
}
