#include "si/DvbText.h"

#include <array>
#include <cctype>

#include "base/Utf8.h"
#include "si/IconvCharset.h"
#include "si/Iso6937.h"

namespace {

using Upper = std::array<char32_t, 96>;

// Collects the decoded characters; Put says whether the text goes on.
class CTextOut {
public:
    explicit CTextOut(DvbTextUse use) : m_use(use) {}

    bool Put(char32_t cp) {
        if (cp == 0) return m_use != DvbTextUse::Name;
        if (cp < 0x20 || cp == 0x7F || cp == 0xFEFF || cp == 0xFFFE || cp == 0xFFFF) return true;
        const char32_t control = (cp >= 0xE080 && cp <= 0xE09F) ? cp - 0xE000 : cp;
        if (control >= 0x80 && control <= 0x9F) {
            if (control == 0x8A) m_text += m_use == DvbTextUse::Text ? kDvbLineBreak : " ";
            return true;  // 0x86/0x87 emphasis and the other codes: nothing shown
        }
        vorn_utf8::Append(m_text, cp);
        return true;
    }
    std::string Take() { return std::move(m_text); }

private:
    DvbTextUse m_use;
    std::string m_text;
};

// ISO 8859 parts and the ASCII-only rest of an unknown table (upper null).
void SingleByte(const std::uint8_t* p, std::size_t n, const Upper* upper, CTextOut& out) {
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t b = p[i];
        if (b < 0xA0) {
            if (!out.Put(b)) return;
        } else if (upper && (*upper)[b - 0xA0] != 0) {
            out.Put((*upper)[b - 0xA0]);
        }
    }
}

bool IsAsciiLetter(std::uint8_t b) {
    return (b >= 'A' && b <= 'Z') || (b >= 'a' && b <= 'z');
}

void Iso6937(const std::uint8_t* p, std::size_t n, CTextOut& out) {
    namespace t = vorn_iso6937;
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t b = p[i];
        if (b < 0xA0) {
            if (!out.Put(b)) return;
            continue;
        }
        if (!t::IsMark(b)) {
            if (const char32_t cp = t::Upper(b)) out.Put(cp);
            continue;
        }
        // A mark applies to the character after it: the precomposed letter where there is
        // one, else the letter and its combining mark; mark + space is the mark itself. A mark
        // before anything else (a control, another mark, the end) is left out.
        const std::uint8_t next = i + 1 < n ? p[i + 1] : 0;
        if (next == ' ' && t::Spacing(b)) {
            out.Put(t::Spacing(b));
            ++i;
        } else if (const char32_t composed = t::Compose(b, next)) {
            out.Put(composed);
            ++i;
        } else if (IsAsciiLetter(next) && t::Combining(b)) {
            out.Put(next);
            out.Put(t::Combining(b));
            ++i;
        }
    }
}

void Ucs2(const std::uint8_t* p, std::size_t n, CTextOut& out) {
    // An odd last byte is half a character: left out.
    for (std::size_t i = 0; i + 1 < n; i += 2) {
        char32_t unit = static_cast<char32_t>(p[i] << 8 | p[i + 1]);
        if (unit >= 0xD800 && unit <= 0xDBFF && i + 3 < n) {
            // A surrogate pair (UTF-16 beyond UCS-2): one character.
            const char32_t low = static_cast<char32_t>(p[i + 2] << 8 | p[i + 3]);
            if (low >= 0xDC00 && low <= 0xDFFF) {
                unit = 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                i += 2;
            }
        }
        if (unit >= 0xD800 && unit <= 0xDFFF) continue;  // a lone surrogate
        if (!out.Put(unit)) return;
    }
}

void Utf8(const std::uint8_t* p, std::size_t n, CTextOut& out) {
    const std::string_view text(reinterpret_cast<const char*>(p), n);
    for (std::size_t pos = 0; pos < n;) {
        char32_t cp = 0;
        const std::size_t length = vorn_utf8::Decode(text, pos, &cp);
        if (length == 0) {
            // Not a character: a single control code byte between characters counts as one,
            // anything else is left out.
            if (p[pos] >= 0x80 && p[pos] <= 0x9F) out.Put(p[pos]);
            ++pos;
            continue;
        }
        if (!out.Put(cp)) return;
        pos += length;
    }
}

void DoubleByte(const std::uint8_t* p, std::size_t n, vorn_iconv::DoubleByte table, CTextOut& out) {
    vorn_iconv::ConverterLease converter = vorn_iconv::Borrow(table);
    if (!converter) return SingleByte(p, n, nullptr, out);
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint8_t b = p[i];
        // Lead bytes are 0xA1..0xFE in all three tables; a control code never is one.
        if (b <= 0xA0) {
            if (b < 0xA0 && !out.Put(b)) return;
            continue;
        }
        if (b == 0xFF) continue;
        if (i + 1 >= n) return;  // the last character cut short
        const std::uint8_t trail = p[i + 1];
        const bool trailOk =
            (trail >= 0xA1 && trail <= 0xFE) ||
            (table == vorn_iconv::DoubleByte::Big5 && trail >= 0x40 && trail <= 0x7E);
        if (!trailOk) continue;  // a lone lead byte; what follows it is read on its own
        if (const char32_t cp = converter->One(p + i, 2)) out.Put(cp);
        ++i;
    }
}

