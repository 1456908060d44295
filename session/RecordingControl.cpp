/*
 * Starts a recording through the recorder and then judges it tick by tick. Start marks it as
 * running whatever the recorder answers, and OnTick finds out whether the source writes, whether
 * the drive has room and whether the stop time has come. An end found by a tick goes through the
 * same Stop as the command, after Fail when something went wrong.
 */
#include "session/RecordingControl.h"

#include "base/LogFile.h"

CRecordingControl::CRecordingControl(IRecorder& recorder) : m_recorder(recorder) {
    SetClock({});
}

void CRecordingControl::SetClock(Clock clock) {
    m_clock = clock ? std::move(clock) : Clock([] { return std::chrono::system_clock::now(); });
}

HRESULT CRecordingControl::Start(std::optional<int> autoStopSeconds) {
    if (!m_recorder.IsGraphActive() || m_recorder.IsPlayback() || m_recording) return E_FAIL;
    const HRESULT hr = m_recorder.StartRecording();
    m_written = m_recorder.IsRecording();
    m_autoStop = autoStopSeconds.has_value();
    // With 1800 the stop time lies half an hour ahead. With 0 the old one stays, and if it has
    // already passed, the first tick that finds writing and space in order ends the recording.
    if (m_autoStop && *autoStopSeconds != 0)
        m_stopTime = m_clock() + std::chrono::seconds(*autoStopSeconds);
    m_path = m_recorder.RecordingPath();
    m_recording = true;
    if (m_listener) m_listener->OnRecordingStarted(m_path);
    return hr;
}

void CRecordingControl::Stop(RecordingEnd reason) {
    if (!m_recording) return;
    // Cleared before the graph and listener calls, so a Stop made from within them returns at
    // once.
    m_recording = false;
    // The graphs may have gone under the recording (torn down elsewhere): nothing is written
    // any more, and nothing is left to run.
    if (m_recorder.IsGraphActive()) {
        m_recorder.StopGraph();
        m_recorder.RunGraph();
    }
    if (m_listener) m_listener->OnRecordingEnded(reason);
}

// The order of the checks sets the reason: lost writing comes before low space, and both before an
// automatic stop due on the same tick.
void CRecordingControl::OnTick() {
    if (!m_recording) return;
    if (!m_recorder.IsRecording()) {
        // The source stopped writing (a write error) or never started (the file could not be
        // opened); the graph side has logged a write error and a path that cannot be formed.
        if (m_written)
            LogPrintf("Recording ended: %s is no longer written\n", m_path.c_str());
        else if (!m_path.empty())
            LogPrintf("Recording not started: %s cannot be written\n", m_path.c_str());
        const std::int64_t freeSpace = m_recorder.RefreshFreeSpace();
        RecordingProblem problem = RecordingProblem::NotStarted;
        // Free space of 999 is reported as DiskFull, while 1000 or an unmeasurable -1 gives
        // WriteError.
        if (m_written)
            problem = freeSpace >= 0 && freeSpace < kDiskFullBelow ? RecordingProblem::DiskFull
                                                                   : RecordingProblem::WriteError;
        Fail(problem, freeSpace);
        Stop(RecordingEnd::NotWritten);
        return;
    }
    // The source may begin writing only after Start returned; from here on a halt counts as a
    // write error, not as a failed start.
    m_written = true;
    const std::int64_t freeSpace = m_recorder.RefreshFreeSpace();
    // An unmeasurable drive (-1) also lands here. 999 becomes DiskFull, 1000 to 524287
    // BelowReserve, and 524288 lets the recording go on.
    if (freeSpace < kFreeSpaceReserve) {
        LogPrintf("Recording stopped: free space %lld in %s\n", static_cast<long long>(freeSpace),
                  m_recorder.RecordingFolder().c_str());
        RecordingProblem problem = RecordingProblem::BelowReserve;
        if (freeSpace < 0)
            problem = RecordingProblem::SpaceUnknown;
        else if (freeSpace < kDiskFullBelow)
            problem = RecordingProblem::DiskFull;  // the drive filled before the check
        Fail(problem, freeSpace);
        Stop(RecordingEnd::FreeSpace);
        return;
    }
    if (!m_autoStop) return;
    // An automatic stop without any stop time counts as due.
    if (!m_stopTime || m_clock() >= *m_stopTime) {
        LogPrintf("Recording stopped: automatic stop\n");
        Stop(RecordingEnd::AutoStop);
        return;
    }
    if (m_listener) m_listener->OnRecordingCountDown();
}

void CRecordingControl::Fail(RecordingProblem problem, std::int64_t freeSpace) {
    if (!m_listener) return;
    RecordingFailure failure;
    failure.problem = problem;
    failure.folder = m_recorder.RecordingFolder();
    failure.path = m_path;
    failure.freeSpace = freeSpace;
    failure.reserve = kFreeSpaceReserve;
    m_listener->OnRecordingFailed(failure);
}
