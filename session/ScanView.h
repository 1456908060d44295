#pragma once
// IScanView: what the session's scan commands need of the window that asked for a scan: the
// busy state, the tuning shown, the progress view, the refreshed list and the string table.
//
// Threads: user-interface thread only.
#include <cstdint>
#include <functional>
#include <string>

class CChannelScan;

class IScanView {
public:
    virtual ~IScanView() = default;
    // A scan command is busy / done (the wait cursor).
    virtual void Busy(bool on) = 0;
    // One-channel scan: the plan frequency and the channel about to be tuned.
    virtual void ShowTuning(std::int32_t frequencyKHz, int channel) = 0;
    // Shows the scan's progress until the user is done with it: Start()s the scan once ready
    // for its reports and returns when the user ends the view (the scan thread may still run).
    virtual void RunProgress(CChannelScan& scan) = 0;
    // The channel list was rebuilt and saved.
    virtual void ListChanged() = 0;
    // String table lookup (251 "No Signal", 261 the completed text).
    virtual std::string Text(int id) = 0;
    // Keeps the windows painting, user input held back until after it, while `running`
    // answers true: the one-channel scan's tuning runs meanwhile on the session's worker.
    virtual void WaitWhile(const std::function<bool()>& running) = 0;
};
