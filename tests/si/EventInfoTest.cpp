// Event and time sections: date decoding, headings, which entry a section fills, texts across
// tables, the refresh interval, and the time offset table setting the (fake) clock.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "si/EventInfoDecoder.h"
#include "si/NetworkTextTables.h"
#include "tests/si/LogCapture.h"
#include "tests/si/RecordingSystemClock.h"
#include "tests/si/SiTestUtil.h"

namespace {

using sitest::Bytes;
using Clock = std::chrono::system_clock;

// This is day number 49273. The helpers and tests below that write a start time by hand use the
// same day as the byte pair 0xC0, 0x79.
constexpr std::uint16_t kMjd19931013 = 0xC079;
// The default both for the service number written into a section by Eit() and for the service that
// Rig::Event() passes to the decoder. A test for another service has to change both.
constexpr std::uint16_t kService = 0x0101;

// Copies the bytes unchanged and adds no table selector, so an escape such as \xC8 in a test
// string reaches the decoder as that raw byte.
Bytes Text(const std::string& s) {
    return Bytes(s.begin(), s.end());
}

// Builds the three language letters, a length byte and the name, then a length byte and the text.
// Both lengths are written from the real sizes, so a test that needs a wrong length has to write
// its bytes by hand. "News" without a text gives 3 + 1 + 4 + 1 = 9 bytes of body.
Bytes ShortEvent(const Bytes& name, const Bytes& text = {}) {
    Bytes body{'d', 'e', 'u', static_cast<std::uint8_t>(name.size())};
    body.insert(body.end(), name.begin(), name.end());
    body.push_back(static_cast<std::uint8_t>(text.size()));
    body.insert(body.end(), text.begin(), text.end());
    return sitest::Descriptor(0x4D, body);
}

// The first byte holds two 4-bit numbers, so both must stay below 16: number 1 of last 1 becomes
// 0x11. The 0 after the language is the length of the item list, which is left empty so that the
// text follows directly.
Bytes ExtendedEvent(int number, int last, const std::string& text) {
    Bytes body{static_cast<std::uint8_t>(number << 4 | last), 'd', 'e', 'u', 0,
               static_cast<std::uint8_t>(text.size())};
    body.insert(body.end(), text.begin(), text.end());
    return sitest::Descriptor(0x4E, body);
}

// The polarity is the lowest bit of the fourth byte: 0x03 means behind UTC, 0x02 ahead. After the
// current offset come the time of the next change (0xC079, 00:00:00) and the offset valid from
// then, 02:00. A decoder that took the later offset by mistake would therefore miss the 01:00 most
// tests expect.
Bytes LocalTimeOffset(bool minus, std::uint8_t hoursBcd, std::uint8_t minutesBcd) {
    return sitest::Descriptor(0x58, {'D', 'E', 'U', static_cast<std::uint8_t>(minus ? 0x03 : 0x02),
                                     hoursBcd, minutesBcd, 0xC0, 0x79, 0, 0, 0, 0x02, 0x00});
}

// The defaults describe event 1 from 20:00 to 20:30 UTC. With the start-up offset of +02:00 this
// is the "22:00 - 22:30" found in most expected headings.
struct EventSpec {
    std::uint16_t eventId = 1;
    std::uint16_t mjd = kMjd19931013;
    std::uint8_t hour = 0x20, minute = 0x00, second = 0x00;  // BCD
    std::uint8_t durH = 0x00, durM = 0x30, durS = 0x00;      // BCD
    Bytes descriptors;
    int loopLength = -1;  // as written; -1: the descriptors' size
};

// An EIT p/f actual section with one event.
Bytes Eit(int sectionNumber, const EventSpec& e, std::uint16_t service = kService) {
    Bytes body;
    sitest::Put16(body, 1);       // transport_stream_id
    sitest::Put16(body, 0x2101);  // original_network_id
    body.push_back(1);            // segment_last_section_number
    body.push_back(0x4E);         // last_table_id
    sitest::Put16(body, e.eventId);
    sitest::Put16(body, e.mjd);
    body.insert(body.end(), {e.hour, e.minute, e.second, e.durH, e.durM, e.durS});
    // An override changes just the written length field; the descriptors themselves still go into
    // the section whole. That is how a test makes the field disagree with the bytes that follow.
    const int loop = e.loopLength >= 0 ? e.loopLength : static_cast<int>(e.descriptors.size());
    // The length has 12 bits: the low half of this byte and the next byte. The 0x80 puts 4,
    // "running", into the three status bits above it and leaves the scrambling bit 0. A length of
    // 0x0FFF is written as 0x8F, 0xFF.
    body.push_back(static_cast<std::uint8_t>(0x80 | ((loop >> 8) & 0x0F)));
    body.push_back(static_cast<std::uint8_t>(loop));
    body.insert(body.end(), e.descriptors.begin(), e.descriptors.end());
    // The last section number is 1 even when a test sends only one of the two sections, so the
    // decoder sees a table that is still incomplete.
    return sitest::LongSection(0x4E, service, 0, sectionNumber, 1, body);
}

// Built by hand because this table has the short header: the UTC time follows the length directly,
// with no extension, version or section numbers, yet the section still ends in a CRC.
Bytes Tot(std::uint16_t mjd, std::uint8_t h, std::uint8_t m, std::uint8_t s,
          const Bytes& descriptors) {
    Bytes t{0x73, 0, 0};
    sitest::Put16(t, mjd);
    t.insert(t.end(), {h, m, s});
    t.push_back(static_cast<std::uint8_t>(0xF0 | ((descriptors.size() >> 8) & 0x0F)));
    t.push_back(static_cast<std::uint8_t>(descriptors.size()));
    t.insert(t.end(), descriptors.begin(), descriptors.end());
    // The length counts what follows the three header bytes, including the four CRC bytes not yet
    // appended. With one 15-byte offset descriptor there are 25 bytes so far, so the length is 25
    // - 3 + 4 = 26.
    const std::size_t length = t.size() - 3 + 4;
    t[1] = static_cast<std::uint8_t>(0x70 | (length >> 8));
    t[2] = static_cast<std::uint8_t>(length);
    // Has to come after the length bytes are filled in, because the CRC covers them too. It is
    // then appended with its highest byte first.
    const std::uint32_t crc = Crc32Mpeg(t.data(), t.size());
    for (int i = 3; i >= 0; --i) t.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
    return t;
}

Clock::time_point Utc(int y, unsigned mo, unsigned d, int h, int mi, int s) {
    using namespace std::chrono;
    return sys_days{year{y} / month{mo} / day{d}} + hours{h} + minutes{mi} + seconds{s};
}

// One decoder with its own store and a settable time. The decoder is declared last because members
// are built in the order of declaration and it takes a reference to the store. Offset and entries
// carry over between sections, so tests that need a clean start make a new Rig.
struct Rig {
    Rig() { sitest::LogPath(); }
    // Ten minutes into the default event, which leaves 20 of its 30 minutes.
    Clock::time_point now = Utc(1993, 10, 13, 20, 10, 0);
    CEventInfoStore store;
    // The function reads the member at the time of the call, so a test may change now after the
    // Rig has been built. It captures this, so a copied Rig would still read the time of the first
    // one.
    CEventInfoDecoder decoder{store, [this] { return now; }};

