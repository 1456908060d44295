/*
 * Turns UTF-8 text into the bytes of a DVB text field and cuts such fields into smaller ones.
 * ParseTextCoding turns a name into a table choice; EncodeText checks its input, hands the code
 * points to the encoder of that table and puts the bytes from SelectorOf in front. SplitText and
 * CutText work on the encoded bytes alone: they read the selector back from the first byte and use
 * it to find where characters end. No state is kept between calls apart from the constant ISO/IEC
 * 6937 map.
 */
#include "tools/tsgen/TextEncoder.h"

#include <QList>
#include <QString>

#include <iconv.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <map>

namespace tsgen {
namespace {

using Table = TextCoding::Table;

// ISO/IEC 6937 letters and signs of the upper half that are one byte each (0xA4 carries the
// euro sign in broadcast text).
const std::map<char32_t, std::uint8_t>& Iso6937Singles() {
    // Keyed by code point, so two characters can share a byte: U+2015 and U+2014 both give 0xD0.
    // Built on the first call and then shared.
    static const std::map<char32_t, std::uint8_t> table = {
        {0x00A0, 0xA0},
        {0x00A1, 0xA1},
        {0x00A2, 0xA2},
        {0x00A3, 0xA3},
        {0x20AC, 0xA4},
        {0x00A5, 0xA5},
        {0x00A7, 0xA7},
        {0x00A4, 0xA8},
        {0x2018, 0xA9},
        {0x201C, 0xAA},
        {0x00AB, 0xAB},
        {0x2190, 0xAC},
        {0x2191, 0xAD},
        {0x2192, 0xAE},
        {0x2193, 0xAF},
        {0x00B0, 0xB0},
        {0x00B1, 0xB1},
        {0x00B2, 0xB2},
        {0x00B3, 0xB3},
        {0x00D7, 0xB4},
        {0x00B5, 0xB5},
        {0x00B6, 0xB6},
        {0x00B7, 0xB7},
        {0x00F7, 0xB8},
        {0x2019, 0xB9},
        {0x201D, 0xBA},
        {0x00BB, 0xBB},
        {0x00BC, 0xBC},
        {0x00BD, 0xBD},
        {0x00BE, 0xBE},
        {0x00BF, 0xBF},
        {0x2015, 0xD0},
        {0x00B9, 0xD1},
        {0x00AE, 0xD2},
        {0x00A9, 0xD3},
        {0x2122, 0xD4},
        {0x266A, 0xD5},
        {0x00AC, 0xD6},
        {0x00A6, 0xD7},
        {0x215B, 0xDC},
        {0x215C, 0xDD},
        {0x215D, 0xDE},
        {0x215E, 0xDF},
        {0x2126, 0xE0},
        {0x00C6, 0xE1},
        {0x0110, 0xE2},
        {0x00AA, 0xE3},
        {0x0126, 0xE4},
        {0x0132, 0xE6},
        {0x013F, 0xE7},
        {0x0141, 0xE8},
        {0x00D8, 0xE9},
        {0x0152, 0xEA},
        {0x00BA, 0xEB},
        {0x00DE, 0xEC},
        {0x0166, 0xED},
        {0x014A, 0xEE},
        {0x0149, 0xEF},
        {0x0138, 0xF0},
        {0x00E6, 0xF1},
        {0x0111, 0xF2},
        {0x00F0, 0xF3},
        {0x0127, 0xF4},
        {0x0131, 0xF5},
        {0x0133, 0xF6},
        {0x0140, 0xF7},
        {0x0142, 0xF8},
        {0x00F8, 0xF9},
        {0x0153, 0xFA},
        {0x00DF, 0xFB},
        {0x00FE, 0xFC},
        {0x0167, 0xFD},
        {0x014B, 0xFE},
        {0x00AD, 0xFF},
        // Look-alikes the table shares a byte with: the capital eth and D with stroke, the em
        // dash and the horizontal bar.
        {0x00D0, 0xE2},
        {0x2014, 0xD0},
    };
    return table;
}

// Combining marks and the ISO/IEC 6937 diacritic byte that precedes the letter they sit on.
std::uint8_t Iso6937Diacritic(char32_t mark) {
    // 0 means that the mark has no diacritic byte. Encode6937 uses that as its test, so no mark
    // may map to 0.
    switch (mark) {
        case 0x0300:
            return 0xC1;  // grave
        case 0x0301:
            return 0xC2;  // acute
        case 0x0302:
            return 0xC3;  // circumflex
        case 0x0303:
            return 0xC4;  // tilde
        case 0x0304:
            return 0xC5;  // macron
        case 0x0306:
            return 0xC6;  // breve
        case 0x0307:
            return 0xC7;  // dot above
        case 0x0308:
            return 0xC8;  // diaeresis
        case 0x030A:
            return 0xCA;  // ring above
        case 0x0327:
            return 0xCB;  // cedilla
        case 0x030B:
            return 0xCD;  // double acute
        case 0x0328:
            return 0xCE;  // ogonek
        case 0x030C:
            return 0xCF;  // caron
        default:
            return 0;
    }
}

// The combining mark of a spacing diacritic (0: none).
char32_t SpacingMark(char32_t c) {
    // Gives the combining form so that Iso6937Diacritic serves both cases: U+00B4 becomes U+0301
    // and then 0xC2. A 0 from here stays 0 there, which sends Encode6937 on to its next attempt.
    switch (c) {
        case 0x0060:
            return 0;  // the grave accent of ASCII stays ASCII
        case 0x00A8:
            return 0x0308;
        case 0x00AF:
            return 0x0304;
        case 0x00B4:
            return 0x0301;
        case 0x00B8:
            return 0x0327;
        case 0x02C7:
            return 0x030C;
        case 0x02D8:
            return 0x0306;
        case 0x02D9:
            return 0x0307;
        case 0x02DA:
            return 0x030A;
        case 0x02DB:
            return 0x0328;
        case 0x02DD:
            return 0x030B;
        default:
            return 0;
    }
}

// Goes through UCS-4 so that a character above U+FFFF, which takes two units in a QString, is one
// element in the encoders' loops.
std::u32string CodePoints(const QString& s) {
    std::u32string out;
    for (char32_t c : s.toUcs4()) out.push_back(c);
    return out;
}

// The 4 is a minimum width: U+0086 keeps its leading zeros, while U+1F600 prints all five digits.
std::string Describe(char32_t c) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
    return buf;
}

// Tested before any table lookup, because these codes are formatting and not characters of a
// table. Other codes of the range 0x80..0x9F get no such passage and go through the ordinary
// conversion.
bool IsControl(char32_t c) {
    return c == 0x86 || c == 0x87 || c == 0x8A;
}

// Appends as it goes, so after a failure out holds the characters before the bad one. EncodeText
// passes a local string and drops it in that case.
bool Encode6937(const std::u32string& text, std::string& out, std::string& error) {
    for (char32_t c : text) {
        if (c >= 0x20 && c < 0x7F) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        if (IsControl(c)) {
            out.push_back(static_cast<char>(c));
            continue;
        }
        const auto& singles = Iso6937Singles();
        if (const auto it = singles.find(c); it != singles.end()) {
            out.push_back(static_cast<char>(it->second));
            continue;
        }
        // A diacritic on its own: the diacritic byte and a space.
        if (const std::uint8_t d = Iso6937Diacritic(SpacingMark(c))) {
            // The space stands in for the letter: without it the next character of the text would
            // be read as the one under the diacritic. U+00A8 becomes 0xC8 0x20.
            out.push_back(static_cast<char>(d));
            out.push_back(' ');
            continue;
        }
        // A letter with one diacritic: the diacritic byte, then the letter.
        const std::u32string parts =
            CodePoints(QString::fromUcs4(&c, 1).normalized(QString::NormalizationForm_D));
        // U+00E9 decomposes into 'e' and U+0301 and is sent as 0xC2 0x65, in reversed order. A
        // letter with two marks gives three parts and is refused, since the form used here has one
        // diacritic byte per letter.
        if (parts.size() == 2 && parts[0] < 0x7F && parts[0] >= 0x41 &&
            Iso6937Diacritic(parts[1])) {
            out.push_back(static_cast<char>(Iso6937Diacritic(parts[1])));
            out.push_back(static_cast<char>(parts[0]));
            continue;
        }
        error = "character " + Describe(c) + " has no code in ISO/IEC 6937";
        return false;
    }
    return true;
}

// A character of UCS-2 or UTF-8 text: the control codes move to U+E086.. there.
char32_t Wide(char32_t c) {
    // U+008A becomes U+E08A, in the private use area.
    return IsControl(c) ? 0xE000 + c : c;
}

bool EncodeUcs2(const std::u32string& text, std::string& out, std::string& error) {
    for (char32_t c : text) {
        c = Wide(c);
        // Tested after Wide, whose results lie just above the surrogate range and pass. A
        // character above U+FFFF would need a surrogate pair, which UCS-2 does not have, so it is
        // refused.
        if (c > 0xFFFF || (c >= 0xD800 && c < 0xE000)) {
            error = "character " + Describe(c) + " is outside UCS-2";
            return false;
        }
        // High byte first: U+0416 is sent as 0x04 0x16.
        out.push_back(static_cast<char>(c >> 8));
        out.push_back(static_cast<char>(c & 0xFF));
    }
    return true;
}

// Has no error argument because EncodeText has already checked that the text converts to UTF-8 and
// back. A line break, U+008A, comes out as 0xEE 0x82 0x8A.
bool EncodeUtf8(const std::u32string& text, std::string& out) {
    std::u32string wide;
    for (char32_t c : text) wide.push_back(Wide(c));
    out +=
        QString::fromUcs4(wide.data(), static_cast<qsizetype>(wide.size())).toUtf8().toStdString();
    return true;
}

// One character at a time through iconv, so an unknown one is named.
bool EncodeIconv(const std::u32string& text, const char* charset, std::string& out,
                 std::string& error) {
    // One descriptor serves the whole text. The loop below leaves with break and not with return,
    // so that iconv_close is reached after a failure too.
    iconv_t cd = iconv_open(charset, "UTF-8");
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        error = std::string("iconv knows no ") + charset;
        return false;
    }
    bool ok = true;
    for (char32_t c : text) {
        if (IsControl(c)) {  // the C1 codes of the one-byte tables
            out.push_back(static_cast<char>(c));
            continue;
        }
        std::string in = QString::fromUcs4(&c, 1).toUtf8().toStdString();
        char buf[16];
        char* src = in.data();
        std::size_t srcLeft = in.size();
        char* dst = buf;
        std::size_t dstLeft = sizeof buf;
        // Input left over counts as a failure just like -1. On success dst has moved past the
        // bytes written, so dst - buf is the length of the encoded character.
        if (iconv(cd, &src, &srcLeft, &dst, &dstLeft) == static_cast<std::size_t>(-1) ||
            srcLeft != 0) {
            error = "character " + Describe(c) + " has no code in " + charset;
            ok = false;
            break;
        }
        out.append(buf, static_cast<std::size_t>(dst - buf));
    }
    iconv_close(cd);
    return ok;
}

