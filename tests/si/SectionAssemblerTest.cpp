// Packet assembly: packed and one-per-packet sections, pointer_field and continuity faults,
// stuffing, adaptation fields and the optional CRC check.
#include <gtest/gtest.h>

#include "base/Crc32.h"
#include "si/SectionAssembler.h"
#include "tests/si/SiTestUtil.h"

using namespace sitest;

namespace {

// Copies each section out before the next push, because PushPacket returns how many sections that
// one packet completed and Section(i) counts from 0 again for the next packet.
std::vector<Bytes> Assemble(CSectionAssembler& a, const std::vector<Packet>& packets) {
    std::vector<Bytes> out;
    for (const auto& p : packets) {
        const int n = a.PushPacket(p.data());
        for (int i = 0; i < n; ++i) {
            auto s = a.Section(i);
            out.emplace_back(s.begin(), s.end());
        }
    }
    return out;
}

// A section is its body plus 12 bytes: 8 of header and 4 of CRC. Each body is 7 bytes longer than
// the one before and filled with its own index, so a lost, swapped or shifted section shows up in
// a comparison.
std::vector<Bytes> SomeSections(int count, int bodySize) {
    std::vector<Bytes> v;
    for (int i = 0; i < count; ++i) {
        Bytes body(static_cast<std::size_t>(bodySize + i * 7), static_cast<std::uint8_t>(i));
        v.push_back(LongSection(0x42, 1, 0, i, count - 1, body));
    }
    return v;
}

}  // namespace

TEST(SectionAssembler, CrcOfKnownSectionIsZeroOverWhole) {
    const Bytes s = Pat(1, {{1, 0x100}});
    // Running the MPEG CRC over a section together with its stored CRC leaves 0, so the check
    // needs no separate compare.
    EXPECT_EQ(Crc32Mpeg(s.data(), s.size()), 0u);
}

// Small sections packed tightly: several per packet and spanning packet borders. Every one of
// them must come out whole, in order.
TEST(SectionAssembler, PackedSectionsAcrossPacketsAreAllFound) {
    // With the 12 extra bytes, 180 to 183 make first sections of 192 to 195 bytes, a little more
    // than one packet holds, while 1 gives several sections per packet and 400 gives sections that
    // run over three packets.
    for (int bodySize : {1, 20, 150, 180, 181, 182, 183, 400}) {
        const auto sections = SomeSections(9, bodySize);
        int cc = 0;
        const auto packets = Packetize(0x11, sections, true, cc);
        CSectionAssembler a(0x11);
        const auto out = Assemble(a, packets);
        ASSERT_EQ(out.size(), sections.size()) << "body size " << bodySize;
        for (std::size_t i = 0; i < out.size(); ++i) EXPECT_EQ(out[i], sections[i]) << i;
        EXPECT_EQ(a.Statistics().dropped, 0u);
    }
}

TEST(SectionAssembler, OnePerPacketSectionsAreFound) {
    const auto sections = SomeSections(5, 300);
    // Starting at 3 shows that the first packet seen may carry any counter value.
    int cc = 3;
    const auto packets = Packetize(0x11, sections, false, cc);
    CSectionAssembler a(0x11);
    EXPECT_EQ(Assemble(a, packets), sections);
}

TEST(SectionAssembler, OtherPidAndMissingSyncAreIgnored) {
    const auto sections = SomeSections(1, 10);
    int cc = 0;
    auto packets = Packetize(0x12, sections, true, cc);
    CSectionAssembler a(0x11);
    EXPECT_TRUE(Assemble(a, packets).empty());
    // The section is 22 bytes long and fits one packet, so spoiling the sync byte of packet 0
    // spoils the whole stream for the PID that now matches.
    a.SetPid(0x12);
    packets[0][0] = 0x00;
    EXPECT_TRUE(Assemble(a, packets).empty());
    EXPECT_EQ(a.Statistics().packets, 0u);
}

TEST(SectionAssembler, PointerPastPacketYieldsNothingAndResets) {
    int cc = 0;
    const auto big = SomeSections(1, 300);  // spans two packets
    auto packets = Packetize(0x11, big, true, cc);
    CSectionAssembler a(0x11);
    // Leaves a section of 312 bytes half collected, so that there is something for the bad pointer
    // to throw away.
    a.PushPacket(packets[0].data());
    EXPECT_GT(a.Assembled(), 0);
    Packet bad = packets[0];
    bad[3] = static_cast<std::uint8_t>(0x10 | (cc & 0x0F));
    // Behind the pointer_field there are 183 bytes, so 182 is the largest value that still lands
    // on a byte of this packet.
    bad[4] = 184;  // 5 + 184 > 188
    EXPECT_EQ(a.PushPacket(bad.data()), 0);
    EXPECT_EQ(a.Assembled(), 0);
    // The old continuation is dropped: no start is in progress.
    Packet cont = packets[1];
    // The counter follows that of the bad packet, so the packet is refused because no section is
    // open and not because of a gap.
    cont[3] = static_cast<std::uint8_t>(0x10 | ((cc + 1) & 0x0F));
    EXPECT_EQ(a.PushPacket(cont.data()), 0);
}

