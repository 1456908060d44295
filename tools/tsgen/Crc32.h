#pragma once
// CRC-32/MPEG-2 as used by PSI/SI sections: polynomial 0x04C11DB7, initial 0xFFFFFFFF, no
// reflection, no final xor. A section including its CRC_32 field gives 0.
//
// Written bit by bit, without the viewer's table (base/Crc32), on purpose: the generator's
// sections are what the viewer's CRC check is tested against, so the two are independent
// implementations and each checks the other (tests compare them on many inputs).
#include <cstddef>
#include <cstdint>

namespace tsgen {

std::uint32_t Crc32Mpeg2(const std::uint8_t* data, std::size_t size);

}  // namespace tsgen