    // A missing display is reported as a failure, but the test goes on with an empty one: ASSERT
    // cannot be used in a function that returns a value.
    EventDisplay Event(const Bytes& section, std::uint16_t service = kService) {
        auto d = decoder.OnEventSection(section.data(), static_cast<std::uint32_t>(section.size()),
                                        service);
        EXPECT_TRUE(d.has_value());
        return d.value_or(EventDisplay{});
    }
    CEventInfoDecoder::TimeResult Time(const Bytes& section, bool timeSync, ISystemClock* clock) {
        return decoder.OnTimeSection(section.data(), static_cast<std::uint32_t>(section.size()),
                                     timeSync, clock);
    }
};

EventSpec News() {
    EventSpec e;
    e.descriptors = ShortEvent(Text("News"));
    return e;
}

}  // namespace

TEST(EventTime, DecodesModifiedJulianDatesAndBcdTimes) {
    // 0xC957 and 0xC958 are neighbouring day numbers (51543 and 51544) on either side of a new
    // year, where an error of one day in the conversion would show in the day, month and year at
    // once.
    struct Case {
        std::uint16_t mjd;
        std::uint8_t h, m, s;
        int year, month, day, hour, minute, second;
    } cases[] = {
        {0xC079, 0x12, 0x45, 0x00, 1993, 10, 13, 12, 45, 0},  // EN 300 468 Annex C
        {0xC957, 0x23, 0x59, 0x59, 1999, 12, 31, 23, 59, 59},
        {0xC958, 0x00, 0x00, 0x00, 2000, 1, 1, 0, 0, 0},
        {0xEBD1, 0x07, 0x05, 0x30, 2024, 2, 29, 7, 5, 30},  // a leap day
        {0xFFA2, 0x03, 0x14, 0x07, 2038, 1, 19, 3, 14, 7},
    };
    for (const Case& c : cases) {
        // The coded form is five bytes: the day number with its high byte first, then hour, minute
        // and second with one decimal digit in each half byte.
        const std::uint8_t bytes[5] = {static_cast<std::uint8_t>(c.mjd >> 8),
                                       static_cast<std::uint8_t>(c.mjd), c.h, c.m, c.s};
        const BroadcastTime t = DecodeUtcTime(bytes);
        SCOPED_TRACE(c.mjd);
        EXPECT_EQ(t.valid, 1);
        EXPECT_EQ(t.year, c.year);
        EXPECT_EQ(t.month, c.month);
        EXPECT_EQ(t.day, c.day);
        EXPECT_EQ(t.hour, c.hour);
        EXPECT_EQ(t.minute, c.minute);
        EXPECT_EQ(t.second, c.second);
    }
}

