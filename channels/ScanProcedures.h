#pragma once
// The two scan commands of the settings page ("&Scan": one channel, "&Auto Scan": both bands),
// run on the user-interface thread. Everything that belongs to the user interface reaches them
// through ScanHooks, so they run (and are tested) without any dialog.
#include <cstdint>
#include <functional>
#include <string>

#include "channels/ChannelScan.h"

class CChannelStore;
class IFrontEnd;
class CSiParser;

struct ScanSettings {
    int bandwidthSelection = 0;  // combo 1023: 0 = 8 MHz, 1 = 7 MHz, 2 = 6 MHz, else 8 MHz
    std::string channelText;     // edit 1008 (one-channel scan): a signed number
    bool offset = false;         // check box 1118 "Offset Frequency"
};

struct ScanHooks {
    std::function<void(bool on)> setScanning;   // the application's scanning flag
    std::function<void(bool wait)> waitCursor;  // wait cursor on / normal cursor
    std::function<void()> tearDownGraphs;       // CGraphManager::TearDown
    // One-channel scan: writes the plan frequency into edit 1002 and the channel into 1008.
    std::function<void(std::int32_t frequencyKHz, int channel)> showTuning;
    // Runs the scan dialog modally; it must Start() the scan when it is created and return when
    // the user closes it (the thread may still run). Null: the scan is started and waited for.
    std::function<void(CChannelScan& scan)> runDialog;
    std::function<void()> fillChannelList;  // refill the main window's channel list
    // String table lookup (251 "No Signal"); null: the English texts.
    std::function<std::string(int id)> text;
    // Tuning seam for tests; null: the device's Tune.
    CChannelScan::TuneFunction tune;
};

enum class ScanOutcome {
    NoModule,  // the device did not open: the PCMCIA message was reported
    NoSignal,  // one channel: no lock or an invalid number: "No Signal" was reported
    Scanned,   // the dialog ran; views rebuilt, list saved, channel list refilled
};

// Bandwidth in MHz for the combo selection.
int ScanBandwidth(int selection);

ScanOutcome RunOneChannelScan(IFrontEnd& device, CChannelStore& store, CSiParser& parser,
                              const ScanSettings& settings, const ScanHooks& hooks);
ScanOutcome RunBandScan(IFrontEnd& device, CChannelStore& store, CSiParser& parser,
                        const ScanSettings& settings, const ScanHooks& hooks);
