#pragma once
// CTsSourceStream: the "TS" output of the transport-stream source. Holds what the streaming
// thread works on (device, recording or playback file, packet position, sample times) and does
// the filling; the GStreamer element (VornMpeg2Src) drives it from its push-source callbacks.
//
// Locks: m_streamLock guards every member below. A fill holds it for the whole device read,
// which takes the device's own lock inside, so the order is always m_streamLock, then the
// device lock. Nothing here calls back into the element while holding it. A recording's file
// is written on its writer's thread; ending a recording waits for what it has queued without
// holding m_streamLock, so the fills go on meanwhile.
#include <gst/gst.h>

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/HResult.h"
#include "filter/RecordingWriter.h"

class IFrontEnd;

// What a fill has to tell besides the sample itself.
struct TsFillNotes {
    std::string recordingEnded;  // set when a recording write failed and the recording ended
    int recordingErrno = 0;
    std::string error;  // set when the playback file could not be read
};

// One sample handed to FillBuffer: `data` has room for `size` bytes.
struct TsSample {
    std::uint8_t* data = nullptr;
    std::int32_t size = 0;
    std::int32_t length = 0;  // bytes filled
    std::int64_t start = 0;   // 100-ns units
    std::int64_t stop = 0;    // 100-ns units
    bool syncPoint = false;
    std::int64_t fileOffset = -1;  // playback: byte offset of the data in the file
};

class CTsSourceStream {
public:
    static constexpr std::int32_t kPacketSize = 188;
    static constexpr std::int32_t kBufferSize = 188000;  // 1000 packets
    static constexpr std::int32_t kDefaultSampleDurationMs = 10000;

    CTsSourceStream();
    ~CTsSourceStream();
    CTsSourceStream(const CTsSourceStream&) = delete;
    CTsSourceStream& operator=(const CTsSourceStream&) = delete;

    // Control (see ITsSourceControl).
    HRESULT SetRecordFile(const char* path);
    // Held, the recording keeps what is read aside instead of writing it; released within
    // kShortHold (the pause around a seek), that is written after all and nothing is lost.
    // Once a hold lasts longer, everything read during it is dropped: the recording takes in
    // nothing of the pause.
    HRESULT SetRecordingHeld(bool held);
    static constexpr std::chrono::milliseconds kShortHold{1000};
    static constexpr std::size_t kMaxHeldBytes = 4 * 1024 * 1024;
    // The write the next recordings use (null: write(2)) and their queue's bound; tests slow
    // the disk down with it.
    void SetRecordingWrite(CRecordingWriter::WriteFunction write,
                           std::size_t maxQueued = CRecordingWriter::kMaxQueuedBytes);
    HRESULT SetPlaybackFile(const char* path);
    HRESULT SetDevice(IFrontEnd* device);

    // Fills one sample. S_OK: deliver it; S_FALSE: end of stream; E_POINTER: no sample;
    // E_FAIL: the playback file could not be read (notes->error says why). When a write to
    // the recording file fails, the recording ends and the notes say why (the sample itself
    // is still delivered).
    HRESULT FillBuffer(TsSample* sample, TsFillNotes* notes = nullptr);

    // Streaming start: reset the times and the position, restart the device stream.
    HRESULT OnThreadCreate();

    // The seeking base's start change, in packets. `workerRunning` false: only stored.
    HRESULT ChangeStart(std::int64_t startPackets, bool workerRunning);

    // Quality notification: proportion 1000 = on time, below 1000 = downstream wants less data
    // (it falls behind), above = more; lateness in 100-ns units.
    HRESULT Notify(std::int32_t proportion, std::int64_t lateness);
    // The proportion of a GStreamer QoS event in the terms of Notify. GStreamer counts the other
    // way round (above 1.0: downstream falls behind), so 2.0 becomes 500 and 0.5 becomes 2000;
    // 0 or less gives 0, and the result stays within 0..INT32_MAX.
    static std::int32_t ProportionFromQos(double qosProportion);

    HRESULT GetAvailable(std::int64_t* earliest, std::int64_t* latest);
    HRESULT GetPositions(std::int64_t* current, std::int64_t* stop);
    std::int64_t Duration();

    // Media types: position 0 is the only one.
    static HRESULT GetMediaType(int position, GstCaps** caps);
    // S_OK when the media type is an MPEG-2 transport stream; S_FALSE otherwise.
    static HRESULT CheckMediaType(const GstCaps* caps);
    // The buffer sizing answer for what the allocator granted.
    static HRESULT DecideBufferSize(bool allocatorAccepted, std::uint32_t grantedSize);

    bool IsPlayback();
    bool IsRecording();
    bool IsLiveMode();
    // Playback file size in bytes; -1 when unknown or not in playback.
    std::int64_t PlaybackFileSize();
    std::int32_t SampleDurationMs();

private:
    // Closes the playback file and hands over the recording's writer, which the caller ends
    // (writing what it has queued) after releasing m_streamLock.
    std::unique_ptr<CRecordingWriter> CloseFile();
    // Keeps or drops what was read while the recording is held (see SetRecordingHeld).
    void KeepHeld(const std::uint8_t* data, std::uint32_t count);
    // Queues `count` bytes for the recording file's writer. When the recording ended by itself
    // (a write error, or a queue the disk did not keep up with), says why.
    bool AppendToRecording(const std::uint8_t* data, std::uint32_t count, TsFillNotes* notes);
    // Ends the recording after a failure the writer reported, telling `notes`.
    bool ReportRecordingEnd(TsFillNotes* notes);

    std::mutex m_streamLock;
    std::int32_t m_sampleDurationMs = kDefaultSampleDurationMs;
    std::int32_t m_defaultSampleDurationMs = kDefaultSampleDurationMs;
    std::int64_t m_sampleTime = 0;
    IFrontEnd* m_pDevice = nullptr;
    int m_fd = -1;                                 // playback file
    std::unique_ptr<CRecordingWriter> m_recorder;  // recording file (live)
    CRecordingWriter::WriteFunction m_recordingWrite;
    std::size_t m_recordingQueue = CRecordingWriter::kMaxQueuedBytes;
    std::string m_filePath;
    std::int64_t m_fileSize = -1;  // playback file size
    bool m_recordingHeld = false;  // a paused picture: the recording takes in nothing
    bool m_heldDropped = false;    // the hold outlasted kShortHold
    std::chrono::steady_clock::time_point m_heldSince;
    std::vector<std::uint8_t> m_heldData;  // read while held, for a short hold
    std::int64_t m_readOffset = 0;         // playback: byte offset of the next read
    int m_playbackMode = 0;
    std::int64_t m_packetPosition = 0;
    // Seeking base: in packets.
    std::int64_t m_duration = 10000;
    std::int64_t m_stop = 10000;
    std::int64_t m_start = 0;
};
