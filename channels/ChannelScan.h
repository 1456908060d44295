#pragma once
// CChannelScan: the scan thread and its parameter block. It tunes one channel or both bands,
// reads the tables of every locked frequency through CSiParser, merges the services found so far
// into the combined list (BuildRecords) and reports progress through an IScanListener.
//
// Life: construct, set the flags, Start() (the thread runs), RequestStop() at any time, Wait().
// A stop request ends the table read in progress at once and is taken between tuning attempts
// and before the next channel: the thread ends within one tuning's pauses. Whatever shows the
// progress calls Start once it is ready to receive reports; without one a caller may Start and
// Wait directly.
//
// Thread use: the object lives on the user-interface thread; the thread it starts uses the
// device, the parser and the combined list. SetListener may be called from any thread: after
// it returns the old listener gets no more calls.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "channels/ChannelList.h"
#include "device/FrontEnd.h"

class IFrontEnd;
class CSiParser;
class IScanListener;

// Channel number and bandwidth (MHz) to the plan frequency in kHz (0: no frequency).
std::int32_t PlanFrequency(int channel, int bandwidthMHz);

// The delivery systems a scan tries on each channel, in order: DVB-T, then DVB-T2 when the
// device receives it (the module: DVB-T only).
std::vector<DeliverySystem> ScanSystems(const IFrontEnd* device);
// The request of a scan's first tune of `system`: DVB-T2 starts at PLP 0.
TuneRequest ScanRequest(std::int32_t frequencyKHz, int channel, int bandwidthMHz,
                        DeliverySystem system);

class CChannelScan {
public:
    // Tuning used by the scan: frequency, channel, bandwidth; nonzero when locked.
    using TuneFunction = std::function<int(std::int32_t, std::int32_t, std::int32_t)>;
    // Tuning by the whole request (delivery system and PLP); nonzero when locked.
    using RequestTuneFunction = std::function<int(const TuneRequest&)>;

    CChannelScan(IFrontEnd* device, CSiParser* parser, ChannelList* channels);
    ~CChannelScan();  // waits for the thread
    CChannelScan(const CChannelScan&) = delete;
    CChannelScan& operator=(const CChannelScan&) = delete;

    void SetBandScan(bool on) { m_bandScan = on; }
    bool BandScan() const { return m_bandScan; }
    void SetOffset(bool on) { m_offset = on; }
    bool Offset() const { return m_offset; }
    // Bandwidth (MHz) of the UHF channels of a band scan; VHF is always 7 MHz. Default 8.
    void SetBandwidth(int bandwidthMHz) { m_bandwidth = bandwidthMHz; }
    int Bandwidth() const { return m_bandwidth; }
    // The tuning a one-channel scan reads the tables at (the caller has locked it).
    void SetTuning(std::int32_t frequencyKHz, int channel, int bandwidthMHz) {
        m_tuning = ScanRequest(frequencyKHz, channel, bandwidthMHz, DeliverySystem::DvbT);
    }
    void SetTuning(const TuneRequest& locked) { m_tuning = locked; }
    void SetStartCount(int count) { m_startCount = count; }
    int StartCount() const { return m_startCount; }
    void SetListener(IScanListener* listener);
    // Default: the device's Tune.
    void SetTuneFunction(TuneFunction tune) { m_tune = std::move(tune); }
    // Takes every tune of the scan when set (before SetTuneFunction's).
    void SetRequestTuneFunction(RequestTuneFunction tune) { m_requestTune = std::move(tune); }
    // One tune through the seams above, else the device.
    bool TuneTo(const TuneRequest& request);

    // Starts the scan thread; false when it already ran or could not be started.
    bool Start();
    // The stop event: set by a cancel, and by the thread itself when it has finished.
    void RequestStop();
    bool StopRequested() const { return m_stop.load(); }
    // Waits for the thread to end (returns at once when it never started).
    void Wait();
    bool Finished() const { return m_finished.load(); }

private:
    void ThreadMain();
    // Tries f - offset (with the offset flag), f, f + offset; scans the first that locks.
    void ScanChannel(int channel, int bandwidthMHz, int offsetKHz, bool tryOffsets);
    // Reads the tables at a locked tuning; on DVB-T2 also every other PLP the NIT names.
    void ReadLocked(const TuneRequest& locked);
    int RecordCount() const;
    void PostRange(int low, int high);
    void PostChannel(int channel);
    void PostRecords(int records);
    void PostFinished(int records);

    IFrontEnd* m_device;
    CSiParser* m_parser;
    ChannelList* m_channels;
    TuneFunction m_tune;
    RequestTuneFunction m_requestTune;
    bool m_bandScan = false;
    bool m_offset = false;
    int m_bandwidth = 8;
    TuneRequest m_tuning;
    int m_startCount = 0;
    std::atomic<bool> m_stop{false};
    std::atomic<bool> m_finished{false};
    std::thread m_thread;
    std::mutex m_listenerLock;
    IScanListener* m_listener = nullptr;
};