// ISO/IEC 8859-12 does not exist, and parts 1 to 4 have no one-byte selector, so SelectorOf gives
// those the three-byte form.
bool HasOneByteSelector(int part) {
    return part >= 5 && part <= 15 && part != 12;
}

// Bytes of the selector at the start of a broadcast text.
std::size_t SelectorLength(const std::string& text) {
    if (text.empty()) return 0;
    const auto b = static_cast<std::uint8_t>(text[0]);
    // Characters start at 0x20, so a smaller first byte is a selector: 0x10 has two more bytes,
    // 0x1F one more. The min keeps a text that ends inside its selector from giving a length past
    // its end.
    if (b >= 0x20) return 0;
    if (b == 0x10) return std::min<std::size_t>(3, text.size());
    if (b == 0x1F) return std::min<std::size_t>(2, text.size());
    return 1;
}

// Length of the character starting at `at` in a text whose selector is `selector`.
std::size_t CharLength(const std::string& text, std::size_t at, std::uint8_t selector) {
    // Needs at < text.size(), which the loops of SplitText ensure.
    const auto b = static_cast<std::uint8_t>(text[at]);
    std::size_t n = 1;
    if (selector == 0x11) {
        n = 2;
    } else if (selector >= 0x12 && selector <= 0x14) {
        n = b >= 0x80 ? 2 : 1;
    } else if (selector == 0x15) {
        // The lead byte alone gives the length: 0xEE, which starts a moved control code, means 3
        // bytes.
        n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    } else if (selector >= 0x20 || selector == 0) {
        n = b >= 0xC1 && b <= 0xCF ? 2 : 1;  // ISO/IEC 6937: diacritic and letter
    }
    // A character cut off at the end yields the bytes that are left. The result is at least 1, so
    // SplitText always advances.
    return std::min(n, text.size() - at);
}

}  // namespace

