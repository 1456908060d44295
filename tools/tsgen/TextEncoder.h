#pragma once
// TextEncoder: writes texts (UTF-8) as DVB broadcasts them in names and event texts: a
// character-table selector, then the text's bytes in that table.
//   ISO/IEC 6937 (no selector; letters with diacritics as the diacritic byte 0xC1..0xCF
//   followed by the letter, the euro sign at 0xA4), ISO/IEC 8859-5..15 (selectors 0x01..0x0B),
//   any ISO/IEC 8859-N through 0x10 0x00 N, UCS-2 big-endian (0x11), KS X 1001 (0x12),
//   GB 2312 (0x13), Big5 (0x14) and UTF-8 (0x15).
// The control codes U+0086/U+0087 (emphasis on/off) and U+008A (line break) become the table's
// own codes (single bytes, or U+E086.. in UCS-2 and UTF-8).
#include <cstddef>
#include <string>
#include <vector>

namespace tsgen {

struct TextCoding {
    enum class Table { Iso6937, Iso8859, Ucs2, KsX1001, Gb2312, Big5, Utf8 };
    Table table = Table::Iso6937;
    int part = 0;                // Iso8859: N of ISO/IEC 8859-N
    bool long_selector = false;  // Iso8859: 0x10 0x00 N even where a one-byte selector exists
};

// "iso6937", "iso8859-N" (one-byte selector where one exists, else 0x10 0x00 N),
// "iso8859-N/0x10" (always 0x10 0x00 N), "ucs2", "ksx1001", "gb2312", "big5", "utf8".
bool ParseTextCoding(const std::string& name, TextCoding& coding);
// The selector bytes a text in `coding` starts with (empty for ISO/IEC 6937).
std::string SelectorOf(const TextCoding& coding);
// Selector and bytes of `utf8`; false with `error` naming the character when the table has no
// code for it (or the text is no valid UTF-8).
bool EncodeText(const std::string& utf8, const TextCoding& coding, std::string& out,
                std::string& error);

// Splits a text as broadcast (selector and bytes) into pieces of at most `max` bytes, each
// starting with the text's selector and cut between characters (never inside a UTF-8 or
// two-byte sequence, nor between an ISO/IEC 6937 diacritic and its letter). Empty text: none.
std::vector<std::string> SplitText(const std::string& text, std::size_t max);
// The first piece of SplitText: the text cut to at most `max` bytes between characters.
std::string CutText(const std::string& text, std::size_t max);

}  // namespace tsgen
