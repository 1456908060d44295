// Broadcast text to UTF-8: typical service names in every table, each selector, control codes,
// broken input, the per-network default table, and iconv as an oracle for the ISO 8859 parts
// and for the composed letters of ISO/IEC 6937.
#include <gtest/gtest.h>
#include <iconv.h>

#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "base/Utf8.h"
#include "si/DvbText.h"
#include "si/NetworkTextTables.h"

namespace {

// Wraps the pointer and length interface so that a test row can be written as a string. The length
// comes from size(), so zero bytes inside the string reach the decoder. The defaults, a service
// name with ISO 6937 as the table, are what every call that passes only bytes relies on.
std::string Decode(const std::string& bytes, DvbTextUse use = DvbTextUse::Name,
                   DvbTable table = DvbTable::Iso6937) {
    return DecodeDvbText(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size(), use,
                         table);
}

// iconv's own answer for the bytes, none when it refuses any of them.
std::optional<std::string> Iconv(const char* charset, const std::string& bytes) {
    // A charset that iconv does not know gives none as well, so a caller cannot tell it from
    // refused bytes.
    iconv_t cd = iconv_open("UTF-8", charset);
    if (cd == reinterpret_cast<iconv_t>(-1)) return std::nullopt;
    // iconv takes a pointer to non-const input and advances it, so it works on a copy.
    std::string in = bytes;
    // Ample for the one or two bytes the tests pass; a result too long for it makes iconv return
    // -1 and so counts as no answer.
    char out[64];
    char* inp = in.data();
    std::size_t inLeft = in.size();
    char* outp = out;
    std::size_t outLeft = sizeof out;
    const std::size_t r = iconv(cd, &inp, &inLeft, &outp, &outLeft);
    iconv_close(cd);
    // -1 covers invalid and truncated input alike. Both give none instead of the part converted so
    // far, because a partial answer would be useless as an oracle.
    if (r == static_cast<std::size_t>(-1) || inLeft != 0) return std::nullopt;
    return std::string(out, outp);
}

// For failure messages. The loop variable is unsigned because a plain char may be signed: 0xC8
// would then be passed as a negative int and no longer print as two digits. The buffer holds
// exactly two digits, the blank and the terminating zero.
std::string Hex(const std::string& s) {
    std::string h;
    char b[4];
    for (unsigned char c : s) {
        std::snprintf(b, sizeof b, "%02X ", c);
        h += b;
    }
    return h;
}

}  // namespace

// A one-byte selector from 0x01 to 0x0B names the ISO 8859 part four higher, so 0x01 is 8859-5 and
// 0x0B is 8859-15. In the Cyrillic row 0xBF lies 0x1F above 0xA0 and becomes U+041F. Literals are
// split after an escape where the next letter is also a hex digit, since "\x0BCa" would be read as
// one long escape.
TEST(DvbText, TypicalServiceNamesInTheirTables) {
    struct Case {
        const char* what;
        // A std::string and not a char pointer: the UCS-2 and three-byte selector rows contain
        // zero bytes, which survive only when the string is built with an explicit length.
        std::string bytes;
        const char* expected;
    } cases[] = {
        {"ISO 6937 diaeresis before O", "Radio \xC8Osterreich", "Radio \u00D6sterreich"},
        {"ISO 6937 euro sign", "Preis 5 \xA4", "Preis 5 \u20AC"},
        {"Cyrillic, ISO 8859-5", "\x01\xBF\xD5\xE0\xD2\xEB\xD9 \xDA\xD0\xDD\xD0\xDB",
         "\u041F\u0435\u0440\u0432\u044B\u0439 \u043A\u0430\u043D\u0430\u043B"},  // Первый канал
        {"Greek, ISO 8859-7", "\x03\xC5\xD1\xD4 \xC5\xEB\xEB\xDC\xE4\xE1",
         "\u0395\u03A1\u03A4 \u0395\u03BB\u03BB\u03AC\u03B4\u03B1"},  // ΕΡΤ Ελλάδα
        {"three-byte selector, ISO 8859-2",
         std::string("\x10\x00\x02\xC8"
                     "esk\xE1 televize",
                     18),
         "\u010Cesk\u00E1 televize"},
        {"UCS-2", std::string("\x11\x00N\x00H\x00K\x7D\xCF\x54\x08", 11), "NHK\u7DCF\u5408"},
        {"UTF-8 with bytes 0x80..0x9F inside", "\x15\xC4\x8Ct1 \xC5\xA0port \xC5\x91 \xE2\x82\xAC",
         "\u010Ct1 \u0160port \u0151 \u20AC"},
        {"plain ASCII", "Das Erste HD", "Das Erste HD"},
        {"Latin-9 euro, ISO 8859-15",
         "\x0B"
         "Canal \xA4 \xA6",
         "Canal \u20AC \u0160"},
        {"Turkish, ISO 8859-9", "\x05T\xDCRK \xDDstanbul \xFE\xF0\xFD",
         "T\u00DCRK \u0130stanbul \u015F\u011F\u0131"},
        {"Chinese, GB2312", "\x13\xD6\xD0\xD1\xEB\xB5\xE7\xCA\xD3\xCC\xA8",
         "\u4E2D\u592E\u7535\u89C6\u53F0"},                                     // 中央电视台
        {"Korean, KS X 1001", "\x12KBS \xC7\xD1\xB1\xB9", "KBS \uD55C\uAD6D"},  // KBS 한국
        {"Chinese, Big5 (trail bytes below 0x80)", "\x14\xA4\xA4\xB5\xF8 \xA5\x78\xC6\x57",
         "\u4E2D\u8996 \u53F0\u7063"},  // 中視 台灣
    };
    for (const Case& c : cases) EXPECT_EQ(Decode(c.bytes), c.expected) << c.what;
}