// coding is written only on success; a refused name leaves the caller's value alone. Names are
// case sensitive.
bool ParseTextCoding(const std::string& name, TextCoding& coding) {
    TextCoding c;
    if (name == "iso6937") {
        c.table = Table::Iso6937;
    } else if (name == "ucs2") {
        c.table = Table::Ucs2;
    } else if (name == "utf8") {
        c.table = Table::Utf8;
    } else if (name == "ksx1001") {
        c.table = Table::KsX1001;
    } else if (name == "gb2312") {
        c.table = Table::Gb2312;
    } else if (name == "big5") {
        c.table = Table::Big5;
    } else if (name.rfind("iso8859-", 0) == 0) {
        // For "iso8859-9/0x10" the rest is "9/0x10"; the suffix sets long_selector and "9"
        // remains. The size must exceed 5 so that a suffix without a number is left in place and
        // refused below.
        std::string rest = name.substr(8);
        if (rest.size() > 5 && rest.compare(rest.size() - 5, 5, "/0x10") == 0) {
            c.long_selector = true;
            rest.resize(rest.size() - 5);
        }
        // At most two digits get through, so std::stoi can neither throw nor overflow. "05" is
        // taken as part 5.
        if (rest.empty() || rest.size() > 2 ||
            rest.find_first_not_of("0123456789") != std::string::npos)
            return false;
        c.table = Table::Iso8859;
        c.part = std::stoi(rest);
        if (c.part < 1 || c.part > 15 || c.part == 12) return false;
    } else {
        return false;
    }
    coding = c;
    return true;
}

