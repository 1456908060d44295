#pragma once
// IFrontEnd: what the viewer needs of a receiving device: open it, tune it, read its signal
// status as one snapshot, set its PID filter, and start, stop, flush and read its transport
// stream in whole packets. The receiver module (CDeviceIo) is the first implementation; another
// kind of device fits behind the same calls, which is why a tuning request names its delivery
// system and stream id although the module receives DVB-T only.
//
// Thread use: every call may come from any thread (user interface, scan thread, section worker,
// streaming thread); an implementation serialises its own requests. Status() never blocks on a
// request in progress.
#include <cstddef>
#include <cstdint>
#include <vector>

enum class DeliverySystem { DvbT, DvbT2, DvbC, DvbS, DvbS2 };

struct TuneRequest {
    std::int32_t frequencyKHz = 0;
    std::int32_t channel = 0;  // channel number of the plan, 0: none
    std::int32_t bandwidthMHz = 8;
    DeliverySystem system = DeliverySystem::DvbT;
    std::int32_t streamId = -1;  // stream (PLP) of a multi-stream multiplex, -1: none
};

// The last tuning request and the signal figures of the last status read.
struct FrontEndStatus {
    bool locked = false;
    std::uint8_t level = 0;  // signal level 0..255
    std::int32_t quality = 0;
    std::uint32_t bitErrors = 0;
    std::int32_t frequencyKHz = 0;
    std::int32_t channel = 0;
    std::int32_t bandwidthMHz = 0;
};

class IFrontEnd {
public:
    static constexpr int kPidSlots = 8;
    // In a PID set: every packet of the multiplex.
    static constexpr std::uint16_t kWholeMultiplex = 0x2000;

    virtual ~IFrontEnd() = default;

    // 1 when the device is open afterwards, else 0.
    virtual int Open() = 0;
    virtual void Close() = 0;
    virtual bool IsOpen() const = 0;

    // The delivery systems this device receives; the module receives DVB-T only.
    virtual bool Supports(DeliverySystem system) const { return system == DeliverySystem::DvbT; }

    // Stores the request in the status and tunes; 1 when the device locked, else 0.
    virtual int Tune(const TuneRequest& request) = 0;
    int Tune(std::int32_t frequencyKHz, std::int32_t channel, std::int32_t bandwidthMHz) {
        TuneRequest request;
        request.frequencyKHz = frequencyKHz;
        request.channel = channel;
        request.bandwidthMHz = bandwidthMHz;
        return Tune(request);
    }
    // Reads the signal figures into the status; 1 when they were read, 0 when the device is
    // closed or did not answer (the figures then say nothing).
    virtual int UpdateSignalStatus() = 0;
    virtual FrontEndStatus Status() const = 0;
    // The device's quick signal flag, read once after a tune: `flag` gets 1 when the device
    // reports a signal, else 0. 1 when the flag was read.
    virtual int ReadStatusFlag(int* flag) = 0;

    // The PID set: kPidSlots entries, 0 for an unused slot. Entries of 0x1FFF or more are
    // replaced by 0 in the caller's array before they are sent.
    virtual int SetPidFilter(std::uint16_t* pids) = 0;
    // The PID set of any size (PID 0 always passes; kWholeMultiplex passes every packet). A
    // device with a fixed table takes at most kPidSlots PIDs below 0x1FFF and gives 0 for more.
    virtual int SetPidSet(const std::vector<std::uint16_t>& pids) {
        if (pids.size() > static_cast<std::size_t>(kPidSlots)) return 0;
        std::uint16_t table[kPidSlots] = {};
        for (std::size_t i = 0; i < pids.size(); ++i) {
            if (pids[i] >= 0x1FFF) return 0;
            table[i] = pids[i];
        }
        return SetPidFilter(table);
    }
    // How many PIDs SetPidSet takes; 0: any number, and kWholeMultiplex.
    virtual int MaxPids() const { return kPidSlots; }
    virtual int StartStream() = 0;
    virtual int StopStream() = 0;
    virtual int FlushStream() = 0;
    // Whole transport packets written straight into `buffer`; returns the byte count.
    virtual std::uint32_t ReadStream(std::uint8_t* buffer, std::int32_t size) = 0;
};
