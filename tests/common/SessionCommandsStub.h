/*
 * Implements the session command interface with fixed answers, so a page test overrides only what
 * its page calls. Commands without a result do nothing, and those with one report failure: -1,
 * E_FAIL or no value. The options are the only state, shared by reference with the caller.
 */
#pragma once
// A session command surface that does nothing and knows no graph: tests of a page override the
// commands the page uses and record them.
#include "session/SessionCommands.h"

namespace vorn_test {

class CSessionCommandsStub : public ISessionCommands {
public:
    bool IsGraphActive() const override { return false; }
    bool IsPlayback() const override { return false; }
    bool IsTimeShifting() const override { return false; }
    bool IsRecording() const override { return false; }
    int SwitchToRow(int) override { return -1; }
    int Next() override { return -1; }
    int Previous() override { return -1; }
    void ShowList(int) override {}
    int SelectAudioTrack(int) override { return -1; }
    int SwitchAgain() override { return -1; }
    void RunGraphs() override {}
    void PauseGraphs() override {}
    void StopGraphs() override {}
    void SeekToStart() override {}
    void SeekToEnd() override {}
    void SeekToPercent(int) override {}
    // Leaves both outputs unwritten, so a caller must check the result before using them.
    HRESULT GetPositionPercent(std::int64_t*, std::int64_t*) override { return E_FAIL; }
    HRESULT StartRecording(std::optional<int>) override { return E_FAIL; }
    void StopRecording() override {}
    void TearDownGraphs() override {}
    HRESULT BuildPlaybackGraph(const std::string&) override { return E_FAIL; }
    std::string RecordingFolder() const override { return {}; }
    // The folder is dropped: RecordingFolder() stays empty afterwards unless a test overrides
    // both.
    void SetRecordingFolder(const std::string&) override {}
    void PrepareStreamBuffer() override {}
    void SetScanning(bool) override {}
    bool CanScan() const override { return false; }
    // No value means that no scan ran, as distinct from any ScanOutcome; the view is not called.
    std::optional<ScanOutcome> Scan(bool, const ScanSettings&, IScanView&) override {
        return std::nullopt;
    }
    void StopScan() override {}
    void RequestVolume(const VolumeRequest&) override {}
    double VolumeLevel() const override { return -1.0; }
    // The one yes-or-no query answered with true.
    bool TimeShiftingPossible() const override { return true; }
    // Changes made through the reference last as long as the stub, and a test can read them in
    // m_stubOptions.
    SessionOptions& Options() override { return m_stubOptions; }
    void RequestEventInfo() override {}
    void RequestTimeOffset() override {}
    SessionOptions m_stubOptions;
    void SetTimeShifting(bool) override {}
};

}  // namespace vorn_test