// ISO 6937 puts the mark before its letter, Unicode after it, so the decoder has to hold the mark
// until it sees the next byte. 0xC8 'o' becomes the single letter U+00F6, while 0xC8 'b' has no
// composed form and comes out swapped, as 'b' and U+0308. A mark followed by something that cannot
// carry it disappears, but what follows is still decoded in its own right.
TEST(DvbText, Iso6937MarksComposeWithTheLetterAfterThem) {
    struct Case {
        std::string bytes;
        const char* expected;
    } cases[] = {
        {"Gr\xC8u\xFB"
         "e aus K\xC8oln",
         "Gr\u00FC\u00DFe aus K\u00F6ln"},
        {"\xC2"
         "e\xC1"
         "a\xC3o\xC4n\xCB"
         "c\xCFS\xCD"
         "o\xCE"
         "a\xCAu",
         "\u00E9\u00E0\u00F4\u00F1\u00E7\u0160\u0151\u0105\u016F"},
        {"\xC2g", "\u0123"},  // the lower-case g cedilla is written with the acute
        {"\xC9u", "\u00FC"},  // the older diaeresis
        {"\xC8"
         "b",
         "b\u0308"},          // no precomposed form: letter and combining mark
        {"\xC2 ", "\u00B4"},  // mark + space: the mark itself
        {"\xC8"
         "1",
         "1"},           // before a digit: the mark is left out
        {"A\xC8", "A"},  // at the end: left out
        {"\xC8\xC2"
         "e",
         "\u00E9"},  // before another mark: left out
        {"\xC8\x8A"
         "a",
         " a"},  // before a control code: left out
        {"\xA9quoted\xBA \xD3 \xD4", "\u2018quoted\u201D \u00A9 \u2122"},
        {"\xC0\xD8\xE5x", "x"},  // unused positions
    };
    // These rows have no name, so the bytes themselves identify a failing one.
    for (const Case& c : cases) EXPECT_EQ(Decode(c.bytes), c.expected) << Hex(c.bytes);
}