TEST(SectionAssembler, ContinuityGapDropsPartialAndNextStartIsClean) {
    const auto sections = SomeSections(3, 400);
    int cc = 0;
    // Unpacked, each section starts in a packet of its own, so the damage to section 0 cannot
    // reach the other two.
    auto packets = Packetize(0x11, sections, false, cc);
    // Section 0 spans 3 packets; skip one counter value in its second packet.
    packets[1][3] =
        static_cast<std::uint8_t>((packets[1][3] & 0xF0) | ((packets[1][3] + 1) & 0x0F));
    CSectionAssembler a(0x11);
    const auto out = Assemble(a, packets);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[0], sections[1]);
    EXPECT_EQ(out[1], sections[2]);
    // Only a lower bound is checked: the raised counter also equals that of the packet behind it,
    // so more than one irregularity may be counted.
    EXPECT_GE(a.Statistics().discontinuities, 1u);
}

TEST(SectionAssembler, GapBeforeStartPacketDropsOnlyTheTail) {
    const std::vector<Bytes> sections = {LongSection(0x42, 1, 0, 0, 1, Bytes(400, 1)),
                                         LongSection(0x42, 1, 0, 1, 1, Bytes(50, 2))};
    int cc = 0;
    // Section 0 has 412 bytes: 183 in the first packet, 184 in the second and 45 in the third. The
    // third packet's pointer_field is therefore 45, and it leads past the tail to section 1.
    auto packets = Packetize(0x11, sections, true, cc);
    ASSERT_EQ(packets.size(), 3u);
    packets.erase(packets.begin() + 1);  // loses the middle of section 0
    CSectionAssembler a(0x11);
    const auto out = Assemble(a, packets);
    // Section 0 cannot be finished; section 1 begins in the start packet and comes out whole.
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], sections[1]);
}

TEST(SectionAssembler, ContinuationWithoutStartIsDropped) {
    const auto sections = SomeSections(1, 400);
    int cc = 0;
    auto packets = Packetize(0x11, sections, true, cc);
    // The two packets left hold only the middle and end of a 412-byte section. Without its header
    // there is no length to collect to, so the bytes are skipped.
    packets.erase(packets.begin());
    CSectionAssembler a(0x11);
    EXPECT_TRUE(Assemble(a, packets).empty());
}

TEST(SectionAssembler, StuffingEndsThePacket) {
    // Ten body bytes make a 22-byte section at offsets 5 to 26. Offset 27 stays 0xFF, which in the
    // place of a table_id means stuffing up to the end of the packet, and the false header goes to
    // offset 28.
    Bytes s1 = LongSection(0x42, 1, 0, 0, 0, Bytes(10, 0x11));
    Packet p;
    p.fill(0xFF);
    p[0] = 0x47, p[1] = 0x40, p[2] = 0x11, p[3] = 0x10, p[4] = 0;
    std::copy(s1.begin(), s1.end(), p.begin() + 5);
    // Something section-like behind the stuffing byte must not be taken.
    const std::size_t after = 5 + s1.size() + 1;
    p[after] = 0x42;
    p[after + 1] = 0xB0;
    p[after + 2] = 0x05;
    CSectionAssembler a(0x11);
    ASSERT_EQ(a.PushPacket(p.data()), 1);
    EXPECT_EQ(Bytes(a.Section(0).begin(), a.Section(0).end()), s1);
    // Zero shows that the false header has not opened a section that would swallow the next
    // packet's bytes.
    EXPECT_EQ(a.Assembled(), 0);
}

