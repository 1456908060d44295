#pragma once
// CScanCommand: the settings page's two scans as session commands: one channel ("&Scan") and
// both bands ("&Auto Scan"). It holds what a scan needs besides the window (the device, the
// channel store it merges into, the table parser, the tuning seam) and runs the scan
// procedures with the session's scanning flag and teardown and the window's view.
//
// Threads: user-interface thread; the scan thread and the tuning runner use the device.
#include <functional>
#include <memory>
#include <optional>

#include "channels/ScanProcedures.h"

class CChannelStore;
class CSiParser;
class IFrontEnd;
class IScanView;
class ISessionCommands;

class CScanCommand {
public:
    // Runs the one-channel scan's tuning attempts and answers what they answered, keeping
    // `view` painting while they run elsewhere (null: in the call).
    using TuningRunner =
        std::function<bool(const std::function<bool()>& attempts, IScanView& view)>;

    // `session` gives the scanning flag and the teardown before the scan.
    CScanCommand(ISessionCommands& session, IFrontEnd* device);
    ~CScanCommand();
    CScanCommand(const CScanCommand&) = delete;
    CScanCommand& operator=(const CScanCommand&) = delete;

    void SetStore(CChannelStore* store) { m_store = store; }
    void SetTuningRunner(TuningRunner runner) { m_runner = std::move(runner); }
    // Tuning used by the scans instead of the device's Tune (tests).
    void SetTuneFunction(CChannelScan::TuneFunction tune) { m_tune = std::move(tune); }

    // Without a device or a channel store the scans do nothing.
    bool CanRun() const { return m_device != nullptr && m_store != nullptr; }
    // The one-channel (bandScan false) or band scan; nullopt when it cannot run.
    std::optional<ScanOutcome> Run(bool bandScan, const ScanSettings& settings, IScanView& view);
    // Asks the scan under way (if any) to stop; it ends within one tuning's pauses.
    void Stop();
    bool Running() const { return m_running != nullptr; }

private:
    ISessionCommands& m_session;
    IFrontEnd* m_device;
    CChannelStore* m_store = nullptr;
    std::unique_ptr<CSiParser> m_parser;
    TuningRunner m_runner;
    CChannelScan::TuneFunction m_tune;
    CChannelScan* m_running = nullptr;
};