TEST(DvbText, ControlCodes) {
    // Emphasis on/off dropped; the line break a blank in names, a line break in texts; the
    // other C0 and C1 codes and DEL dropped.
    const std::string raw =
        "\x86"
        "Fu\x87\xDF"
        "ball\x8A"
        "live\x1F\x9F\x7F!";
    // Selector 0x05 makes the table 8859-9, where 0xDF is the sharp s; ISO 6937 has that letter at
    // 0xFB. The 0x1F in the middle is dropped as a control code, although as the first byte it
    // would act as a selector.
    EXPECT_EQ(Decode("\x05" + raw), "Fu\u00DFball live!");
    EXPECT_EQ(Decode("\x05" + raw, DvbTextUse::EventName), "Fu\u00DFball live!");
    // A single 0x8A becomes two characters, CR and LF, so a text can come out longer than the
    // count of its codes suggests.
    EXPECT_EQ(Decode("\x05" + raw, DvbTextUse::Text), "Fu\u00DFball\r\nlive!");
    // The same codes as characters in the two-byte and UTF-8 tables (U+0080.., U+E080..).
    EXPECT_EQ(Decode(std::string("\x11\xE0\x86\x00"
                                 "A\xE0\x87\xE0\x8A\x00\x8A\x00"
                                 "B",
                                 13),
                     DvbTextUse::Text),
              "A\r\n\r\nB");
    // C2 86 and C2 8A are the UTF-8 forms of U+0086 and U+008A, and EE 82 87 is that of U+E087.
    // The codes are therefore recognised after the UTF-8 sequence is decoded, not by looking at
    // raw bytes.
    EXPECT_EQ(Decode("\x15\xC2\x86"
                     "A\xEE\x82\x87\xC2\x8A"
                     "B",
                     DvbTextUse::Text),
              "A\r\nB");
    // A single control byte between UTF-8 characters, as some broadcasters send it.
    EXPECT_EQ(Decode("\x15\xC3\xA4\x8A\xC3\xB6", DvbTextUse::Text), "\u00E4\r\n\u00F6");
    // 0x00 ends a service name; event names and texts go on after it.
    EXPECT_EQ(Decode(std::string("ab\0cd", 5)), "ab");
    // Event names share the blank for a line break with service names, but not the stop at 0x00,
    // so the three uses cannot be reduced to two.
    EXPECT_EQ(Decode(std::string("ab\0cd", 5), DvbTextUse::EventName), "abcd");
    // In the two-byte table the terminator is a whole unit 0x0000. The zero high byte of 'a' (00
    // 61) must not end the name.
    EXPECT_EQ(Decode(std::string("\x11\x00"
                                 "a\x00\x00\x00"
                                 "b",
                                 7)),
              "a");
    EXPECT_EQ(Decode(std::string("\x11\x00"
                                 "a\x00\x00\x00"
                                 "b",
                                 7),
                     DvbTextUse::Text),
              "ab");
}

// The rule behind all rows: bytes that cannot be decoded vanish without a replacement character,
// and decoding goes on with the next usable byte. An unusable selector is not shown either, and
// after it only ASCII is kept: 0x08 followed by "ab" and 0xE9 gives "ab". The surrogate pair is
// the valid counterpart to the lone one: D83D DE00 is 0x10000 + 0x3D * 0x400 + 0x200 = U+1F600.
TEST(DvbText, BrokenInputGivesTheReadableRest) {
    struct Case {
        const char* what;
        std::string bytes;
        const char* expected;
    } cases[] = {
        {"empty", "", ""},
        {"selector only", "\x05", ""},
        {"three-byte selector only", std::string("\x10\x00\x05", 3), ""},
        {"three-byte selector cut short", std::string("\x10\x00", 2), ""},
        {"0x10 with a first byte not 0",
         "\x10\x01\x05"
         "abc\xE9",
         "abc"},
        {"0x10 with part 12",
         std::string("\x10\x00\x0C"
                     "x\xE9y",
                     6),
         "xy"},
        {"0x10 with part 0",
         std::string("\x10\x00\x00"
                     "x\xE9y",
                     6),
         "xy"},
        {"reserved selector 0x08 (8859-12)",
         "\x08"
         "ab\xE9",
         "ab"},
        {"reserved selector 0x0C",
         "\x0C"
         "ab\xE9",
         "ab"},
        {"reserved selector 0x0F",
         "\x0F"
         "ab\xE9",
         "ab"},
        {"reserved selector 0x16",
         "\x16"
         "ab\xC8"
         "c",
         "abc"},
        {"reserved selector 0x1E",
         "\x1E"
         "ab",
         "ab"},
        {"encoding type id 0x1F",
         "\x1F\x01"
         "ab\xFF",
         "ab"},
        {"UCS-2 with an odd byte",
         std::string("\x11\x00"
                     "A\x00",
                     4),
         "A"},
        {"UCS-2 of one byte", std::string("\x11\x00", 2), ""},
        {"UCS-2 lone surrogate",
         std::string("\x11\xD8\x00\x00"
                     "A",
                     5),
         "A"},
        {"UCS-2 surrogate pair", std::string("\x11\xD8\x3D\xDE\x00", 5), "\U0001F600"},
        {"UTF-8 cut short",
         "\x15"
         "A\xE2\x82",
         "A"},
        {"UTF-8 bad bytes inside",
         "\x15"
         "A\xFF\xC0\xAF"
         "B\xED\xA0\x80"
         "C",
         "ABC"},
        {"UTF-8 overlong",
         "\x15\xE0\x80\xAF"
         "x",
         "x"},
        {"GB2312 cut short", "\x13\xD6\xD0\xD1", "\u4E2D"},
        {"GB2312 lead before ASCII",
         "\x13\xD6"
         "A",
         "A"},
        {"GB2312 pair not in the table",
         "\x13\xAA\xA1"
         "B",
         "B"},
        {"Big5 cut short", "\x14\xA4", ""},
        {"8859-3 unused position",
         std::string("\x10\x00\x03\xA5"
                     "x",
                     5),
         "x"},
        {"8859-7 unused position",
         "\x03\xFF"
         "x",
         "x"},
    };
    for (const Case& c : cases) EXPECT_EQ(Decode(c.bytes), c.expected) << c.what;
    // The null pointer comes with a length of 5, so the decoder has to check the pointer itself
    // and not just an empty length.
    EXPECT_EQ(DecodeDvbText(nullptr, 5, DvbTextUse::Name), "");
}