TEST(SectionAssembler, AdaptationFieldIsSkippedAndEmptyPacketsKeepTheCounter) {
    Bytes s = LongSection(0x00, 1, 0, 0, 0, Bytes{0, 1, 0xE1, 0});
    Packet p;
    p.fill(0xFF);
    p[0] = 0x47, p[1] = 0x40, p[2] = 0x00, p[3] = 0x35;  // adaptation + payload, cc 5
    // The 7 bytes of the field are offsets 5 to 11, so the payload begins at 12 with the
    // pointer_field and the section at 13.
    p[4] = 7;                                            // adaptation field length
    p[5] = 0x00;
    p[12] = 0;  // pointer_field
    std::copy(s.begin(), s.end(), p.begin() + 13);
    CSectionAssembler a(0);
    ASSERT_EQ(a.PushPacket(p.data()), 1);
    EXPECT_EQ(Bytes(a.Section(0).begin(), a.Section(0).end()), s);
    Packet onlyAf = p;
    onlyAf[3] = 0x25;  // adaptation only, same counter: no payload, not counted
    // 4 header bytes, the length byte and 183 more fill the 188 bytes. The counter moves only with
    // packets that carry payload, so a repeated 5 is no discontinuity here.
    onlyAf[4] = 183;
    EXPECT_EQ(a.PushPacket(onlyAf.data()), 0);
    EXPECT_EQ(a.Continuity(), 5);
    EXPECT_EQ(a.Statistics().discontinuities, 0u);
}

TEST(SectionAssembler, OversizeSectionIsDroppedAndNextStartWorks) {
    Packet p;
    p.fill(0xAA);
    p[0] = 0x47, p[1] = 0x40, p[2] = 0x11, p[3] = 0x10, p[4] = 0;
    // The total is 4095 + 3 = 4098 bytes, as section_length does not count the three bytes up to
    // and including itself.
    p[5] = 0x42, p[6] = 0xBF, p[7] = 0xFF;  // section_length 4095: does not fit 4096
    CSectionAssembler a(0x11);
    EXPECT_EQ(a.PushPacket(p.data()), 0);
    EXPECT_EQ(a.Assembled(), 0);
    // Counter 1 follows the 0 of the oversize packet, so the good section is found without the
    // help of a discontinuity.
    int cc = 1;
    const auto good = Packetize(0x11, SomeSections(1, 5), true, cc);
    EXPECT_EQ(a.PushPacket(good[0].data()), 1);
}

// Each table's limit on section_length: 1021 for the program-specific tables (PAT, CAT, PMT,
// TSDT), 4093 for the service information and private sections. A section above its limit is
// dropped whole, and the next one is taken as usual.
TEST(SectionAssembler, SectionsLongerThanTheirTableAllowsAreDropped) {
    struct Case {
        std::uint8_t tableId;
        int sectionLength;
        bool taken;
    } cases[] = {
        {0x00, 1021, true},  {0x00, 1022, false}, {0x00, 2006, false},  // PAT; 2009 bytes whole
        {0x01, 1022, false},                                            // CAT
        {0x02, 1021, true},  {0x02, 1022, false}, {0x02, 4093, false},  // PMT
        {0x03, 1022, false},                                            // TSDT
        {0x42, 1022, true},  {0x42, 4093, true},                        // SDT
        {0x4E, 4093, true},  {0x50, 4093, true},                        // EIT
        {0x73, 1500, true},                                             // TOT
    };
    for (const Case& c : cases) {
        const Bytes section = LongSection(c.tableId, 1, 0, 0, 0,
                                          Bytes(static_cast<std::size_t>(c.sectionLength - 9), 7));
        const Bytes next = LongSection(c.tableId, 2, 0, 0, 0, Bytes(20, 8));
        int cc = 0;
        CSectionAssembler a(0x11);
        const auto out = Assemble(a, Packetize(0x11, {section, next}, false, cc));
        std::vector<Bytes> expected;
        if (c.taken) expected.push_back(section);
        expected.push_back(next);
        EXPECT_EQ(out, expected) << "table 0x" << std::hex << int{c.tableId} << std::dec
                                 << ", section_length " << c.sectionLength;
        EXPECT_EQ(a.Statistics().dropped, c.taken ? 0u : 1u);
    }
}

TEST(SectionAssembler, CrcCheckDropsBadSectionsWhenOn) {
    std::vector<Bytes> sections = {LongSection(0x42, 1, 0, 0, 1, Bytes(30, 1), true),
                                   LongSection(0x42, 1, 0, 1, 1, Bytes(30, 2))};
    int cc = 0;
    const auto packets = Packetize(0x11, sections, true, cc);
    // The check is off unless SetCrcCheck turns it on, so the damaged first section is delivered
    // as well.
    CSectionAssembler plain(0x11);
    EXPECT_EQ(Assemble(plain, packets).size(), 2u);
    CSectionAssembler checked(0x11);
    checked.SetCrcCheck(true);
    const auto out = Assemble(checked, packets);
    ASSERT_EQ(out.size(), 1u);
    EXPECT_EQ(out[0], sections[1]);
    EXPECT_EQ(checked.Statistics().crcErrors, 1u);
}

