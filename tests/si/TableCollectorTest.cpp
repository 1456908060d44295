// Whole-table collection: repeats, version and extension restarts, completion in any order,
// and the kept sections of the live graph's section element.
#include <gtest/gtest.h>

#include "si/TableCollector.h"
#include "tests/si/SiTestUtil.h"

using namespace sitest;

namespace {
SectionHeader Header(const Bytes& s) {
    SectionHeader h;
    EXPECT_TRUE(ReadSectionHeader(s.data(), s.size(), h));
    return h;
}
}  // namespace

TEST(TableCollector, CompletesOnlyWhenAllSectionsInAnyOrder) {
    CTableCollector table(-1, -1);
    for (int n : {2, 0}) {
        auto h = Header(LongSection(0x42, 7, 3, n, 2, {}));
        EXPECT_EQ(table.TrackSection(h), CTableCollector::Track::New);
        EXPECT_FALSE(table.UpdateComplete(2));
    }
    auto h1 = Header(LongSection(0x42, 7, 3, 1, 2, {}));
    EXPECT_EQ(table.TrackSection(h1), CTableCollector::Track::New);
    EXPECT_TRUE(table.UpdateComplete(2));
}

TEST(TableCollector, RepeatIsHandledOnceAndNewVersionOrExtensionRestarts) {
    CTableCollector table;
    auto h = Header(LongSection(0x42, 7, 3, 5, 9, {}));
    EXPECT_EQ(table.TrackSection(h), CTableCollector::Track::New);
    EXPECT_EQ(table.TrackSection(h), CTableCollector::Track::Repeated);
    auto v = Header(LongSection(0x42, 7, 4, 5, 9, {}));
    EXPECT_EQ(table.TrackSection(v), CTableCollector::Track::New);
    EXPECT_EQ(table.Version(), 4);
    auto e = Header(LongSection(0x42, 8, 4, 5, 9, {}));
    EXPECT_EQ(table.TrackSection(e), CTableCollector::Track::New);
    EXPECT_EQ(table.Extension(), 8);
    EXPECT_TRUE(table.Has(5));
    EXPECT_FALSE(table.Has(4));
    // Bit n lives in byte n/8 at position n%8.
    EXPECT_EQ(table.Received()[0], 1u << 5);
}

TEST(TableCollector, ShortSectionHasNoHeader) {
    SectionHeader h;
    const std::uint8_t s[5] = {0x42, 0xB0, 0x02, 0, 0};
    EXPECT_FALSE(ReadSectionHeader(s, sizeof s, h));
}

// The kept sections come out in section_number order, of one instance only; a section
// numbered beyond its own last_section_number never counts.
TEST(TableCollector, KeptSectionsComeOutInOrderOfOneInstance) {
    CTableCollector table(-1, -1);
    auto add = [&](const Bytes& s) { return table.AddSection(s.data(), s.size()); };
    EXPECT_FALSE(add(LongSection(0x4E, 0x101, 1, 1, 1, {0xAA})));
    EXPECT_FALSE(add(LongSection(0x4E, 0x101, 2, 1, 1, {0xBB})));  // new version: restarts
    EXPECT_FALSE(add(LongSection(0x4E, 0x101, 2, 3, 1, {0xCC})));  // beyond last: ignored
    EXPECT_FALSE(add(LongSection(0x4E, 0x101, 2, 1, 1, {0xDD})));  // repeat: first copy kept
    EXPECT_TRUE(add(LongSection(0x4E, 0x101, 2, 0, 1, {0xEE})));
    const auto sections = table.TakeSections();
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0], LongSection(0x4E, 0x101, 2, 0, 1, {0xEE}));
    EXPECT_EQ(sections[1], LongSection(0x4E, 0x101, 2, 1, 1, {0xBB}));
    EXPECT_FALSE(table.Complete());  // taken: collecting again
    EXPECT_FALSE(table.Has(0));
}