// Every byte 0xA0..0xFF of every ISO 8859 part, by each of its selectors, against iconv.
TEST(DvbText, Iso8859PartsAgreeWithIconv) {
    // Counts the comparisons so that the check after the loops notices when a changed range or
    // condition skips some.
    int compared = 0;
    for (int part = 1; part <= 15; ++part) {
        if (part == 12) continue;
        char charset[16];
        std::snprintf(charset, sizeof charset, "ISO-8859-%d", part);
        // The explicit length 2 keeps the zero byte of the three-byte selector; the part number
        // itself is the third byte.
        std::vector<std::string> selectors = {std::string("\x10\x00", 2) + static_cast<char>(part)};
        // Parts 1 to 4 have no one-byte selector. From part 5 on it is the part minus 4: 5 gives
        // 0x01 and 15 gives 0x0B.
        if (part >= 5) selectors.push_back(std::string(1, static_cast<char>(part - 4)));
        for (const std::string& selector : selectors) {
            for (int b = 0xA0; b <= 0xFF; ++b) {
                const std::string byte(1, static_cast<char>(b));
                const std::optional<std::string> oracle = Iconv(charset, byte);
                // Where a part leaves a position unused iconv refuses the byte, and the decoder is
                // expected to drop it, hence the empty string.
                EXPECT_EQ(Decode(selector + byte), oracle.value_or(""))
                    << charset << " selector " << Hex(selector) << "byte " << Hex(byte);
                ++compared;
            }
        }
        // And as the default table a network's setting names.
        const DvbTable table = *Iso8859Table(part);
        // No selector here, so the table argument alone decides what 0xE9 means.
        EXPECT_EQ(Decode("x\xE9", DvbTextUse::Name, table),
                  "x" + Iconv(charset, "\xE9").value_or(""));
    }
    // 14 parts (1 to 15 without 12) with the three-byte selector and 10 of them (5 to 15 without
    // 12) with the one-byte selector, 96 bytes each: 2304 in all.
    EXPECT_EQ(compared, 14 * 96 + 10 * 96);
}

