// Section bookkeeping: repeats, version and extension restarts, completion in any order.
#include <gtest/gtest.h>

#include "si/SectionContext.h"
#include "tests/si/SiTestUtil.h"

using namespace sitest;

namespace {
SectionHeader Header(const Bytes& s) {
    SectionHeader h;
    // A failed expectation marks the test as failed but does not stop it; the caller still gets h.
    EXPECT_TRUE(ReadSectionHeader(s.data(), s.size(), h));
    return h;
}
}  // namespace

TEST(SectionContext, CompletesOnlyWhenAllSectionsInAnyOrder) {
    SectionContext ctx{};
    // No section carries -1, so the first one cannot pass for a repeat.
    ctx.currentExtension = -1;
    ctx.currentVersion = -1;
    // With 2 as the last section number, sections 0, 1 and 2 are needed. Having the last one first
    // is not enough.
    for (int n : {2, 0}) {
        auto h = Header(LongSection(0x42, 7, 3, n, 2, {}));
        EXPECT_EQ(TrackSection(ctx, h), SectionTrack::New);
        EXPECT_FALSE(UpdateComplete(ctx, 2));
    }
    auto h1 = Header(LongSection(0x42, 7, 3, 1, 2, {}));
    EXPECT_EQ(TrackSection(ctx, h1), SectionTrack::New);
    EXPECT_TRUE(UpdateComplete(ctx, 2));
}

TEST(SectionContext, RepeatIsHandledOnceAndNewVersionOrExtensionRestarts) {
    SectionContext ctx{};
    auto h = Header(LongSection(0x42, 7, 3, 5, 9, {}));
    EXPECT_EQ(TrackSection(ctx, h), SectionTrack::New);
    EXPECT_EQ(TrackSection(ctx, h), SectionTrack::Repeated);
    // A new version alone, and later a new extension alone, makes section 5 count as new although
    // its bit was set.
    auto v = Header(LongSection(0x42, 7, 4, 5, 9, {}));
    EXPECT_EQ(TrackSection(ctx, v), SectionTrack::New);
    EXPECT_EQ(ctx.currentVersion, 4);
    auto e = Header(LongSection(0x42, 8, 4, 5, 9, {}));
    EXPECT_EQ(TrackSection(ctx, e), SectionTrack::New);
    EXPECT_EQ(ctx.currentExtension, 8);
    EXPECT_TRUE(ctx.Has(5));
    EXPECT_FALSE(ctx.Has(4));
    // Bit n lives in byte n/8 at position n%8.
    EXPECT_EQ(ctx.received[0], 1u << 5);
}

TEST(SectionContext, ShortSectionHasNoHeader) {
    SectionHeader h;
    // Five bytes are fewer than the eight of a long section header.
    const std::uint8_t s[5] = {0x42, 0xB0, 0x02, 0, 0};
    EXPECT_FALSE(ReadSectionHeader(s, sizeof s, h));
}