TEST(EventTime, FormatsLocalTimesAndGivesNothingForImpossibleTimes) {
    const std::uint8_t at2000[5] = {0xC0, 0x79, 0x20, 0x00, 0x00};
    const std::uint8_t at2330[5] = {0xC0, 0x79, 0x23, 0x30, 0x00};
    const std::uint8_t at0030[5] = {0xC0, 0x79, 0x00, 0x30, 0x00};
    const std::uint8_t hour25[5] = {0xC0, 0x79, 0x25, 0x00, 0x00};
    const LocalOffset startUp;  // +02:00 until the broadcast says otherwise
    // The size of the offset and its direction are separate fields; the hours stay positive for a
    // zone behind UTC.
    LocalOffset minusOne;
    minusOne.hours = 1;
    minusOne.subtract = true;
    const EventDuration half{0, 30, 0};
    EXPECT_EQ(FormatEventTime(DecodeUtcTime(at2000), startUp), "22:00");
    // The duration is added along with the offset: 20:00 + 0:30 + 2:00 = 22:30. This is how the
    // end time of a heading comes about.
    EXPECT_EQ(FormatEventTime(DecodeUtcTime(at2000), startUp, half), "22:30");
    // 23:30 + 0:30 + 2:00 is 26:00, which has to wrap to 02:00.
    EXPECT_EQ(FormatEventTime(DecodeUtcTime(at2330), startUp, half), "02:00");  // next day
    EXPECT_EQ(FormatEventTime(DecodeUtcTime(at0030), minusOne), "23:30");       // day before
    // The digits 2 and 5 are valid BCD, but 25 is no hour. Such a time gives an empty string, as
    // does a BroadcastTime that was never filled in.
    EXPECT_EQ(FormatEventTime(DecodeUtcTime(hour25), startUp), "");
    EXPECT_EQ(FormatEventTime(BroadcastTime{}, startUp), "");
}

TEST(EventInfo, HeadingUsesTheStartUpOffsetThenTheBroadcastOffset) {
    Rig rig;
    EventDisplay d = rig.Event(Eit(0, News()));
    ASSERT_TRUE(d.present.decoded);
    EXPECT_EQ(d.present.heading, "22:00 - 22:30 : News");
    EXPECT_EQ(d.present.shortHeading, "22:00 - 22:30 : News");
    EXPECT_EQ(d.present.pageText, "22:00 - 22:30 : News\r\n\r\n");
    EXPECT_FALSE(d.following.decoded);

    // A local time offset descriptor (here in the time offset table) with polarity 1, 01:00.
    const auto t = rig.Time(Tot(kMjd19931013, 0x19, 0x00, 0x00, LocalTimeOffset(true, 0x01, 0x00)),
                            false, nullptr);
    // The call passes no clock and has time synchronisation off, so taking over the offset must
    // not depend on either.
    EXPECT_TRUE(t.decoded);
    EXPECT_TRUE(rig.decoder.OffsetReceived());
    // The same section is decoded again: 20:00 UTC less one hour is 19:00. That the time table
    // itself also says 19:00 is a coincidence and plays no part here.
    d = rig.Event(Eit(0, News()));
    EXPECT_EQ(d.present.heading, "19:00 - 19:30 : News");
}

TEST(EventInfo, LongHeadingIsCutTo59CharactersAndThreeDots) {
    Rig rig;
    EventSpec e;
    const std::string name(54, 'N');  // "22:00 - 22:30 : " is 16 characters: 70 in all
    e.descriptors = ShortEvent(Text(name));
    const EventDisplay d = rig.Event(Eit(0, e));
    ASSERT_EQ(d.present.heading.size(), 70u);
    // 59 characters are kept and the dots come on top, so a cut heading is 62 characters long.
    EXPECT_EQ(d.present.shortHeading, d.present.heading.substr(0, 59) + "...");
    EXPECT_EQ(d.present.pageText.substr(0, 70), d.present.heading);  // the page has it whole
    // Exactly 59 characters is still within the limit and stays unchanged.
    EXPECT_EQ(ShortHeading(std::string(59, 'x')), std::string(59, 'x'));
}

