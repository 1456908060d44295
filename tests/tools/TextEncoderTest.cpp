// The generator's text encoder: hand-checked bytes for each character table, iconv as the oracle
// for the ISO/IEC 8859 parts, UCS-2 and glibc's ISO_6937, the split of long texts between
// characters, and the description file's text tables on air.
#include <gtest/gtest.h>

#include <iconv.h>

#include <string>
#include <vector>

#include "tools/tsgen/DescriptionFile.h"
#include "tools/tsgen/SectionWriter.h"
#include "tools/tsgen/TextEncoder.h"

using namespace tsgen;

namespace {

std::string Hex(const std::string& bytes) {
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char c : bytes) {
        if (!out.empty()) out.push_back(' ');
        out.push_back(digits[c >> 4]);
        out.push_back(digits[c & 15]);
    }
    return out;
}

// iconv over a whole text; false when it stops on a character.
bool Iconv(const std::string& in, const char* from, const char* to, std::string& out) {
    iconv_t cd = iconv_open(to, from);
    if (cd == reinterpret_cast<iconv_t>(-1)) return false;
    std::string src = in;
    char* s = src.data();
    std::size_t left = src.size();
    std::string buffer(in.size() * 4 + 16, '\0');
    char* d = buffer.data();
    std::size_t room = buffer.size();
    const bool ok = iconv(cd, &s, &left, &d, &room) != static_cast<std::size_t>(-1) && left == 0;
    iconv_close(cd);
    out.assign(buffer.data(), static_cast<std::size_t>(d - buffer.data()));
    return ok;
}

TextCoding Coding(const std::string& name) {
    TextCoding c;
    EXPECT_TRUE(ParseTextCoding(name, c)) << name;
    return c;
}

std::string Encode(const std::string& utf8, const std::string& table) {
    std::string out, error;
    EXPECT_TRUE(EncodeText(utf8, Coding(table), out, error)) << table << ": " << error;
    return out;
}

std::string Utf8(char32_t c) {
    std::string out;
    if (c < 0x80) {
        out.push_back(static_cast<char>(c));
    } else if (c < 0x800) {
        out.push_back(static_cast<char>(0xC0 | c >> 6));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    } else {
        out.push_back(static_cast<char>(0xE0 | c >> 12));
        out.push_back(static_cast<char>(0x80 | (c >> 6 & 0x3F)));
        out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
    }
    return out;
}

}  // namespace

TEST(TextEncoder, EachTableWritesItsSelectorAndBytes) {
    struct Case {
        const char* table;
        std::string text;  // UTF-8
        std::string want;
    } cases[] = {
        // ISO/IEC 6937: the diacritic byte before its letter, single-byte letters and signs.
        {"iso6937", "Vorn S\u00fcd HD", "Vorn S\xC8ud HD"},
        {"iso6937", "Vorn Rundfunk \u00d6sterreich", "Vorn Rundfunk \xC8Osterreich"},
        {"iso6937", "1000 \u20ac f\u00fcr Gro\u00df", "1000 \xA4 f\xC8ur Gro\xFB"},
        {"iso6937", "\u0141\u00f3d\u017a, \u00c6r\u00f8", "\xE8\xC2od\xC2z, \xE1r\xF9"},
        {"iso6937", "\u010ce\u0161tina \u00c5 \u00d1and\u00fa",
         "\xCF"
         "Ce\xCFstina \xCA"
         "A \xC4"
         "Nand\xC2u"},
        {"iso6937", "\u00abQuiz\u00bb \u00a9 \u2122 \u266a", "\xABQuiz\xBB \xD3 \xD4 \xD5"},
        {"iso6937", "\u0086Abend\u0087",
         "\x86"
         "Abend\x87"},
        // ISO/IEC 8859: one-byte selectors 0x01..0x0B, else 0x10 0x00 N.
        {"iso8859-5", "\u0412\u043e\u0440\u043d \u041e\u0434\u0438\u043d",
         "\x01\xB2\xDE\xE0\xDD \xBE\xD4\xD8\xDD"},
        {"iso8859-5/0x10", "\u0412\u043e\u0440\u043d",
         std::string("\x10\x00\x05", 3) + "\xB2\xDE\xE0\xDD"},
        {"iso8859-7", "\u039a\u03cc\u03c3\u03bc\u03bf\u03c2", "\x03\xCA\xFC\xF3\xEC\xEF\xF2"},
        {"iso8859-9", "Fu\u00dfball",
         "\x05"
         "Fu\xDF"
         "ball"},
        {"iso8859-15", "5 \u20ac",
         "\x0B"
         "5 \xA4"},
        {"iso8859-2", "\u0141\u00f3d\u017a",
         std::string("\x10\x00\x02", 3) + "\xA3\xF3"
                                          "d\xBC"},
        {"iso8859-1", "Caf\u00e9", std::string("\x10\x00\x01", 3) + "Caf\xE9"},
        {"iso8859-5", "A\u0086B",
         "\x01"
         "A\x86"
         "B"},
        // UCS-2 big-endian, control codes at U+E086..
        {"ucs2", "Vorn \u03a1\u20ac",
         std::string("\x11\x00V\x00o\x00r\x00n\x00 \x03\xA1\x20\xAC", 15)},
        {"ucs2", "A\u008aB",
         std::string("\x11\x00"
                     "A\xE0\x8A\x00"
                     "B",
                     7)},
        // UTF-8.
        {"utf8", "Vorn \u041c\u0438\u0440 \u2605", "\x15Vorn \u041c\u0438\u0440 \u2605"},
        {"utf8", "\u0086X", "\x15\xEE\x82\x86X"},
        // The Korean and Chinese tables.
        {"ksx1001", "\ud55c", "\x12\xC7\xD1"},
        {"gb2312", "\u4e2d", "\x13\xD6\xD0"},
        {"big5", "\u4e2d", "\x14\xA4\xA4"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.table) + " " + c.text);
        EXPECT_EQ(Hex(Encode(c.text, c.table)), Hex(c.want));
    }
}

