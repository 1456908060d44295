#pragma once
// The two scan commands: one channel, and both bands. They run on the thread that asks for them
// (the user-interface thread in the viewer); whatever shows their progress and results reaches
// them through ScanHooks, so they run (and are tested) on their own.
#include <cstdint>
#include <functional>
#include <string>

#include "channels/ChannelScan.h"

class CChannelStore;
class IFrontEnd;
class CSiParser;

struct ScanSettings {
    int bandwidthMHz = 8;     // 8, 7 or 6; any other value scans at 8 MHz
    std::string channelText;  // the channel of a one-channel scan, as typed: a signed number
    bool offset = false;      // also try the offset frequencies around each plan frequency
};

struct ScanHooks {
    std::function<void(bool on)> setScanning;  // the application's scanning flag
    std::function<void(bool on)> busy;         // a command is busy / done
    std::function<void()> tearDownGraphs;      // CGraphManager::TearDown
    // One-channel scan: the plan frequency and the channel about to be tuned.
    std::function<void(std::int32_t frequencyKHz, int channel)> showTuning;
    // Shows the scan's progress until the user is done with it; it must Start() the scan and
    // return when the user ends the view (the thread may still run). Null: the scan is started
    // and waited for.
    std::function<void(CChannelScan& scan)> runProgress;
    std::function<void()> listChanged;  // the channel list was rebuilt and saved
    // String table lookup (251 "No Signal"); null: the English texts.
    std::function<std::string(int id)> text;
    // Tuning seam for tests; null: the device's Tune.
    CChannelScan::TuneFunction tune;
    // Runs the one-channel scan's tuning attempts (with the module's pauses) and answers what
    // they answered, e.g. on another thread while the windows keep painting; null: in the call.
    std::function<bool(const std::function<bool()>& attempts)> runTuning;
    // Tuning seam by the whole request (delivery system, PLP); takes every tune when set.
    CChannelScan::RequestTuneFunction tuneRequest;
};

enum class ScanOutcome {
    NoModule,  // the device did not open: the PCMCIA message was reported
    NoSignal,  // one channel: no lock or an invalid number: "No Signal" was reported
    Scanned,   // the scan ran; views rebuilt, list saved, listChanged called
};

ScanOutcome RunOneChannelScan(IFrontEnd& device, CChannelStore& store, CSiParser& parser,
                              const ScanSettings& settings, const ScanHooks& hooks);
ScanOutcome RunBandScan(IFrontEnd& device, CChannelStore& store, CSiParser& parser,
                        const ScanSettings& settings, const ScanHooks& hooks);
