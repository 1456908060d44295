#pragma once
// A packet source for the fuzz targets: plays the input once as 188-byte packets, then
// nothing. Every read moves the tick on by 250 ms, so time-outs come after a few reads.
#include <algorithm>
#include <cstdint>
#include <cstring>

#include "si/TsPacketSource.h"

class CFuzzSource : public ITsPacketSource {
public:
    CFuzzSource(const std::uint8_t* data, std::size_t size) : m_data(data), m_size(size) {}
    int StopStream() override { return 1; }
    int FlushStream() override { return 1; }
    int SetPidFilter(std::uint16_t*) override { return 1; }
    int StartStream() override { return 1; }
    std::uint32_t ReadStream(std::uint8_t* buffer, std::int32_t size) override {
        m_now += 250;
        if (size < 188 || m_pos + 188 > m_size) return 0;
        std::memcpy(buffer, m_data + m_pos, 188);
        m_pos += 188;
        return 188;
    }
    std::uint32_t NowMs() override { return m_now; }

private:
    const std::uint8_t* m_data;
    std::size_t m_size;
    std::size_t m_pos = 0;
    std::uint32_t m_now = 0;
};

// Gives every 188-byte block a sync byte and one of a few PIDs, so that mutations spend their
// time on section bytes rather than on finding the PIDs.
inline void ShapePackets(std::uint8_t* data, std::size_t size) {
    static const std::uint16_t kPids[8] = {0x0000, 0x0011, 0x0100, 0x0200,
                                           0x0101, 0x0012, 0x1FFF, 0x0300};
    for (std::size_t at = 0; at + 188 <= size; at += 188) {
        std::uint8_t* p = data + at;
        const std::uint16_t pid = kPids[p[0] & 7];
        p[0] = 0x47;
        p[1] = static_cast<std::uint8_t>((p[1] & 0xE0) | (pid >> 8));
        p[2] = static_cast<std::uint8_t>(pid);
    }
}
