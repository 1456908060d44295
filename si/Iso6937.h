#pragma once
// The default table of broadcast text: ISO/IEC 6937 with the euro sign at 0xA4. Bytes
// 0x20..0x7E are ASCII; 0xA0..0xFF hold the other characters, except 0xC1..0xCF, which are
// non-spacing diacritical marks that apply to the character after them.
//
// Written out here rather than taken from iconv: glibc's ISO_6937 has no euro sign (0xA4 is
// refused), refuses 0xA6 and 0xA8 and the older marks 0xC9 and 0xCC, and stops a whole text at
// a mark before a character it has no precomposed form for (a mark before a digit, "b" with a
// diaeresis), where broadcast text wants the readable rest.
#include <cstdint>

namespace vorn_iso6937 {

// The character of byte b (0xA0..0xFF, not a mark); 0 where the table has none.
char32_t Upper(std::uint8_t b);

// Whether b is one of the diacritical marks 0xC1..0xCF (0xC9 and 0xCC included: older
// broadcasts send 0xC9 for the diaeresis and 0xCC for an underline).
bool IsMark(std::uint8_t b);

// The precomposed character of mark + base (base a byte 0x20..0x7E); 0 when there is none.
char32_t Compose(std::uint8_t mark, std::uint8_t base);

// The combining character of a mark (U+0300 ...), for a letter without a precomposed form;
// 0 when the mark has none.
char32_t Combining(std::uint8_t mark);

// The spacing form of a mark, what mark + space stands for; 0 when it has none.
char32_t Spacing(std::uint8_t mark);

}  // namespace vorn_iso6937