TEST(TextEncoder, CharactersOutsideTheTableAndBadNamesAreErrors) {
    struct Case {
        const char* table;
        std::string text;
    } bad[] = {
        {"iso6937", "\u0416"},             // Cyrillic
        {"iso6937", "\u01d8"},             // two diacritics on one letter
        {"iso8859-5", "\u00e4"},           // no a with diaeresis in Cyrillic
        {"iso8859-1", "\u20ac"},           // no euro in Latin-1
        {"ucs2", "\U0001F600"},            // outside the BMP
        {"utf8", "line\nbreak"},           // control characters other than the DVB codes
        {"utf8", std::string("\xC3", 1)},  // broken UTF-8
    };
    for (const auto& c : bad) {
        std::string out, error;
        EXPECT_FALSE(EncodeText(c.text, Coding(c.table), out, error)) << c.table << " " << c.text;
        EXPECT_FALSE(error.empty());
    }
    TextCoding coding;
    for (const char* name : {"iso8859-12", "iso8859-16", "iso8859-0", "iso8859-", "latin1",
                             "iso8859-5/0x11", "UTF8", ""})
        EXPECT_FALSE(ParseTextCoding(name, coding)) << name;
}

// Every character of each ISO/IEC 8859 part (as iconv decodes its bytes) encodes back to those
// bytes after the part's selector.
TEST(TextEncoder, Iso8859PartsRoundTripWithIconv) {
    for (int part = 1; part <= 15; ++part) {
        if (part == 12) continue;
        SCOPED_TRACE(part);
        const std::string charset = "ISO-8859-" + std::to_string(part);
        std::string bytes = "Az09 ";
        std::string text = bytes;
        for (int b = 0xA0; b <= 0xFF; ++b) {
            std::string one(1, static_cast<char>(b)), utf8;
            if (!Iconv(one, charset.c_str(), "UTF-8", utf8)) continue;  // unassigned in the part
            bytes += one;
            text += utf8;
        }
        const std::string selector = part >= 5
                                         ? std::string(1, static_cast<char>(part - 4))
                                         : std::string("\x10\x00", 2) + static_cast<char>(part);
        EXPECT_EQ(Hex(Encode(text, "iso8859-" + std::to_string(part))), Hex(selector + bytes));
        EXPECT_EQ(Hex(Encode(text, "iso8859-" + std::to_string(part) + "/0x10")),
                  Hex(std::string("\x10\x00", 2) + static_cast<char>(part) + bytes));
    }
}