TEST(EventInfo, HeadingCutCountsCharactersNotBytes) {
    // 54 umlauts from ISO/IEC 6937 (2 bytes each in UTF-8): 70 characters, 124 bytes.
    Rig rig;
    EventSpec e;
    std::string name;
    // In ISO/IEC 6937 the accent comes before its letter: 0xC8 is the diaeresis, so these two
    // bytes become one ö.
    for (int i = 0; i < 54; ++i) name += "\xC8o";
    e.descriptors = ShortEvent(Text(name));
    const EventDisplay d = rig.Event(Eit(0, e));
    std::string expected = "22:00 - 22:30 : ";
    // The time part uses 16 of the 59 characters, which leaves room for 43 umlauts. A cut at 59
    // bytes would keep only 21 and split the next one.
    for (int i = 0; i < 59 - 16; ++i) expected += "\u00F6";
    EXPECT_EQ(d.present.shortHeading, expected + "...");
    // 59 characters of more than 59 bytes are not cut; a combining mark stays with its letter.
    std::string wide;
    // This character takes three bytes in UTF-8, so the string is 177 bytes long but still only 59
    // characters.
    for (int i = 0; i < 59; ++i) wide += "\u4E2D";
    EXPECT_EQ(ShortHeading(wide), wide);
    // The 59th character is the b, so a plain cut would fall between it and its mark U+0308. The
    // mark has to be kept as well, and only the c gives way to the dots.
    const std::string marks = std::string(58, 'x') + "b\u0308" + "c";
    EXPECT_EQ(ShortHeading(marks), std::string(58, 'x') + "b\u0308...");
}

TEST(EventInfo, NamesAndTextsAreDecodedFromTheirTables) {
    Rig rig;
    EventSpec e;
    // 8859-9 by its selector; the line break 0x8A is a blank in a name, a line break in a text.
    e.descriptors =
        ShortEvent({0x05, 'T', 'a', 'g', 0x8A, 'e', 0xFD}, {'k', 0x00, 'u', 'r', 0x1F, 'z'});
    const Bytes ext = ExtendedEvent(0, 0,
                                    std::string("Gr\xC8u\xFB"
                                                "e\x8A\x7F",
                                                7));
    e.descriptors.insert(e.descriptors.end(), ext.begin(), ext.end());
    rig.Event(Eit(0, e));
    const ServiceEventInfo* info = rig.store.Find(kService);
    ASSERT_NE(info, nullptr);
    // The selector 0x05 must not show up in the result. Falling back to "?" makes a text that was
    // not stored at all fail the comparison, and tells it apart from an empty one.
    EXPECT_EQ(info->present.event_name.value_or("?"), "Tag e\u0131");  // 8859-9 0xFD: dotless i
    // Six bytes become four letters: 0x00 and 0x1F are both dropped, and the letters after them
    // are kept.
    EXPECT_EQ(info->present.short_description.value_or("?"), "kurz");  // 0x00 does not end it
    // No selector: ISO/IEC 6937, 0xC8 u = ü, 0xFB = ß; DEL dropped.
    EXPECT_EQ(info->present.extended_text.value_or("?"), "Gr\u00FC\u00DFe\r\n");
}

TEST(EventInfo, ExtendedTextsUnderOneSelectorAreJoinedBeforeDecoding) {
    // "Grüße" in UTF-8 cut inside the ü and again inside the ß; a descriptor under another
    // selector is decoded on its own.
    Rig rig;
    EventSpec e;
    e.descriptors = ShortEvent(Text("News"));
    // 0x15 selects UTF-8. Without the selectors the first three parts join to 47 72 C3 BC C3 9F
    // 65, which is "Grüße"; decoded singly, each would hold a broken character. The fourth is
    // 8859-9, where 0xFE is ş. The literal is split before the e because \x9Fe would be read as
    // one longer hex number.
    for (const std::string& part : {std::string("\x15Gr\xC3"), std::string("\x15\xBC\xC3"),
                                    std::string("\x15\x9F"
                                                "e"),
                                    std::string("\x05 \xFE")}) {
        // All four carry number 0, so the expected text rests on their order in the loop and on
        // their selectors, not on the descriptor number.
        const Bytes d = ExtendedEvent(0, 3, part);
        e.descriptors.insert(e.descriptors.end(), d.begin(), d.end());
    }
    rig.Event(Eit(0, e));
    const ServiceEventInfo* info = rig.store.Find(kService);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->present.extended_text.value_or("?"), "Gr\u00FC\u00DFe \u015F");
}

