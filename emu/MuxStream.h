#pragma once
// CMuxStream: one multiplex's transport stream held in memory as whole 188-byte packets, with
// each packet's PID and the stream's bit rate (given, or derived from its PCR).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

class CMuxStream {
public:
    static constexpr std::size_t kPacketSize = 188;
    // Used when the bit rate is 0 and the stream carries no two usable PCRs.
    static constexpr std::uint64_t kFallbackBitrate = 4'000'000;
    // Largest file loaded; a longer one is cut there.
    static constexpr std::size_t kMaxFileBytes = std::size_t{1} << 30;

    CMuxStream() = default;
    // Reads `path`; a missing or unreadable file leaves the stream empty.
    bool Load(const std::string& path, std::uint64_t bitrate);
    // From bytes in memory (tests).
    void Assign(const std::uint8_t* data, std::size_t size, std::uint64_t bitrate);

    std::size_t PacketCount() const { return m_pids.size(); }
    const std::uint8_t* Packet(std::size_t index) const {
        return m_packets.data() + index * kPacketSize;
    }
    std::uint16_t Pid(std::size_t index) const { return m_pids[index]; }
    std::uint64_t Bitrate() const { return m_bitrate; }

    // Bit rate from the first and last PCR of the first PID that carries one; 0 when unusable.
    static std::uint64_t BitrateFromPcr(const std::uint8_t* packets, std::size_t count);

private:
    std::vector<std::uint8_t> m_packets;
    std::vector<std::uint16_t> m_pids;
    std::uint64_t m_bitrate = 0;
};
