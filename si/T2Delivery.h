#pragma once
// The T2 delivery system descriptors of a NIT (descriptor 0x7F, extension tag 0x04): which PLP
// of which T2 system carries which transport stream. A DVB-T2 multiplex with several PLPs
// names each of them there; the scan tunes PLP 0 first and then the others named.
#include <cstdint>
#include <optional>
#include <vector>

#include "si/ByteReader.h"

struct T2DeliveryEntry {
    std::uint16_t transportStreamId = 0;
    std::uint16_t originalNetworkId = 0;
    std::uint8_t plpId = 0;
    std::uint16_t t2SystemId = 0;
};

namespace si_t2 {
inline constexpr std::uint8_t kExtensionDescriptor = 0x7F;
inline constexpr std::uint8_t kT2DeliveryExtension = 0x04;

// Every T2 delivery system descriptor of the transport stream loop of one NIT section, given
// the payload behind the 8-byte long-section header (CRC excluded). Bounds-checked: a loop or
// descriptor that runs past its end ends the walk with what was read so far.
std::vector<T2DeliveryEntry> ParseNit(CByteReader payload);

// The PLPs of the T2 system that carries transport stream `tsid` (of every T2 system named when
// `tsid` is unknown or not among the entries), in ascending order, each once.
std::vector<std::uint8_t> Plps(const std::vector<T2DeliveryEntry>& entries,
                               std::optional<std::uint16_t> tsid);
}  // namespace si_t2