std::string SelectorOf(const TextCoding& coding) {
    switch (coding.table) {
        case Table::Iso6937:
            return {};
        case Table::Iso8859:
            // Part 5 gives 0x01 and part 15 gives 0x0B.
            if (HasOneByteSelector(coding.part) && !coding.long_selector)
                return std::string(1, static_cast<char>(coding.part - 4));
            // The length is given because a plain literal would end at its zero byte. Part 2 gives
            // 0x10 0x00 0x02.
            return std::string("\x10\x00", 2) + static_cast<char>(coding.part);
        case Table::Ucs2:
            return "\x11";
        case Table::KsX1001:
            return "\x12";
        case Table::Gb2312:
            return "\x13";
        case Table::Big5:
            return "\x14";
        case Table::Utf8:
            return "\x15";
    }
    return {};
}

bool EncodeText(const std::string& utf8, const TextCoding& coding, std::string& out,
                std::string& error) {
    const QString s = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
    // fromUtf8 replaces malformed bytes with U+FFFD and reports nothing, so converting back and
    // comparing is what finds them.
    if (s.toUtf8().toStdString() != utf8) {
        error = "text is no valid UTF-8";
        return false;
    }
    const std::u32string text = CodePoints(s);
    // Checked for all tables before encoding, as a leading byte below 0x20 would be read as a
    // selector. A line break has to be given as U+008A, not as a newline.
    for (char32_t c : text)
        if (c < 0x20 || c == 0x7F) {
            error = "control character " + Describe(c) + " in a text";
            return false;
        }
    std::string body;
    bool ok = false;
    switch (coding.table) {
        case Table::Iso6937:
            ok = Encode6937(text, body, error);
            break;
        case Table::Iso8859:
            ok =
                EncodeIconv(text, ("ISO-8859-" + std::to_string(coding.part)).c_str(), body, error);
            break;
        case Table::Ucs2:
            ok = EncodeUcs2(text, body, error);
            break;
        case Table::KsX1001:
            ok = EncodeIconv(text, "EUC-KR", body, error);
            break;
        case Table::Gb2312:
            ok = EncodeIconv(text, "GB2312", body, error);
            break;
        case Table::Big5:
            ok = EncodeIconv(text, "BIG5", body, error);
            break;
        case Table::Utf8:
            ok = EncodeUtf8(text, body);
            break;
    }
    // out is assigned only after this, so a failed call leaves it unchanged.
    if (!ok) return false;
    // Without a selector a first byte below 0x20 would read as one: such a text cannot start
    // so (the encoders above write none).
    out = SelectorOf(coding) + body;
    return true;
}

// With max 3, the UTF-8 field 0x15 'a' U+00E9 'b' gives three pieces: 0x15 'a' (adding the
// two-byte letter would make 4), 0x15 with the letter (3 bytes), and 0x15 'b'. The repeated
// selector counts towards max in each piece.
std::vector<std::string> SplitText(const std::string& text, std::size_t max) {
    std::vector<std::string> pieces;
    const std::size_t selectorLength = SelectorLength(text);
    const std::string selector = text.substr(0, selectorLength);
    const std::uint8_t kind = selectorLength ? static_cast<std::uint8_t>(text[0]) : 0;
    std::size_t at = selectorLength;
    while (at < text.size()) {
        std::string piece = selector;
        while (at < text.size()) {
            const std::size_t n = CharLength(text, at, kind);
            // Every piece carries at least one character, even when max is tiny.
            if (piece.size() + n > max && piece.size() > selector.size()) break;
            piece.append(text, at, n);
            at += n;
        }
        pieces.push_back(std::move(piece));
    }
    if (pieces.empty() && !text.empty()) pieces.push_back(text);  // a selector alone
    return pieces;
}

std::string CutText(const std::string& text, std::size_t max) {
    if (text.size() <= max) return text;
    const std::vector<std::string> pieces = SplitText(text, max);
    std::string first = pieces.empty() ? std::string() : pieces.front();
    if (first.size() > max) first.resize(max);  // a selector longer than max
    return first;
}

}  // namespace tsgen
