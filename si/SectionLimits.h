#pragma once
// The largest section_length a section of a table may declare. The program-specific tables
// (PAT, CAT, PMT, TSDT) are at most 1024 bytes long, section_length at most 1021; every other
// table (the DVB service information, private sections) at most 4096 bytes, 4093. A section
// that declares more is malformed and is refused whole.
#include <cstdint>

#include "si/SiIds.h"

namespace si_limits {

inline constexpr int kMaxPsiSectionLength = 1021;
inline constexpr int kMaxPrivateSectionLength = 4093;

constexpr int MaxSectionLength(std::uint8_t tableId) {
    return tableId <= si_table::kLastPsi ? kMaxPsiSectionLength : kMaxPrivateSectionLength;
}

}  // namespace si_limits