// The hand-made ISO/IEC 6937 table against glibc's: a character glibc knows comes out the same
// from both. Beyond glibc's repertoire the encoder writes any letter with one diacritic as the
// pair (receivers compose them), the euro sign at 0xA4 as broadcast text has it, and the
// look-alikes of the bytes glibc gives to the capital eth and the em dash.
TEST(TextEncoder, Iso6937AgreesWithGlibc) {
    std::vector<char32_t> chars;
    for (char32_t c = 0x20; c < 0x7F; ++c) chars.push_back(c);
    for (char32_t c = 0xA0; c <= 0x17F; ++c) chars.push_back(c);
    for (char32_t c : {0x02C7, 0x02D8, 0x02DD, 0x2014, 0x2015, 0x2018, 0x2019, 0x201C, 0x201D,
                       0x2122, 0x2126, 0x215B, 0x2190, 0x2193, 0x266A})
        chars.push_back(c);
    int known = 0;
    for (char32_t c : chars) {
        const std::string utf8 = Utf8(c);
        std::string mine, error, glibc;
        const bool mineOk = EncodeText(utf8, Coding("iso6937"), mine, error);
        const bool glibcOk = Iconv(utf8, "UTF-8", "ISO_6937", glibc);
        SCOPED_TRACE(utf8);
        if (c == 0x24 || c == 0x23) {
            // glibc writes $ and # into the upper half as the 1983 edition did; the letters of
            // the lower half are ASCII in broadcast text.
            EXPECT_EQ(mine, utf8);
            continue;
        }
        if (glibcOk) {
            EXPECT_TRUE(mineOk) << error;
        }
        if (mineOk && !glibcOk) {
            const auto first = static_cast<unsigned char>(mine[0]);
            EXPECT_TRUE((mine.size() == 2 && first >= 0xC1 && first <= 0xCF) || c == 0x0110 ||
                        c == 0x2015)
                << Hex(mine);
        }
        if (mineOk && glibcOk) {
            EXPECT_EQ(Hex(mine), Hex(glibc));
            ++known;
        }
    }
    EXPECT_GT(known, 300);
    EXPECT_EQ(Hex(Encode("\u20ac", "iso6937")), "a4");
}

TEST(TextEncoder, Ucs2AndUtf8RoundTripWithIconv) {
    const std::string text =
        "Vorn \u03a1\u03ac\u03b4\u03b9\u03bf \u0420\u0430\u0434\u0438\u043e "
        "\u05e8\u05d3\u05d9\u05d5 "
        "\u0e27\u0e34\u0e17\u0e22\u0e38 \u30e9\u30b8\u30aa \u20ac\u2605";
    const std::string ucs2 = Encode(text, "ucs2");
    ASSERT_EQ(ucs2[0], '\x11');
    std::string back;
    ASSERT_TRUE(Iconv(ucs2.substr(1), "UCS-2BE", "UTF-8", back));
    EXPECT_EQ(back, text);
    EXPECT_EQ(Encode(text, "utf8"), "\x15" + text);
}

