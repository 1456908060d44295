// The live graph's schedule: anchored on the first picture, moved on by pictures that come late.
#include "graph/LiveStartAnchor.h"

#include <gtest/gtest.h>

using graph::CLiveSchedule;

namespace {
constexpr std::int64_t ms = 1000000;  // nanoseconds
constexpr std::int64_t kLead = CLiveSchedule::kStartLeadMs * ms;
}  // namespace

TEST(LiveSchedule, TheFirstPictureIsShownALeadFromNowWhereverItsTimeWouldHavePutIt) {
    const struct {
        const char* what;
        std::int64_t elapsed, running, latency;
    } cases[] = {
        {"it would stand for most of the latency", 120 * ms, 10 * ms, 320 * ms},
        {"it would come late and be dropped", 600 * ms, 40 * ms, 320 * ms},
        {"exactly in time", 330 * ms, 10 * ms, 320 * ms},
        {"no latency", 50 * ms, 0, 0},
    };
    for (const auto& c : cases) {
        CLiveSchedule schedule;
        ASSERT_TRUE(schedule.OnPicture(c.elapsed, c.running, c.latency)) << c.what;
        // The sink shows it at running + latency + offset.
        EXPECT_EQ(c.running + c.latency + schedule.Offset(), c.elapsed + kLead) << c.what;
    }
}

TEST(LiveSchedule, LaterPicturesInTimeLeaveItLatePicturesMoveItOnWithinTheBound) {
    CLiveSchedule schedule;
    ASSERT_TRUE(schedule.OnPicture(100 * ms, 0, 320 * ms));
    const std::int64_t anchored = schedule.Offset();
    const auto due = [&](std::int64_t running) { return running + 320 * ms + schedule.Offset(); };

    // The next pictures 40 ms apart, each well before its time: nothing moves.
    EXPECT_FALSE(schedule.OnPicture(due(40 * ms) - 30 * ms, 40 * ms, 320 * ms));
    EXPECT_FALSE(schedule.OnPicture(due(80 * ms) - 3 * ms, 80 * ms, 320 * ms));
    EXPECT_EQ(schedule.Offset(), anchored);

    // One 25 ms late: the schedule moves on so that it is shown a lead from now.
    const std::int64_t arrives = due(120 * ms) + 25 * ms;
    EXPECT_TRUE(schedule.OnPicture(arrives, 120 * ms, 320 * ms));
    EXPECT_EQ(due(120 * ms), arrives + kLead);

    // Moves add up to the bound and no further.
    const std::int64_t bound = CLiveSchedule::kMaxShiftMs * ms;
    const std::int64_t before = schedule.Offset();
    EXPECT_FALSE(schedule.OnPicture(due(160 * ms) + bound, 160 * ms, 320 * ms));
    EXPECT_EQ(schedule.Offset(), before);
    EXPECT_TRUE(schedule.OnPicture(due(160 * ms) + 100 * ms, 160 * ms, 320 * ms));
}

TEST(LiveSchedule, AfterTheWatchedPicturesItIsLeftAlone) {
    CLiveSchedule schedule;
    for (int i = 0; i < CLiveSchedule::kWatchedPictures; ++i) {
        EXPECT_FALSE(schedule.Done());
        schedule.OnPicture(i * 40 * ms, i * 40 * ms, 0);
    }
    EXPECT_TRUE(schedule.Done());
    const std::int64_t offset = schedule.Offset();
    EXPECT_FALSE(schedule.OnPicture(100000 * ms, 0, 0)) << "a late picture no longer moves it";
    EXPECT_EQ(schedule.Offset(), offset);
}