// A header split over the packet border (fewer than three bytes in the first packet).
TEST(SectionAssembler, HeaderSplitAcrossPackets) {
    Bytes first = LongSection(0x42, 1, 0, 0, 1, Bytes(183 - 2 - 12, 7));  // leaves 2 bytes
    // The first packet ends after the table_id and the upper length byte of this section. Its
    // length is unknown until the next packet brings the third byte, so the two bytes must be
    // kept.
    Bytes second = LongSection(0x42, 1, 0, 1, 1, Bytes(40, 8));
    ASSERT_EQ(first.size(), 181u - 2u + 2u);
    int cc = 0;
    const auto packets = Packetize(0x11, {first, second}, true, cc);
    CSectionAssembler a(0x11);
    const auto out = Assemble(a, packets);
    ASSERT_EQ(out.size(), 2u);
    EXPECT_EQ(out[1], second);
}

// With the CRC check on, a section equal byte for byte to the last accepted one of its table,
// extension and number is taken without computing its CRC and marked as a repetition; a
// corrupted repetition is still refused, and a changed section keeps being checked (the same
// version with other bytes is accepted when its CRC holds: the table's bookkeeping decides).
TEST(SectionAssembler, UnchangedRepetitionsSkipTheCrcAndAreMarked) {
    const Bytes a = LongSection(0x42, 1, 0, 0, 1, Bytes(300, 1));
    const Bytes b = LongSection(0x42, 1, 0, 1, 1, Bytes(40, 2));
    Bytes corrupted = a;
    corrupted[100] ^= 0x01;
    const Bytes changed = LongSection(0x42, 1, 0, 0, 1, Bytes(300, 3));
    const Bytes otherExtension = LongSection(0x42, 2, 0, 0, 1, Bytes(300, 1));
    const Bytes newVersion = LongSection(0x42, 1, 1, 0, 1, Bytes(300, 1));
    struct Step {
        const char* what;
        const Bytes* section;
        bool accepted;
        bool repeat;
        int crcChecks;  // after the step
    };
    const std::vector<Step> steps = {
        {"first a", &a, true, false, 1},
        {"first b", &b, true, false, 2},
        {"a again", &a, true, true, 2},
        {"b again", &b, true, true, 2},
        {"a corrupted", &corrupted, false, false, 3},
        {"a after the corrupted one", &a, true, true, 3},
        {"same number, other extension", &otherExtension, true, false, 4},
        {"a changed, same version", &changed, true, false, 5},
        {"the changed one again", &changed, true, true, 5},
        {"new version", &newVersion, true, false, 6},
        {"the old a after the new version", &a, true, false, 7},
    };
    for (bool packed : {true, false}) {
        CSectionAssembler asm_(0x11);
        asm_.SetCrcCheck(true);
        int cc = 0;
        std::uint64_t repeats = 0;
        for (const Step& step : steps) {
            SCOPED_TRACE(std::string(step.what) + (packed ? ", packed" : ", one per packet"));
            std::vector<Bytes> out;
            std::vector<bool> marks;
            for (const auto& p : Packetize(0x11, {*step.section}, packed, cc)) {
                const int n = asm_.PushPacket(p.data());
                for (int i = 0; i < n; ++i) {
                    const auto s = asm_.Section(i);
                    out.emplace_back(s.begin(), s.end());
                    marks.push_back(asm_.IsRepeat(i));
                }
            }
            ASSERT_EQ(out.size(), step.accepted ? 1u : 0u);
            if (step.accepted) {
                EXPECT_EQ(out[0], *step.section);
                EXPECT_EQ(marks[0], step.repeat);
            }
            repeats += step.repeat ? 1 : 0;
            EXPECT_EQ(asm_.Statistics().crcChecks, static_cast<std::uint64_t>(step.crcChecks));
            EXPECT_EQ(asm_.Statistics().repeats, repeats);
        }
        EXPECT_EQ(asm_.Statistics().crcErrors, 1u);
    }
    // Without the check nothing is compared or marked.
    CSectionAssembler plain(0x11);
    int cc = 0;
    for (int k = 0; k < 2; ++k)
        for (const auto& p : Packetize(0x11, {a}, true, cc)) {
            const int n = plain.PushPacket(p.data());
            for (int i = 0; i < n; ++i) EXPECT_FALSE(plain.IsRepeat(i));
        }
    EXPECT_EQ(plain.Statistics().crcChecks, 0u);
}
