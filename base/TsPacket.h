#pragma once
// The four-byte header of a 188-byte MPEG-2 transport packet and where its payload starts.
// Every reader of packets in the viewer and the plugin decodes headers here, so the rules for
// the adaptation field and the payload live in one place.
#include <array>
#include <cstddef>
#include <cstdint>

namespace ts {

inline constexpr std::size_t kPacketSize = 188;
inline constexpr std::uint8_t kSyncByte = 0x47;
inline constexpr std::uint16_t kNullPid = 0x1FFF;

struct PacketHeader {
    bool transportError = false;
    bool payloadUnitStart = false;
    std::uint16_t pid = 0;
    std::uint8_t scrambling = 0;
    bool hasAdaptation = false;
    bool hasPayload = false;
    std::uint8_t continuityCounter = 0;
};

// The 13-bit PID of the packet at `p` (at least three bytes).
inline std::uint16_t PacketPid(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(((p[1] & 0x1F) << 8) | p[2]);
}

inline std::uint16_t PacketPid(const std::array<std::uint8_t, kPacketSize>& p) {
    return PacketPid(p.data());
}

// The header of the packet at `p` (at least four bytes).
inline PacketHeader ReadPacketHeader(const std::uint8_t* p) {
    PacketHeader h;
    h.transportError = (p[1] & 0x80) != 0;
    h.payloadUnitStart = (p[1] & 0x40) != 0;
    h.pid = PacketPid(p);
    h.scrambling = static_cast<std::uint8_t>((p[3] >> 6) & 0x03);
    h.hasAdaptation = (p[3] & 0x20) != 0;
    h.hasPayload = (p[3] & 0x10) != 0;
    h.continuityCounter = static_cast<std::uint8_t>(p[3] & 0x0F);
    return h;
}

// Offset of the payload in the whole packet at `p`, or 0 when it carries none: no payload flag,
// or an adaptation field that fills or overruns the packet.
inline std::size_t PayloadOffset(const std::uint8_t* p) {
    const PacketHeader h = ReadPacketHeader(p);
    if (!h.hasPayload) return 0;
    std::size_t offset = 4;
    if (h.hasAdaptation) offset += 1u + p[4];
    return offset < kPacketSize ? offset : 0;
}

}  // namespace ts