// The single characters and the composed letters of ISO/IEC 6937 against glibc's ISO_6937,
// where glibc has an answer; where it differs the table here follows EN 300 468.
TEST(DvbText, Iso6937AgreesWithIconvWhereIconvAnswers) {
    for (int b = 0xA0; b <= 0xFF; ++b) {
        // These positions are the marks, which mean nothing without a letter; the loops below take
        // them in pairs.
        if (b >= 0xC1 && b <= 0xCF) continue;
        const std::string byte(1, static_cast<char>(b));
        const std::optional<std::string> oracle = Iconv("ISO_6937", byte);
        if (b == 0xA4) {
            EXPECT_EQ(Decode(byte), "\u20AC");  // the euro sign, which glibc lacks
        } else if (b == 0xD0) {
            EXPECT_EQ(Decode(byte), "\u2015");  // horizontal bar; glibc has the em dash
        } else if (b == 0xE2) {
            EXPECT_EQ(Decode(byte), "\u0110");  // D with stroke; glibc has the eth, alike
        } else if (oracle) {
            EXPECT_EQ(Decode(byte), *oracle) << Hex(byte);
        }
    }
    // The number sign and the general currency sign have their own positions, so 0xA4 is free for
    // the euro sign.
    EXPECT_EQ(Decode("\xA6\xA8"), "#\u00A4");
    int composed = 0;
    for (int mark = 0xC1; mark <= 0xCF; ++mark) {
        if (mark == 0xC9 || mark == 0xCC) continue;  // glibc has neither
        for (int letter = 'A'; letter <= 'z'; ++letter) {
            // Skips the six ASCII characters between 'Z' and 'a', which are not letters.
            if (letter > 'Z' && letter < 'a') continue;
            const std::string pair = {static_cast<char>(mark), static_cast<char>(letter)};
            const std::optional<std::string> oracle = Iconv("ISO_6937", pair);
            if (oracle) {
                EXPECT_EQ(Decode(pair), *oracle) << Hex(pair);
                // The pair 0xC2 'g' is left out of the fallback check when iconv refuses it,
                // because the decoder does compose it, to U+0123, and its first byte is then not
                // 'g'.
                ++composed;
            } else if (pair != "\xC2g") {
                // No precomposed letter: the letter and the combining mark.
                const std::string got = Decode(pair);
                // An ASSERT, since the next line reads the first byte and an empty string has
                // none.
                ASSERT_FALSE(got.empty()) << Hex(pair);
                EXPECT_EQ(got[0], static_cast<char>(letter)) << Hex(pair);
                // CharacterCount has to take letter and combining mark as one character. A mark
                // that was lost would also give 1 here, so this line shows only that nothing extra
                // came out.
                EXPECT_EQ(vorn_utf8::CharacterCount(got), 1u) << Hex(pair);
            }
        }
    }
    // Keeps the test from passing with hardly any comparison, for instance where iconv does not
    // know ISO_6937 and this count stays 0. The loops try 13 marks with 52 letters, 676 pairs, of
    // which only some have a composed form.
    EXPECT_GT(composed, 150);
}

// The same byte 0xDD gives three letters: U+0130 in 8859-9, U+00DD in 8859-1 and U+043D in 8859-5.
// The third case passes 8859-9 as the default and still gets the Cyrillic letter, so a selector in
// the text wins over the network's setting.
TEST(DvbText, DefaultTableAppliesOnlyWithoutASelector) {
    EXPECT_EQ(Decode("Kanal \xDD", DvbTextUse::Name, DvbTable::Iso8859_9), "Kanal \u0130");
    EXPECT_EQ(Decode("Kanal \xDD", DvbTextUse::Name, DvbTable::Iso8859_1), "Kanal \u00DD");
    EXPECT_EQ(Decode("\x01"
                     "Kanal \xDD",
                     DvbTextUse::Name, DvbTable::Iso8859_9),
              "Kanal \u043D");  // its selector names 8859-5
    // Read as ISO 6937, 0xC3 would be a mark, so the default table must be applied before any byte
    // is interpreted.
    EXPECT_EQ(Decode("\xC3\xA4", DvbTextUse::Name, DvbTable::Utf8), "\u00E4");
}

