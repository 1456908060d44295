#pragma once
// Broadcast text to UTF-8: the character tables of DVB service information (selector byte
// first, else the default table ISO/IEC 6937 with the euro sign). Every name and text of the
// SDT and the EIT goes through DecodeDvbText where it is read.
//
// Tables: no selector (first byte 0x20 or above): the default table, which a per-network
// setting may replace; 0x01..0x0B: ISO 8859-5 .. -15 (0x08 reserved); 0x10 0x00 0x0N:
// ISO 8859-N;
// 0x11: UCS-2 big-endian; 0x12: KS X 1001 (EUC-KR); 0x13: GB2312; 0x14: Big5; 0x15: UTF-8.
// Control codes: 0x86/0x87 (emphasis on/off) are dropped; 0x8A (line break) becomes a line
// break in texts and a space in names; the other codes 0x80..0x9F and 0x01..0x1F are dropped.
// In the two-byte and UTF-8 tables the same codes are the characters U+0080..U+009F and
// U+E080..U+E09F; a byte of a multi-byte character is never taken for one. A 0x00 character
// ends a service or provider name and is dropped from event names and texts.
// Bad input: an unknown or broken selector (0x08, 0x0C..0x0F, 0x16..0x1F, 0x10 with other bytes)
// gives the ASCII characters of the rest; a character cut short or not in its table is left
// out, and the text goes on after it.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

enum class DvbTextUse : std::uint8_t {
    Name,       // service and provider names: one line, a 0x00 character ends it
    EventName,  // event names: one line, 0x00 characters dropped
    Text,       // short and extended event texts: 0x00 characters dropped
};

// A character table of broadcast text.
enum class DvbTable : std::uint8_t {
    Iso6937,
    Iso8859_1,
    Iso8859_2,
    Iso8859_3,
    Iso8859_4,
    Iso8859_5,
    Iso8859_6,
    Iso8859_7,
    Iso8859_8,
    Iso8859_9,
    Iso8859_10,
    Iso8859_11,
    Iso8859_13 = Iso8859_11 + 2,
    Iso8859_14,
    Iso8859_15,
    Ucs2,
    Korean,   // KS X 1001
    Chinese,  // GB2312
    Big5,
    Utf8,
    AsciiOnly,  // what an unknown selector leaves readable
};

// ISO 8859-part as a table (1..15, not 12); none for another part.
std::optional<DvbTable> Iso8859Table(int part);

// A table by name, as the per-network setting writes it (case and '-', '_', ' ' do not
// matter): "ISO-8859-9", "8859-9", "latin1" .. "latin9" (latin5 = 8859-9, latin9 = 8859-15),
// "ISO-6937", "UTF-8", "UCS-2", "EUC-KR", "GB2312", "Big5". None for anything else.
std::optional<DvbTable> ParseDvbTableName(std::string_view name);
// The name ParseDvbTableName reads back ("ISO-8859-9", "ISO-6937", ...).
const char* DvbTableName(DvbTable table);

// Line break in decoded texts (the event page shows them with "\r\n" line ends).
inline constexpr const char* kDvbLineBreak = "\r\n";

// How many bytes of the text are its selector (0 without one; 0x10 counts 3, 0x1F 2, another
// selector 1), never more than n.
std::size_t DvbSelectorLength(const std::uint8_t* data, std::size_t n);

// The text of n bytes, starting with its selector if it has one, as UTF-8. `defaultTable` is
// what a text without a selector is written in.
std::string DecodeDvbText(const std::uint8_t* data, std::size_t n, DvbTextUse use,
                          DvbTable defaultTable = DvbTable::Iso6937);
