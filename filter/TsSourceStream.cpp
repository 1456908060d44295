/*
 * Fills samples either from a regular file or from a device, and copies the device's bytes to a
 * recording on the way. FillBuffer picks the source: playback mode with an open descriptor reads
 * the file, otherwise the device is read and the recorder fed. The control calls change that state
 * under the same mutex, so a switch falls between two fills. Both file setters detach the old
 * recording under the lock, finish it without the lock, then lock again to install the new file.
 * Sample times come from a counter that OnThreadCreate resets and Notify adjusts.
 */
#include "filter/TsSourceStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "base/RegularFile.h"
#include "device/FrontEnd.h"

namespace {
// Reads up to `size` bytes, retrying interrupted and short reads; -1 on a read error.
ssize_t ReadFully(int fd, std::uint8_t* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        ssize_t n = ::read(fd, data + done, size - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        // Zero means end of file: what was read so far is returned, so the last piece of a file
        // may be shorter than asked for.
        if (n == 0) break;
        done += static_cast<std::size_t>(n);
    }
    return static_cast<ssize_t>(done);
}
}  // namespace

CTsSourceStream::CTsSourceStream() = default;

CTsSourceStream::~CTsSourceStream() {
    // Declared outside the locked block, so the writer is destroyed only after m_streamLock is
    // released.
    std::unique_ptr<CRecordingWriter> recording;
    {
        std::lock_guard<std::mutex> lock(m_streamLock);
        recording = CloseFile();
    }
}

// The caller must hold m_streamLock; the mutex is not recursive, so taking it here would deadlock.
std::unique_ptr<CRecordingWriter> CTsSourceStream::CloseFile() {
    if (m_fd >= 0) ::close(m_fd);
    m_fd = -1;
    m_filePath.clear();
    m_fileSize = -1;
    m_readOffset = 0;
    // The move leaves m_recorder null, so the next fill sees no recording.
    return std::move(m_recorder);
}

// ---------------------------------------------------------------------------------------------
// Control

HRESULT CTsSourceStream::SetRecordFile(const char* path) {
    std::unique_ptr<CRecordingWriter> previous;
    {
        std::lock_guard<std::mutex> lock(m_streamLock);
        // Mode 0 comes first: even if the path is null or the new file cannot be made, the
        // following fills read the device.
        m_playbackMode = 0;
        previous = CloseFile();
        // These bytes belonged to the old recording. The hold itself stays in force, so a file
        // begun during a pause starts out held.
        m_heldData.clear();
    }
    // The previous recording's queue is written out without the stream lock, so the samples go
    // on meanwhile; only then may a new file (perhaps of the same name) be made.
    previous.reset();
    if (path == nullptr) return E_FAIL;
    // Samples filled between the two locked parts find no recorder and go into neither recording.
    std::lock_guard<std::mutex> lock(m_streamLock);
    // A named pipe (not waited for), a socket or a folder fails.
    int fd = CreateFileForWriting(path, 0666);
    if (fd < 0) return E_FAIL;
    m_recorder = std::make_unique<CRecordingWriter>(fd, path, m_recordingWrite, m_recordingQueue);
    m_filePath = path;
    return S_OK;
}

HRESULT CTsSourceStream::SetRecordingHeld(bool held) {
    std::lock_guard<std::mutex> lock(m_streamLock);
    // A repeated call must not restart m_heldSince or throw away the bytes already held.
    if (held == m_recordingHeld) return S_OK;
    m_recordingHeld = held;
    if (held) {
        m_heldSince = std::chrono::steady_clock::now();
        m_heldDropped = false;
    } else if (m_recorder && m_playbackMode == 0 && !m_heldData.empty()) {
        // KeepHeld limits the held bytes to 4 MiB, so the cast to 32 bits loses nothing. After a
        // dropped hold the vector is empty and this is passed over.
        AppendToRecording(m_heldData.data(), static_cast<std::uint32_t>(m_heldData.size()),
                          nullptr);
    }
    m_heldData.clear();
    return S_OK;
}

