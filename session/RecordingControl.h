#pragma once
// CRecordingControl: the recording of the channel being watched. Idle or recording; a
// recording ends by the stop command, with the channel switch, when the source stopped writing
// (a write error, or a file that could not be opened), when the recording folder's drive runs
// below the free-space reserve, and at the automatic stop time. The checks run once a second
// (OnTick, driven from the session) whether or not any page shows the recording.
//
// The graph side comes through IRecorder, the time through a replaceable clock, so an
// automatic stop half an hour ahead is tested in seconds. What happens is told to an
// IRecordingListener.
//
// Threads: user-interface thread only.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/HResult.h"
#include "session/RecordingFailure.h"

// What a recording needs of the graphs.
class IRecorder {
public:
    virtual ~IRecorder() = default;
    virtual bool IsGraphActive() const = 0;
    virtual bool IsPlayback() const = 0;
    // Starts writing the channel being watched to the recording folder and runs the graphs.
    virtual HRESULT StartRecording() = 0;
    // The source is writing the recording (false as soon as it stopped by itself).
    virtual bool IsRecording() const = 0;
    // The full path of the running (or last) recording; empty when none could be formed.
    virtual std::string RecordingPath() const = 0;
    // Ends the writing and stops the rendering graph (the picture stands).
    virtual void StopGraph() = 0;
    // Clears a user pause and runs the graphs.
    virtual void RunGraph() = 0;
    // Measures the recording folder's drive again (free-space units; -1: cannot be measured).
    virtual std::int64_t RefreshFreeSpace() = 0;
    virtual std::string RecordingFolder() const = 0;
};

// Why a recording ended.
enum class RecordingEnd {
    Stopped,        // the stop command
    ChannelSwitch,  // the channel it recorded was left
    NotWritten,     // the source stopped writing, or never started
    FreeSpace,      // the drive went below the reserve or cannot be measured
    AutoStop,       // the automatic stop time came
};

class IRecordingListener {
public:
    virtual ~IRecordingListener() = default;
    // A recording started into `path` (empty when no path could be formed: the first check
    // then ends it).
    virtual void OnRecordingStarted(const std::string& path) { (void)path; }
    virtual void OnRecordingEnded(RecordingEnd reason) { (void)reason; }
    // A check found the recording going on towards its automatic stop, one second later.
    virtual void OnRecordingCountDown() {}
    // A recording could not start or stopped by itself (not the stop command, the switch or
    // the automatic stop); comes just before its OnRecordingEnded.
    virtual void OnRecordingFailed(const RecordingFailure& failure) { (void)failure; }
};

class CRecordingControl {
public:
    using Clock = std::function<std::chrono::system_clock::time_point()>;
    static constexpr int kCheckPeriodMs = 1000;
    // The recording drive must keep this much free (free-space units); below it, or when the
    // drive cannot be measured, a recording ends at the next check.
    static constexpr std::int64_t kFreeSpaceReserve = 524288;

    explicit CRecordingControl(IRecorder& recorder);
    CRecordingControl(const CRecordingControl&) = delete;
    CRecordingControl& operator=(const CRecordingControl&) = delete;

    // Null: nobody is told.
    void SetListener(IRecordingListener* listener) { m_listener = listener; }
    // The time the automatic stop works with (empty: the system's).
    void SetClock(Clock clock);

    // Starts a recording of the live picture. `autoStopSeconds`: the automatic stop, that many
    // seconds from now; 0 keeps the previous stop time (none before the first: the first check
    // then ends the recording). Nothing happens without a graph, in playback or while a
    // recording runs (E_FAIL). Otherwise the recording runs until a check ends it, also when
    // the source could not start writing; the source's result is returned.
    HRESULT Start(std::optional<int> autoStopSeconds = std::nullopt);
    // Ends a running recording: the writing stops and the picture runs on. With the graphs
    // gone the recording is simply over.
    void Stop(RecordingEnd reason = RecordingEnd::Stopped);
    // One check (every kCheckPeriodMs while recording).
    void OnTick();

    bool IsRecording() const { return m_recording; }
    bool AutoStop() const { return m_autoStop; }
    std::optional<std::chrono::system_clock::time_point> StopTime() const { return m_stopTime; }
    const std::string& Path() const { return m_path; }

private:
    void Fail(RecordingProblem problem, std::int64_t freeSpace);

    IRecorder& m_recorder;
    IRecordingListener* m_listener = nullptr;
    Clock m_clock;
    bool m_recording = false;
    bool m_autoStop = false;
    bool m_written = false;  // the source has been seen writing the recording
    // Kept from one recording to the next: a duration of 0 reuses it.
    std::optional<std::chrono::system_clock::time_point> m_stopTime;
    std::string m_path;
};