TEST(TextEncoder, SplitCutsBetweenCharactersAndRepeatsTheSelector) {
    struct Case {
        std::string text;
        std::size_t max;
        std::vector<std::string> want;
    } cases[] = {
        {"abc", 2, {"ab", "c"}},
        {"ab\xC8ucd", 3, {"ab", "\xC8uc", "d"}},  // ISO/IEC 6937: diacritic and letter stay
        {"\x15"
         "a\xC3\xA9"
         "b",
         3,
         {"\x15"
          "a",
          "\x15\xC3\xA9",
          "\x15"
          "b"}},
        {"\x15\xE2\x82\xAC\xE2\x82\xAC", 5, {"\x15\xE2\x82\xAC", "\x15\xE2\x82\xAC"}},
        {std::string("\x11\x00"
                     "A\x00"
                     "B\x00"
                     "C",
                     7),
         4,
         {std::string("\x11\x00"
                      "A",
                      3),
          std::string("\x11\x00"
                      "B",
                      3),
          std::string("\x11\x00"
                      "C",
                      3)}},
        {std::string("\x10\x00\x05"
                     "abcd",
                     7),
         5,
         {std::string("\x10\x00\x05"
                      "ab",
                      5),
          std::string("\x10\x00\x05"
                      "cd",
                      5)}},
        {"\x12\xC7\xD1"
         "a\xC7\xD1",
         4,
         {"\x12\xC7\xD1"
          "a",
          "\x12\xC7\xD1"}},
        {"\x05"
         "abc",
         249,
         {"\x05"
          "abc"}},
        {"", 10, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(Hex(c.text));
        const std::vector<std::string> got = SplitText(c.text, c.max);
        std::vector<std::string> gotHex, wantHex;
        for (const auto& g : got) gotHex.push_back(Hex(g));
        for (const auto& w : c.want) wantHex.push_back(Hex(w));
        EXPECT_EQ(gotHex, wantHex);
    }
    EXPECT_EQ(Hex(CutText("\x15"
                          "a\xC3\xA9",
                          3)),
              Hex("\x15"
                  "a"));
    EXPECT_EQ(CutText("short", 10), "short");
}

// A description file with character tables: names and event texts go on air encoded, the
// provider in a table of its own, the caption drawn as the name reads.
TEST(TextEncoder, DescriptionFileEncodesNamesAndTextsInTheirTables) {
    const std::string json = R"({"duration_s": 2, "media": false, "start_utc": 1766070000,
      "text_table": "iso6937",
      "services": [
        {"service_id": 1, "pmt_pid": "0x100", "service_name": "Vorn Süd HD",
         "provider_name": "Vorn Rundfunk Österreich",
         "present": {"event_id": 1, "name": "Grüße", "short_text": "1 €",
                     "extended_text": "Ärger", "language": "deu"},
         "following": {"event_id": 2, "name": "Мир", "text_table": "iso8859-5"}},
        {"service_id": 2, "pmt_pid": "0x101", "text_table": "ucs2", "provider_text_table": "utf8",
         "service_name": "Ρ", "provider_name": "Ü", "caption": "Bild",
         "present": {"event_id": 3, "name_hex": "05 41"}},
        {"service_id": 3, "pmt_pid": "0x102", "text_table": "bytes", "service_name": "\u00c4"}]})";
    MuxDesc mux;
    std::string error;
    ASSERT_TRUE(DescriptionFile::ParseMux(json, 0, mux, error)) << error;
    ASSERT_EQ(mux.services.size(), 3u);
    const ServiceDesc& a = mux.services[0];
    EXPECT_EQ(Hex(a.service_name), Hex("Vorn S\xC8ud HD"));
    EXPECT_EQ(Hex(a.provider_name), Hex("Vorn Rundfunk \xC8Osterreich"));
    EXPECT_EQ(a.caption, "Vorn Süd HD");
    EXPECT_EQ(Hex(a.present->name), Hex("Gr\xC8u\xFB"
                                        "e"));
    EXPECT_EQ(Hex(a.present->short_text), Hex("1 \xA4"));
    EXPECT_EQ(Hex(a.present->extended_text), Hex("\xC8"
                                                 "Arger"));
    EXPECT_EQ(Hex(a.following->name), Hex("\x01\xBC\xD8\xE0"));
    const ServiceDesc& b = mux.services[1];
    EXPECT_EQ(Hex(b.service_name), Hex(std::string("\x11\x03\xA1", 3)));
    EXPECT_EQ(Hex(b.provider_name), Hex("\x15\xC3\x9C"));
    EXPECT_EQ(b.caption, "Bild");
    EXPECT_EQ(Hex(b.present->name), "05 41");            // hex as given
    EXPECT_EQ(Hex(mux.services[2].service_name), "c4");  // a byte string as before
    EXPECT_TRUE(mux.services[2].caption.empty());

    const std::string bad = R"({"services": [{"service_id": 1, "text_table": "iso6937",
        "service_name": "Ж"}]})";
    EXPECT_FALSE(DescriptionFile::ParseMux(bad, 0, mux, error));
    EXPECT_NE(error.find("U+0416"), std::string::npos) << error;
    const std::string badTable = R"({"text_table": "latin9", "services": []})";
    EXPECT_FALSE(DescriptionFile::ParseMux(badTable, 0, mux, error));
}

// Long event texts in multi-byte tables: each extended event descriptor starts with the
// selector and holds whole characters, and together they give the text.
TEST(TextEncoder, ExtendedTextsSplitBetweenCharacters) {
    MuxDesc mux;
    mux.start_utc = 1766070000;
    auto& s = mux.services.emplace_back(ServiceDesc::Radio(1, "R", 0x100, 0x110));
    std::string text;
    for (int i = 0; i < 150; ++i) text += "\u00e4\u20ac";  // 2 + 3 bytes each
    const std::string onAir = Encode(text, "utf8");
    s.present = EventDesc::Make(1, mux.start_utc, 3600, "N", "", onAir);
    const std::vector<Section> sections = SectionWriter(mux).EitPf(s, 0);
    ASSERT_FALSE(sections.empty());
    const Bytes& e = sections.front().bytes;
    std::string joined;
    int count = 0;
    const std::size_t end = 26 + ((e[24] & 0x0F) << 8 | e[25]);
    for (std::size_t d = 26; d + 2 <= end; d += 2 + e[d + 1]) {
        if (e[d] != 0x4E) continue;
        ++count;
        const std::size_t items = e[d + 6];
        const std::size_t at = d + 7 + items;
        const std::string piece(e.begin() + static_cast<std::ptrdiff_t>(at + 1),
                                e.begin() + static_cast<std::ptrdiff_t>(at + 1 + e[at]));
        ASSERT_FALSE(piece.empty());
        EXPECT_EQ(piece[0], '\x15');
        std::string check;
        EXPECT_TRUE(Iconv(piece.substr(1), "UTF-8", "UTF-16BE", check)) << Hex(piece);
        joined += piece.substr(1);
    }
    EXPECT_EQ(count, 4);  // 750 bytes in pieces of at most 248 after the selector
    EXPECT_EQ(joined, text);
}
