#pragma once
// ITsPacketSource: the stream operations the direct reader needs, with the device's meaning:
// the hardware PID filter, start/stop/flush, and reads of whole 188-byte packets aligned to
// their sync byte. NowMs is the millisecond tick used for the read time-outs (a seam for
// tests, which run on virtual time).
//
// Thread use: the scan thread (one reader at a time).
#include <cstdint>

class ITsPacketSource {
public:
    virtual ~ITsPacketSource() = default;
    virtual int StopStream() = 0;
    virtual int FlushStream() = 0;
    virtual int SetPidFilter(std::uint16_t* pids /* [8] */) = 0;
    virtual int StartStream() = 0;
    // Whole packets into `buffer`; returns the byte count (0: nothing there yet).
    virtual std::uint32_t ReadStream(std::uint8_t* buffer, std::int32_t size) = 0;
    virtual std::uint32_t NowMs() = 0;
};