void CTsSourceStream::KeepHeld(const std::uint8_t* data, std::uint32_t count) {
    if (m_heldDropped) return;
    // Age and size are tested only when data arrives. With full samples of 188000 bytes, 22 fit
    // (4136000); the 23rd would make 4324000, above 4194304, and drops the whole hold.
    if (std::chrono::steady_clock::now() - m_heldSince > kShortHold ||
        m_heldData.size() + count > kMaxHeldBytes) {
        m_heldDropped = true;
        // Swapping with a temporary frees the memory at once; clear() would keep the capacity.
        std::vector<std::uint8_t>().swap(m_heldData);
        return;
    }
    m_heldData.insert(m_heldData.end(), data, data + count);
}

void CTsSourceStream::SetRecordingWrite(CRecordingWriter::WriteFunction write,
                                        std::size_t maxQueued) {
    std::lock_guard<std::mutex> lock(m_streamLock);
    m_recordingWrite = std::move(write);
    m_recordingQueue = maxQueued;
}

HRESULT CTsSourceStream::SetPlaybackFile(const char* path) {
    std::unique_ptr<CRecordingWriter> previous;
    {
        std::lock_guard<std::mutex> lock(m_streamLock);
        m_playbackMode = 0;
        previous = CloseFile();
    }
    previous.reset();  // a recording's queue is written first (see SetRecordFile)
    std::lock_guard<std::mutex> lock(m_streamLock);
    if (path == nullptr) return E_FAIL;
    // Only a regular file plays: a pipe, a device or a folder fails as a missing file does.
    int fd = OpenRegularFile(path);
    if (fd < 0) return E_FAIL;
    struct stat st {};
    std::int64_t size = -1;
    if (::fstat(fd, &st) == 0) {
        size = static_cast<std::int64_t>(st.st_size);
        // Whole packets only: a file of 1000 bytes counts as 5 packets, and the last 60 bytes are
        // not in the duration.
        m_duration = size / kPacketSize;
        m_stop = m_duration;
    }
    m_fd = fd;
    m_filePath = path;
    m_fileSize = size;
    m_playbackMode = 1;
    return S_OK;
}

