#pragma once
// Transport-packet building helpers shared by the packetisers (private to the generator).
#include <cstdint>
#include <cstring>
#include <optional>

namespace tsgen::packet {

constexpr int kSize = 188;
constexpr std::uint16_t kNullPid = 0x1FFF;

// Header without continuity counter (the writer stamps it). afc: 1 payload, 2 adaptation, 3 both.
inline void Header(std::uint8_t* p, std::uint16_t pid, bool pusi, int afc) {
    p[0] = 0x47;
    p[1] = static_cast<std::uint8_t>((pusi ? 0x40 : 0x00) | ((pid >> 8) & 0x1F));
    p[2] = static_cast<std::uint8_t>(pid);
    p[3] = static_cast<std::uint8_t>((afc & 0x03) << 4);
}

inline void PutPcr(std::uint8_t* p, std::uint64_t pcr27) {
    const std::uint64_t base = (pcr27 / 300) & 0x1FFFFFFFFull;
    const unsigned ext = static_cast<unsigned>(pcr27 % 300);
    p[0] = static_cast<std::uint8_t>(base >> 25);
    p[1] = static_cast<std::uint8_t>(base >> 17);
    p[2] = static_cast<std::uint8_t>(base >> 9);
    p[3] = static_cast<std::uint8_t>(base >> 1);
    p[4] = static_cast<std::uint8_t>((base & 1) << 7 | 0x7E | (ext >> 8));
    p[5] = static_cast<std::uint8_t>(ext);
}

// Size of an adaptation field (length byte included) carrying these flags, without stuffing.
inline int AdaptationSize(bool discontinuity, bool random_access, bool pcr) {
    if (!discontinuity && !random_access && !pcr) return 0;
    return 2 + (pcr ? 6 : 0);
}

// Writes an adaptation field of exactly `total` bytes (>= AdaptationSize, >= 1) at p.
inline void Adaptation(std::uint8_t* p, int total, bool discontinuity, bool random_access,
                       std::optional<std::uint64_t> pcr) {
    p[0] = static_cast<std::uint8_t>(total - 1);
    if (total == 1) return;
    p[1] = static_cast<std::uint8_t>((discontinuity ? 0x80 : 0) | (random_access ? 0x40 : 0) |
                                     (pcr ? 0x10 : 0));
    int at = 2;
    if (pcr) {
        PutPcr(p + 2, *pcr);
        at = 8;
    }
    std::memset(p + at, 0xFF, static_cast<std::size_t>(total - at));
}

inline void Null(std::uint8_t* p) {
    Header(p, kNullPid, false, 1);
    std::memset(p + 4, 0xFF, kSize - 4);
}

// Adaptation-only packet carrying a PCR.
inline void PcrOnly(std::uint8_t* p, std::uint16_t pid, std::uint64_t pcr27, bool discontinuity) {
    Header(p, pid, false, 2);
    Adaptation(p + 4, 184, discontinuity, false, pcr27);
}

}  // namespace tsgen::packet