// Case and the separators in a name do not matter. A Latin number is not a part number: latin5 is
// 8859-9 and latin9 is 8859-15. Unknown names give none and not a fallback table, so that the
// caller can report them.
TEST(DvbText, TableNames) {
    struct Case {
        const char* name;
        std::optional<DvbTable> table;
    } cases[] = {
        {"ISO-8859-9", DvbTable::Iso8859_9},
        {"iso8859_15", DvbTable::Iso8859_15},
        {"8859-2", DvbTable::Iso8859_2},
        {"latin1", DvbTable::Iso8859_1},
        {"Latin-5", DvbTable::Iso8859_9},
        {"latin9", DvbTable::Iso8859_15},
        {"ISO 6937", DvbTable::Iso6937},
        {"utf-8", DvbTable::Utf8},
        {"EUC-KR", DvbTable::Korean},
        {"Big5", DvbTable::Big5},
        {"ISO-8859-12", std::nullopt},
        {"ISO-8859-16", std::nullopt},
        {"latin10", std::nullopt},
        {"koi8-r", std::nullopt},
        {"", std::nullopt},
        {"8859-999", std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(ParseDvbTableName(c.name), c.table) << c.name;
    // Walks the enumerators by value, which needs them to run without gaps from 0 to AsciiOnly,
    // except for the one value after Iso8859_11. A table added after AsciiOnly is not covered
    // until this bound moves.
    for (int t = 0; t <= static_cast<int>(DvbTable::AsciiOnly); ++t) {
        if (t == static_cast<int>(DvbTable::Iso8859_11) + 1) continue;  // no part 12
        const DvbTable table = static_cast<DvbTable>(t);
        // Each table's own name has to be readable again, because settings are written with these
        // names and parsed back.
        EXPECT_EQ(ParseDvbTableName(DvbTableName(table)), table) << DvbTableName(table);
    }
}

// Entries may be separated by blanks, tabs, commas or semicolons, repeated ones included, and ids
// may be hex or decimal: 8469 is 0x2115. One bad entry does not spoil the rest. Rejected here are
// "bad" without a table, 70000, which exceeds 16 bits, and the unknown name koi8; they are
// reported in input order, joined by a comma and a blank.
TEST(NetworkTextTables, SettingTextNamesTablesByNetwork) {
    std::string rejected;
    const CNetworkTextTables::Map map = CNetworkTextTables::Parse(
        " 0x2114=ISO-8859-9; 8469=latin1,bad 70000=latin1\t1=koi8 0x3001=UTF-8;;", &rejected);
    const CNetworkTextTables::Map expected = {
        {0x2114, DvbTable::Iso8859_9}, {0x2115, DvbTable::Iso8859_1}, {0x3001, DvbTable::Utf8}};
    EXPECT_EQ(map, expected);
    EXPECT_EQ(rejected, "bad, 70000=latin1, 1=koi8");
    // The output is uniform whatever the input looked like: hex ids and full table names, so
    // 8469=latin1 comes back as 0x2115=ISO-8859-1.
    EXPECT_EQ(CNetworkTextTables::Format(map),
              "0x2114=ISO-8859-9, 0x2115=ISO-8859-1, 0x3001=UTF-8");
    EXPECT_EQ(CNetworkTextTables::Parse(CNetworkTextTables::Format(map)), map);
    EXPECT_TRUE(CNetworkTextTables::Parse("").empty());

    CNetworkTextTables tables;
    // Before Set, and for a network that is not listed, the answer is ISO 6937, the same default
    // as with no tables object at all.
    EXPECT_EQ(tables.DefaultFor(0x2114), DvbTable::Iso6937);
    tables.Set(map);
    EXPECT_EQ(tables.DefaultFor(0x2114), DvbTable::Iso8859_9);
    EXPECT_EQ(tables.DefaultFor(0x2116), DvbTable::Iso6937);
    EXPECT_EQ(DefaultTableFor(nullptr, 0x2114), DvbTable::Iso6937);
}

// The converters and tables are shared: threads decoding at once (the scan thread and the
// section worker) get the same answers as one alone, the first use included.
TEST(DvbText, ThreadsDecodingAtOnceGetTheSameTexts) {
    // One text for each kind of table, so that the threads meet in different converters. 0x10 0x00
    // 0x0E and 0x0A are two selectors for the same part, 8859-14.
    const std::vector<std::string> texts = {"\x12KBS \xC7\xD1\xB1\xB9",
                                            "\x13\xD6\xD0\xD1\xEB",
                                            "\x14\xA4\xA4\xA5\x78",
                                            std::string("\x10\x00\x0E\xA1\xFE", 5),
                                            "\x0A\xA1\xFF",
                                            "Radio \xC8Osterreich"};
    // Sized before the threads start and not changed afterwards: each thread keeps a reference to
    // its own element, so growing the outer vector would leave the references dangling. No two
    // threads write to the same element, so no lock is needed.
    std::vector<std::vector<std::string>> results(4);
    std::vector<std::thread> threads;
    for (auto& result : results)
        threads.emplace_back([&texts, &result] {
            for (int i = 0; i < 200; ++i)
                for (const std::string& t : texts) result.push_back(Decode(t));
        });
    // All threads must have finished before the results are read below.
    for (auto& t : threads) t.join();
    // Each thread stores 200 rounds of 6 texts, 1200 results in a fixed order, so k % 6 finds the
    // text that result k came from. The expected value is decoded again here, with no other thread
    // running.
    for (std::size_t k = 0; k < results[0].size(); ++k) {
        EXPECT_EQ(results[0][k], Decode(texts[k % texts.size()]));
        for (const auto& other : results) EXPECT_EQ(other[k], results[0][k]);
    }
}