HRESULT CTsSourceStream::SetDevice(IFrontEnd* device) {
    std::lock_guard<std::mutex> lock(m_streamLock);
    // The pointer is not owned. Fills use it under this lock, so once the call returns no fill is
    // still working on the previous device.
    m_pDevice = device;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Streaming

bool CTsSourceStream::AppendToRecording(const std::uint8_t* data, std::uint32_t count,
                                        TsFillNotes* notes) {
    // Append only queues; a write error appears later on the writer's thread, hence the second
    // test.
    if (m_recorder->Append(data, count) && !m_recorder->Failed()) return true;
    return ReportRecordingEnd(notes);
}

bool CTsSourceStream::ReportRecordingEnd(TsFillNotes* notes) {
    std::string text;
    int err = 0;
    // With no failure handed over the notes stay untouched, and an empty recordingEnded keeps the
    // element from posting a warning.
    if (!m_recorder->TakeFailure(&text, &err)) return true;
    // The writer logged the line already; the element is told through the notes. The file
    // closes with the next SetRecordFile (on the control side: the writer may still be
    // writing what was queued before an overflow).
    if (notes) {
        notes->recordingEnded = text;
        notes->recordingErrno = err;
    }
    return false;
}

HRESULT CTsSourceStream::FillBuffer(TsSample* sample, TsFillNotes* notes) {
    if (sample == nullptr) return E_POINTER;
    std::lock_guard<std::mutex> lock(m_streamLock);
    std::uint8_t* data = sample->data;
    const std::int32_t size = sample->size;
    std::int32_t count = 0;
    sample->fileOffset = -1;

    if (m_playbackMode != 0 && m_fd >= 0) {
        // A playback fill takes at most one packet however large the buffer is, so the position
        // moves by one.
        ++m_packetPosition;
        ssize_t n =
            (data != nullptr && size > 0)
                ? ReadFully(m_fd, data, static_cast<std::size_t>(std::min(size, kPacketSize)))
                : 0;
        if (n < 0) {
            if (notes) notes->error = "Cannot read " + m_filePath + ": " + std::strerror(errno);
            sample->length = 0;
            return E_FAIL;
        }
        if (n == 0) {
            sample->length = 0;
            return S_FALSE;
        }
        count = static_cast<std::int32_t>(n);
        sample->fileOffset = m_readOffset;
        // Mirrors the descriptor's own position; ChangeStart moves both together.
        m_readOffset += n;
    } else {
        if (m_pDevice == nullptr || !m_pDevice->IsOpen()) {
            sample->length = 0;
            return S_FALSE;
        }
        count = static_cast<std::int32_t>(m_pDevice->ReadStream(data, size));
        // A negative count becomes 0 and one beyond the buffer becomes its size. The inner max
        // keeps the upper bound from falling below the lower, which std::clamp does not allow.
        count = std::clamp(count, 0, std::max(size, 0));
        // Tested before the count, so a failed write is reported even by a fill that got no data.
        if (m_recorder && m_recorder->Failed()) {
            ReportRecordingEnd(notes);
        } else if (m_recorder && count != 0) {
            if (m_recordingHeld)
                KeepHeld(data, static_cast<std::uint32_t>(count));
            else
                AppendToRecording(data, static_cast<std::uint32_t>(count), notes);
        }
    }

    sample->length = count;
    sample->start = m_sampleTime;
    // Milliseconds to 100-ns units: the default 10000 ms adds 100000000, ten seconds. An empty
    // live sample advances the time too.
    m_sampleTime += static_cast<std::int64_t>(m_sampleDurationMs) * 10000;
    sample->stop = m_sampleTime;
    sample->syncPoint = true;
    return S_OK;
}

HRESULT CTsSourceStream::OnThreadCreate() {
    std::lock_guard<std::mutex> lock(m_streamLock);
    m_sampleTime = 0;
    // Undoes what Notify made of the duration in an earlier run.
    m_sampleDurationMs = m_defaultSampleDurationMs;
    m_packetPosition = 0;
    if (m_pDevice != nullptr) {
        m_pDevice->StopStream();
        m_pDevice->FlushStream();
        m_pDevice->StartStream();
    }
    return S_OK;
}

HRESULT CTsSourceStream::ChangeStart(std::int64_t startPackets, bool workerRunning) {
    std::lock_guard<std::mutex> lock(m_streamLock);
    m_start = startPackets;
    if (!workerRunning) return S_OK;
    // Only a playback file is moved: a recording file is written at its end whatever happens.
    if (m_fd >= 0 && m_playbackMode != 0) {
        m_packetPosition = startPackets;
        const off_t offset = static_cast<off_t>(startPackets) * kPacketSize;
        // The offset is stored only if the seek landed there, so it keeps matching the descriptor.
        // Packet 1000 gives byte 188000.
        if (::lseek(m_fd, offset, SEEK_SET) == offset) m_readOffset = offset;
    }
    return S_OK;
}

HRESULT CTsSourceStream::Notify(std::int32_t proportion, std::int64_t lateness) {
    std::lock_guard<std::mutex> lock(m_streamLock);
    if (proportion <= 0) {
        m_sampleDurationMs = 1000;
    } else {
        // Less wanted data means longer samples: 400 ms at proportion 500 becomes 800, at 2000 it
        // becomes 200. The default 10000 ms at proportion 1000 is cut to 1000 by the clamp.
        std::int64_t ms = static_cast<std::int64_t>(m_sampleDurationMs) * 1000 / proportion;
        m_sampleDurationMs = static_cast<std::int32_t>(std::clamp<std::int64_t>(ms, 10, 1000));
    }
    // Lateness pushes the next start forward, leaving a gap in the times; an early report
    // (negative) changes nothing.
    if (lateness > 0) m_sampleTime += lateness;
    return S_OK;
}

std::int32_t CTsSourceStream::ProportionFromQos(double qosProportion) {
    if (!(qosProportion > 0.0)) return 0;  // also NaN
    const double wanted = 1000.0 / qosProportion;
    // Converting a double beyond the int range is undefined, so the limit is applied before the
    // cast. Otherwise the value is rounded: 1.5 gives 666.67 and so 667.
    if (wanted >= 2147483647.0) return 2147483647;
    return static_cast<std::int32_t>(wanted + 0.5);
}

HRESULT CTsSourceStream::GetAvailable(std::int64_t* earliest, std::int64_t* latest) {
    std::lock_guard<std::mutex> lock(m_streamLock);
    if (earliest) *earliest = 0;
    if (latest) *latest = m_duration;
    return S_OK;
}

HRESULT CTsSourceStream::GetPositions(std::int64_t* current, std::int64_t* stop) {
    std::lock_guard<std::mutex> lock(m_streamLock);
    if (current) *current = m_packetPosition;
    if (stop) *stop = m_stop;
    return S_OK;
}

std::int64_t CTsSourceStream::Duration() {
    std::lock_guard<std::mutex> lock(m_streamLock);
    return m_duration;
}

// ---------------------------------------------------------------------------------------------
// Media type and buffers

HRESULT CTsSourceStream::GetMediaType(int position, GstCaps** caps) {
    if (position < 0) return E_INVALIDARG;
    // This answer differs from S_OK and so ends the loop of a caller that counts positions
    // upwards.
    if (position > 0) return VFW_S_NO_MORE_ITEMS;
    if (caps == nullptr) return E_POINTER;
    *caps = gst_caps_new_simple("video/mpegts", "systemstream", G_TYPE_BOOLEAN, TRUE, "packetsize",
                                G_TYPE_INT, kPacketSize, nullptr);
    return S_OK;
}

HRESULT CTsSourceStream::CheckMediaType(const GstCaps* caps) {
    if (caps == nullptr || gst_caps_get_size(caps) == 0) return S_FALSE;
    for (guint i = 0; i < gst_caps_get_size(caps); ++i) {
        const GstStructure* s = gst_caps_get_structure(caps, i);
        // One foreign structure refuses the whole set. Only the name is compared, not the packet
        // size or the systemstream field.
        if (!gst_structure_has_name(s, "video/mpegts")) return S_FALSE;
    }
    return S_OK;
}

HRESULT CTsSourceStream::DecideBufferSize(bool allocatorAccepted, std::uint32_t grantedSize) {
    if (!allocatorAccepted) return E_FAIL;
    if (grantedSize < static_cast<std::uint32_t>(kBufferSize)) return E_FAIL;
    return S_OK;
}

bool CTsSourceStream::IsPlayback() {
    std::lock_guard<std::mutex> lock(m_streamLock);
    return m_playbackMode != 0;
}

bool CTsSourceStream::IsRecording() {
    std::lock_guard<std::mutex> lock(m_streamLock);
    // A held recording still counts as recording; a failed one does not, although its writer stays
    // until the next file is set.
    return m_playbackMode == 0 && m_recorder && !m_recorder->Failed();
}

bool CTsSourceStream::IsLiveMode() {
    // Takes no lock itself, because IsPlayback locks the same non-recursive mutex.
    return !IsPlayback();
}

std::int64_t CTsSourceStream::PlaybackFileSize() {
    std::lock_guard<std::mutex> lock(m_streamLock);
    return m_playbackMode != 0 ? m_fileSize : -1;
}

std::int32_t CTsSourceStream::SampleDurationMs() {
    std::lock_guard<std::mutex> lock(m_streamLock);
    return m_sampleDurationMs;
}