void DecodeIn(DvbTable table, const std::uint8_t* p, std::size_t n, CTextOut& out) {
    switch (table) {
        case DvbTable::Iso6937:
            return Iso6937(p, n, out);
        case DvbTable::Ucs2:
            return Ucs2(p, n, out);
        case DvbTable::Utf8:
            return Utf8(p, n, out);
        case DvbTable::Korean:
            return DoubleByte(p, n, vorn_iconv::DoubleByte::Korean, out);
        case DvbTable::Chinese:
            return DoubleByte(p, n, vorn_iconv::DoubleByte::Chinese, out);
        case DvbTable::Big5:
            return DoubleByte(p, n, vorn_iconv::DoubleByte::Big5, out);
        case DvbTable::AsciiOnly:
            return SingleByte(p, n, nullptr, out);
        default: {
            const int part = static_cast<int>(table) - static_cast<int>(DvbTable::Iso8859_1) + 1;
            return SingleByte(p, n, vorn_iconv::Iso8859Upper(part), out);
        }
    }
}

}  // namespace

std::optional<DvbTable> Iso8859Table(int part) {
    if (part < 1 || part > 15 || part == 12) return std::nullopt;
    return static_cast<DvbTable>(static_cast<int>(DvbTable::Iso8859_1) + part - 1);
}

std::optional<DvbTable> ParseDvbTableName(std::string_view name) {
    std::string s;
    for (char c : name)
        if (c != '-' && c != '_' && c != ' ')
            s.push_back(static_cast<char>(std::tolower(static_cast<unsigned char>(c))));
    const auto number = [](std::string_view digits) -> int {
        if (digits.empty() || digits.size() > 2) return -1;
        int v = 0;
        for (char c : digits) {
            if (c < '0' || c > '9') return -1;
            v = v * 10 + (c - '0');
        }
        return v;
    };
    const std::string_view v(s);
    if (v == "iso6937" || v == "6937") return DvbTable::Iso6937;
    if (v.starts_with("iso8859")) return Iso8859Table(number(v.substr(7)));
    if (v.starts_with("8859")) return Iso8859Table(number(v.substr(4)));
    if (v.starts_with("latin")) {
        static constexpr int kParts[] = {0, 1, 2, 3, 4, 9, 10, 13, 14, 15};
        const int k = number(v.substr(5));
        if (k >= 1 && k <= 9) return Iso8859Table(kParts[k]);
        return std::nullopt;
    }
    if (v == "utf8") return DvbTable::Utf8;
    if (v == "ucs2" || v == "ucs2be") return DvbTable::Ucs2;
    if (v == "euckr" || v == "ksx1001") return DvbTable::Korean;
    if (v == "gb2312" || v == "euccn") return DvbTable::Chinese;
    if (v == "big5") return DvbTable::Big5;
    if (v == "ascii") return DvbTable::AsciiOnly;
    return std::nullopt;
}

const char* DvbTableName(DvbTable table) {
    static constexpr const char* kIso8859[] = {
        "ISO-8859-1",  "ISO-8859-2", "ISO-8859-3",  "ISO-8859-4",  "ISO-8859-5",
        "ISO-8859-6",  "ISO-8859-7", "ISO-8859-8",  "ISO-8859-9",  "ISO-8859-10",
        "ISO-8859-11", "",           "ISO-8859-13", "ISO-8859-14", "ISO-8859-15"};
    switch (table) {
        case DvbTable::Iso6937:
            return "ISO-6937";
        case DvbTable::Ucs2:
            return "UCS-2";
        case DvbTable::Korean:
            return "EUC-KR";
        case DvbTable::Chinese:
            return "GB2312";
        case DvbTable::Big5:
            return "Big5";
        case DvbTable::Utf8:
            return "UTF-8";
        case DvbTable::AsciiOnly:
            return "ASCII";
        default:
            return kIso8859[static_cast<int>(table) - static_cast<int>(DvbTable::Iso8859_1)];
    }
}

std::size_t DvbSelectorLength(const std::uint8_t* data, std::size_t n) {
    if (!data || n == 0 || data[0] >= 0x20 || data[0] == 0x00) return 0;
    const std::size_t length = data[0] == 0x10 ? 3 : data[0] == 0x1F ? 2 : 1;
    return length < n ? length : n;
}

std::string DecodeDvbText(const std::uint8_t* data, std::size_t n, DvbTextUse use,
                          DvbTable defaultTable) {
    CTextOut out(use);
    if (!data || n == 0) return out.Take();
    const std::uint8_t first = data[0];
    DvbTable table = defaultTable;
    std::size_t skip = 0;
    if (first >= 0x20) {
        // No selector: the default table.
    } else if (first == 0x00) {
        // A service name ends here; an event text drops it.
    } else if (first <= 0x0B) {
        // 0x01..0x0B: ISO 8859-5 .. -15; 0x08 (what would be part 12) is reserved.
        table = Iso8859Table(first + 4).value_or(DvbTable::AsciiOnly);
        skip = 1;
    } else if (first == 0x10) {
        // Three bytes: 0x10, then the ISO 8859 part as 16 bits.
        skip = 3;
        const int part = n >= 3 ? (data[1] << 8 | data[2]) : -1;
        table = Iso8859Table(part).value_or(DvbTable::AsciiOnly);
    } else if (first >= 0x11 && first <= 0x15) {
        static constexpr DvbTable kTables[] = {DvbTable::Ucs2, DvbTable::Korean, DvbTable::Chinese,
                                               DvbTable::Big5, DvbTable::Utf8};
        table = kTables[first - 0x11];
        skip = 1;
    } else {
        // Reserved selectors; 0x1F is followed by an encoding id of its own.
        table = DvbTable::AsciiOnly;
        skip = first == 0x1F ? 2 : 1;
    }
    if (skip >= n) return out.Take();
    DecodeIn(table, data + skip, n - skip, out);
    return out.Take();
}