TEST(EventInfo, NetworkSettingNamesTheTableOfTextsWithoutASelector) {
    CNetworkTextTables tables;
    // The key must equal the original_network_id that Eit() writes. For a network without an entry
    // the same bytes would be read as ISO/IEC 6937, as in the tests above.
    tables.Set({{0x2101, DvbTable::Iso8859_1}});  // the network of Eit()
    Rig rig;
    // Has to be set before the section is passed in, because texts are decoded at that point and
    // stored as UTF-8. The decoder gets a pointer, and tables is declared before the Rig so that
    // it outlives it.
    rig.decoder.SetTextTables(&tables);
    EventSpec e;
    e.descriptors = ShortEvent(Text("Gr\xFC\xDF"
                                    "e"),
                               Text("S\xFC"
                                    "d"));
    const Bytes ext = ExtendedEvent(0, 0, "\xC4rger");
    e.descriptors.insert(e.descriptors.end(), ext.begin(), ext.end());
    const EventDisplay d = rig.Event(Eit(0, e));
    EXPECT_EQ(d.present.heading, "22:00 - 22:30 : Gr\u00FC\u00DFe");
    const ServiceEventInfo* info = rig.store.Find(kService);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->present.short_description.value_or("?"), "S\u00FCd");
    EXPECT_EQ(info->present.extended_text.value_or("?"), "\u00C4rger");
}

TEST(EventInfo, SectionsFillPresentThenFollowing) {
    // The later event: 20:30 UTC for 30 minutes, shown as 22:30 - 23:00.
    EventSpec second = News();
    second.eventId = 2;
    second.hour = 0x20;
    second.minute = 0x30;
    second.descriptors = ShortEvent(Text("Wetter"));

    {  // a whole table: section 0 fills the present entry, section 1 the following
        Rig rig;
        rig.Event(Eit(0, News()));
        const EventDisplay d = rig.Event(Eit(1, second));
        EXPECT_EQ(d.present.heading, "22:00 - 22:30 : News");
        EXPECT_EQ(d.following.heading, "22:30 - 23:00 : Wetter");
    }
    {  // section 1 alone fills the present entry while that is not decoded ...
        Rig rig;
        EventDisplay d = rig.Event(Eit(1, second));
        EXPECT_EQ(d.present.heading, "22:30 - 23:00 : Wetter");
        EXPECT_FALSE(d.following.decoded);
        // ... and the following entry once it is
        d = rig.Event(Eit(1, News()));
        EXPECT_EQ(d.present.heading, "22:30 - 23:00 : Wetter");
        EXPECT_EQ(d.following.heading, "22:00 - 22:30 : News");
    }
}

TEST(EventInfo, DescriptorLoopLongerThanTheSectionShowsNothing) {
    Rig rig;
    EventSpec e = News();
    e.loopLength = 0x0FFF;
    const EventDisplay d = rig.Event(Eit(0, e));
    EXPECT_FALSE(d.present.decoded);
    EXPECT_FALSE(d.following.decoded);
    // The section has 41 bytes, so its section_length is 38. The 33 in the message is that less
    // the five header bytes between the length field and the body.
    EXPECT_NE(sitest::LogText().find(
                  "section too short:  section_length == 33, descriptors_loop_len == 4095\n"),
              std::string::npos);

    // The News descriptor is still in the section; only the length field says 0, and the decoder
    // has to go by the field.
    e.loopLength = 0;  // an empty loop likewise
    EXPECT_FALSE(rig.Event(Eit(0, e)).present.decoded);
    EXPECT_NE(sitest::LogText().find("descriptors_loop_len == 0\n"), std::string::npos);

    // The time stays: the refresh still follows the present event.
    const ServiceEventInfo* info = rig.store.Find(kService);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->present.has_time, 1);
}

TEST(EventInfo, DescriptorRunningPastTheSectionIsNotRead) {
    Rig rig;
    // The loop as declared fits the section, but its second descriptor claims 200 bytes; the
    // section sits in a buffer of exactly its size, so a read past it would be caught.
    EventSpec e;
    e.descriptors = ShortEvent(Text("News"));
    // The descriptor claims 200 bytes, but only 8 follow its two header bytes. It must be left out
    // while the short event before it still counts, so the page ends after the heading with no
    // text.
    const Bytes tail{0x4E, 200, 0x00, 'd', 'e', 'u', 0, 20, 'x', 'x'};
    e.descriptors.insert(e.descriptors.end(), tail.begin(), tail.end());
    Bytes section = Eit(0, e);
    EventDisplay d = rig.Event(section);
    EXPECT_EQ(d.present.heading, "22:00 - 22:30 : News");
    EXPECT_EQ(d.present.pageText, "22:00 - 22:30 : News\r\n\r\n");

    // A name longer than its descriptor, and a section cut short of what section_length says.
    EventSpec cut;
    // The descriptor length of 6 is right, but the name claims 40 bytes where only two are left.
    cut.descriptors = {0x4D, 6, 'd', 'e', 'u', 40, 'a', 'b'};
    section = Eit(0, cut);
    // Takes off the four CRC bytes and the two name letters, while section_length still states the
    // full size. The decoder has to go by the size of the buffer it was given.
    section.resize(section.size() - 6);
    // Asks the vector to give up its spare capacity. Otherwise a read past the end could stay
    // inside the allocation and go unnoticed by a memory checker.
    section.shrink_to_fit();
    d = rig.Event(section);
    // An unreadable name does not cost the times: the heading keeps its first part and ends after
    // the colon.
    EXPECT_EQ(d.present.heading, "22:00 - 22:30 : ");

    // A null descriptor and an 8-bit step of 0 end the walk; unknown tags are stepped over.
    for (const Bytes& more : {Bytes{0x00, 0x01, 0xAA}, Bytes{0x4A, 254, 0x4D}}) {
        EventSpec stops;
        stops.descriptors = sitest::Descriptor(0x55, {'D', 'E', 'U', 12});
        const Bytes name = ShortEvent(Text("A"));
        stops.descriptors.insert(stops.descriptors.end(), name.begin(), name.end());
        stops.descriptors.insert(stops.descriptors.end(), more.begin(), more.end());
        stops.descriptors.insert(stops.descriptors.end(), name.begin(), name.end());
        const Bytes b = ShortEvent(Text("B"));
        // Inserted before the last copy of A, so the loop reads 0x55, A, the stopping descriptor,
        // B, A. The heading must come from the first A alone, which also shows that 0x55 was
        // stepped over.
        stops.descriptors.insert(stops.descriptors.end() - name.size(), b.begin(), b.end());
        EXPECT_EQ(rig.Event(Eit(0, stops)).present.heading, "22:00 - 22:30 : A");
    }
    const std::string log = sitest::LogText();
    EXPECT_NE(log.find("skip NULL descriptor\n"), std::string::npos);
    EXPECT_NE(log.find("descriptor_tag == 0x4a, len is 0\n"), std::string::npos);
    EXPECT_NE(log.find("skip descriptor 0x55\n"), std::string::npos);
}

TEST(EventInfo, NewTableReplacesTextsInsteadOfAddingToThem) {
    Rig rig;
    EventSpec present = News();
    for (const Bytes& x :
         {ExtendedEvent(0, 1, "Erster Teil, "), ExtendedEvent(1, 1, "zweiter Teil.")})
        present.descriptors.insert(present.descriptors.end(), x.begin(), x.end());
    // Has the same id and times as the present event, so both headings start with 22:00 - 22:30
    // and only the texts tell the two entries apart.
    EventSpec following = News();
    following.descriptors = ShortEvent(Text("Wetter"));
    const Bytes ext = ExtendedEvent(0, 0, "Regen.");
    following.descriptors.insert(following.descriptors.end(), ext.begin(), ext.end());

    rig.Event(Eit(0, present));
    EventDisplay d = rig.Event(Eit(1, following));
    EXPECT_EQ(d.present.pageText, "22:00 - 22:30 : News\r\n\r\nErster Teil, zweiter Teil.");
    EXPECT_EQ(d.following.pageText, "22:00 - 22:30 : Wetter\r\n\r\nRegen.");

    // The same section 1 again, without section 0: the following text is not doubled.
    d = rig.Event(Eit(1, following));
    EXPECT_EQ(d.following.pageText, "22:00 - 22:30 : Wetter\r\n\r\nRegen.");

    // The next table: section 0 drops both entries' texts and fills the present entry anew.
    EventSpec next;
    next.eventId = 7;
    next.descriptors = ShortEvent(Text("Sport"));
    // Only section 0 of the new table is sent, so what is gone from the following entry afterwards
    // was removed by this section and not overwritten by a new section 1.
    d = rig.Event(Eit(0, next));
    EXPECT_EQ(d.present.pageText, "22:00 - 22:30 : Sport\r\n\r\n");
    EXPECT_FALSE(d.following.decoded);
    const ServiceEventInfo* info = rig.store.Find(kService);
    EXPECT_FALSE(info->following.event_name.has_value());
    EXPECT_FALSE(info->following.extended_text.has_value());
    EXPECT_EQ(info->following.event_id, 1);  // ids and times stay
}

TEST(EventInfo, RefreshFollowsTheEndOfThePresentEvent) {
    // The interval is the time left plus 30 s, where the time left counts as at least one minute:
    // an event that is over gives 60 + 30 = 90 s. With 19:55 left it is 1195 + 30 = 1225 s.
    struct Case {
        const char* what;
        Clock::time_point now;
        // BCD hours, added to the default 30 minutes. 0x29 makes 29:30, so the event ends at 01:30
        // UTC two days later.
        std::uint8_t durH;
        std::uint32_t refreshMs;
        // The time left without the extra 30 s and with the seconds dropped: 19:55 gives 19
        // minutes, and an event that is over gives the minimum of 1.
        int autoStopHours, autoStopMinutes;
    } cases[] = {
        // News runs 20:00 to 20:30 UTC.
        {"ended already", Utc(1993, 10, 13, 21, 0, 0), 0x00, 90'000, 0, 1},
        {"ends now", Utc(1993, 10, 13, 20, 30, 0), 0x00, 90'000, 0, 1},
        {"19 min 55 s left", Utc(1993, 10, 13, 20, 10, 5), 0x00, (1195 + 30) * 1000, 0, 19},
        // 29:30 long: 1 day, 5 h 20 min left; the day does not count for the timer
        {"a day and more left", Utc(1993, 10, 13, 20, 10, 0), 0x29, (5 * 3600 + 1200 + 30) * 1000,
         5, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Rig rig;
        rig.now = c.now;
        EventSpec e = News();
        e.durH = c.durH;
        const EventDisplay d = rig.Event(Eit(0, e));
        ASSERT_TRUE(d.refreshIntervalMs.has_value());
        EXPECT_EQ(*d.refreshIntervalMs, c.refreshMs);
        ASSERT_TRUE(d.presentRemaining.has_value());
        EXPECT_EQ(d.presentRemaining->hours, c.autoStopHours);
        EXPECT_EQ(d.presentRemaining->minutes, c.autoStopMinutes);
    }

    // An impossible start time: one minute plus 30 s. No time at all: no refresh.
    Rig rig;
    EventSpec bad = News();
    bad.hour = 0x99;
    EXPECT_EQ(rig.Event(Eit(0, bad)).refreshIntervalMs.value_or(0), 90'000u);
    // The body ends after transport_stream_id, before any event. A service not used before is
    // needed here, because the record of the first one already holds a time. Rig::Event() still
    // expects a display, just one without an interval.
    const Bytes tooShort = sitest::LongSection(0x4E, 0x0202, 0, 0, 0, {0, 1});
    EXPECT_FALSE(rig.Event(tooShort, 0x0202).refreshIntervalMs.has_value());
}

TEST(EventInfo, RecordsAreFoundByServiceAndShownOnScreenWhenNew) {
    CEventInfoStore store;
    ServiceEventInfo* a = store.FindOrCreateEventInfo(0x0101);
    ServiceEventInfo* b = store.FindOrCreateEventInfo(0x0102);
    EXPECT_NE(a, b);
    // The pointer must still be the same after a second record was added, since callers hold on to
    // it.
    EXPECT_EQ(store.FindOrCreateEventInfo(0x0101), a);
    EXPECT_EQ(store.Count(), 2u);
    EXPECT_EQ(a->show_on_screen.load(), 1);
    a->show_on_screen = 0;
    // Built without a time function, which is optional. Rig is not used here because the test
    // needs the store before the decoder exists.
    CEventInfoDecoder decoder(store);
    const Bytes section = Eit(0, News(), 0x0101);
    auto d =
        decoder.OnEventSection(section.data(), static_cast<std::uint32_t>(section.size()), 0x0101);
    ASSERT_TRUE(d);
    // The flag starts at 1 for a new record and was cleared above; decoding a section must pass on
    // the stored value and not set it again.
    EXPECT_FALSE(d->showOnScreen);
    EXPECT_EQ(d->service_id, 0x0101);
}

TEST(TimeOffset, SetsTheClockToTheTableUtcOnlyWithTimeSync) {
    const Bytes tot = Tot(kMjd19931013, 0x12, 0x45, 0x00, LocalTimeOffset(false, 0x01, 0x00));
    {
        Rig rig;
        sitest::CRecordingSystemClock clock;
        const auto r = rig.Time(tot, true, &clock);
        EXPECT_TRUE(r.decoded);
        EXPECT_TRUE(r.clockSet);
        ASSERT_EQ(clock.Calls().size(), 1u);
        const ISystemClock::UtcDateTime set = clock.Calls()[0];
        EXPECT_EQ(set.year, 1993);
        EXPECT_EQ(set.month, 10);
        EXPECT_EQ(set.day, 13);
        EXPECT_EQ(set.hour, 12);  // UTC: the local offset is not applied
        EXPECT_EQ(set.minute, 45);
        EXPECT_EQ(set.second, 0);
        const LocalOffset offset = rig.decoder.Offset();
        EXPECT_TRUE(offset.received);
        EXPECT_EQ(offset.hours, 1);
        EXPECT_FALSE(offset.subtract);
    }
    {  // time synchronisation off: the offset is taken, the clock left alone
        Rig rig;
        sitest::CRecordingSystemClock clock;
        const auto r = rig.Time(tot, false, &clock);
        EXPECT_TRUE(r.decoded);
        // The decoded UTC time is handed back even though the clock was not touched.
        EXPECT_EQ(r.utc.hour, 12);
        EXPECT_EQ(r.utc.minute, 45);
        EXPECT_TRUE(clock.Calls().empty());
        EXPECT_TRUE(rig.decoder.OffsetReceived());
    }
    {  // an impossible time, a refusing clock, a table without an offset, other sections
        Rig rig;
        sitest::CRecordingSystemClock clock;
        // The fake clock still records a call it refuses, so the counts below show whether the
        // clock was asked and not whether it was set.
        clock.accept = false;
        // Hour 24 is out of range, so the decoder must not even ask the clock. The empty
        // descriptor list is why no offset has been received afterwards.
        EXPECT_FALSE(rig.Time(Tot(kMjd19931013, 0x24, 0x00, 0x00, {}), true, &clock).clockAsked);
        EXPECT_FALSE(rig.decoder.OffsetReceived());
        EXPECT_FALSE(rig.Time(tot, true, &clock).clockSet);
        EXPECT_EQ(clock.Calls().size(), 1u);
        EXPECT_FALSE(rig.Time(Eit(0, News()), true, &clock).decoded);
        // Two bytes are less than the three-byte section header, so even the length field is
        // incomplete.
        EXPECT_FALSE(rig.Time({0x73, 0x70}, true, &clock).decoded);
        EXPECT_EQ(clock.Calls().size(), 1u);
    }
}

// A time offset table tells whether it moved the event times: only an offset other than the
// one used so far does (the start-up +02:00 counts as used).
TEST(TimeOffset, TellsWhenTheOffsetMovesTheTimes) {
    Rig rig;
    struct Step {
        Bytes descriptors;
        bool changed;
    };
    // The steps share one decoder, and each is compared with the offset left by those before it,
    // so their order matters.
    const Step steps[] = {
        {LocalTimeOffset(false, 0x02, 0x00), false},  // the broadcast confirms +02:00
        {LocalTimeOffset(false, 0x01, 0x00), true},
        {LocalTimeOffset(false, 0x01, 0x00), false},  // the same again
        {LocalTimeOffset(true, 0x01, 0x00), true},    // -01:00: only the direction differs
        {LocalTimeOffset(true, 0x01, 0x30), true},
        {{}, false},  // a table without an offset leaves it
    };
    int index = 0;
    for (const Step& step : steps) {
        SCOPED_TRACE(index++);
        const auto r =
            rig.Time(Tot(kMjd19931013, 0x12, 0x45, 0x00, step.descriptors), false, nullptr);
        EXPECT_TRUE(r.decoded);
        EXPECT_EQ(r.offsetChanged, step.changed);
    }
    // The time tables above changed the offset but created no record for a service; only an event
    // section does that.
    const std::optional<EventDisplay> none = rig.decoder.Display(kService);
    EXPECT_FALSE(none);  // no record yet
    rig.Event(Eit(0, News()));
    const std::optional<EventDisplay> shown = rig.decoder.Display(kService);
    ASSERT_TRUE(shown);
    // 20:00 UTC less 1:30 is 18:30. This also confirms that the last step, a table without an
    // offset, left -01:30 in force.
    EXPECT_EQ(shown->present.heading, "18:30 - 19:00 : News");
}

TEST(EventInfo, LogsTheHeaderFields) {
    Rig rig;
    sitest::LogPath();
    rig.Event(Eit(0, News()));
    const std::string log = sitest::LogText();
    // The sizes follow from News(): 8 header bytes, 6 fixed bytes, 12 for the event, 11 for its
    // descriptor and 4 for the CRC make 41. The section length leaves out the first three, hence
    // 38.
    const char* lines[] = {"\n*** Parse Event Info ***\n",
                           "Packet Length: 41 bytes.\n",
                           "Table ID: 0x4e\n",
                           "Section Syntax Indicator: 0x1\n",
                           "Private Indicator: 0x0\n",
                           "Reserved: 0x3\n",
                           "Section Length: 38\n",
                           "Long section fields ...\n",
                           "TID Extension      : 0x0101\n",
                           "Reserved           : 0x3\n",
                           "Version            : 0\n",
                           "Current/Next       : 0x1\n",
                           "Section Number     : 0\n",
                           "Last Section Number: 1\n"};
    std::size_t at = 0;
    for (const char* line : lines) {
        // Searching from the previous hit checks the order of the lines as well; other output may
        // stand between them.
        const std::size_t found = log.find(line, at);
        ASSERT_NE(found, std::string::npos) << line;
        at = found;
    }
}
