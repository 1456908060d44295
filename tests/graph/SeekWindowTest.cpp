// The seek window's arithmetic on a seeking interface the test controls: where the window
// starts, where the four operations go, and the percentages the position slider shows.
#include <gtest/gtest.h>

#include <cstdint>

#include "graph/SeekWindow.h"
#include "tests/graph/FakeSeeking.h"

using namespace graphtest;

// A 900 s window over the available positions of each case.
TEST(SeekWindow, SeeksAndPercentagesFollowTheWindow) {
    CSeekWindow window;
    window.SetLengthMs(900'000);
    FakeSeeking seeking;
    window.Use(&seeking);

    const struct {
        const char* what;
        std::int64_t earliest, latest, current;
        std::int64_t start, fifty, hundred;  // where SeekToStart, (50) and (100) go
        std::int64_t position, available;
    } cases[] = {
        {"1200 s available", 0, 1'200'000, 1'050'000, 300'000, 750'000, 1'200'000, 83, 100},
        // Less than the window: it starts at the earliest position; 100 % stops at the latest.
        {"600 s available", 0, 600'000, 300'000, 0, 450'000, 600'000, 33, 66},
        {"600 s from 20 s", 20'000, 600'000, 20'000, 20'000, 470'000, 600'000, 0, 64},
        {"200 s before the start", 0, 1'200'000, 100'000, 300'000, 750'000, 1'200'000, 0, 100},
        // The latest position exactly one window in: it starts at the earliest position.
        {"880 s up to 900 s", 20'000, 900'000, 900'000, 20'000, 470'000, 900'000, 97, 97},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        seeking.earliestMs = c.earliest;
        seeking.latestMs = c.latest;
        seeking.currentMs = c.current;
        EXPECT_EQ(CSeekWindow::Start(c.earliest, c.latest, 900'000), c.start);
        window.SeekToStart();
        EXPECT_EQ(seeking.lastSeek, c.start * kMs);
        window.SeekToPercent(50);
        EXPECT_EQ(seeking.lastSeek, c.fifty * kMs);
        window.SeekToPercent(100);
        EXPECT_EQ(seeking.lastSeek, c.hundred * kMs);
        window.SeekToEnd();
        EXPECT_EQ(seeking.lastSeek, c.latest * kMs);
        std::int64_t position = -1, available = -1;
        EXPECT_EQ(window.GetPositionPercent(&position, &available), S_OK);
        EXPECT_EQ(position, c.position);
        EXPECT_EQ(available, c.available);
    }

    // A failing seeking call: no seek, and the percentages stay as they were.
    seeking.fail = true;
    const int seeks = seeking.seeks;
    window.SeekToStart();
    window.SeekToEnd();
    window.SeekToPercent(10);
    EXPECT_EQ(seeking.seeks, seeks);
    std::int64_t position = 7, available = 9;
    EXPECT_EQ(window.GetPositionPercent(&position, &available), E_FAIL);
    EXPECT_EQ(position, 7);
    EXPECT_EQ(available, 9);

    // Dropping the interface: the window reads 0 and 0 again.
    window.Use(nullptr);
    EXPECT_EQ(window.GetPositionPercent(&position, &available), S_OK);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(available, 0);
}

// Without a seeking interface, or with an empty window (a recording too short to span one),
// the positions read 0 and nothing is sought or divided by zero.
TEST(SeekWindow, WithoutAnInterfaceOrWithAnEmptyWindowPositionsAreZero) {
    CSeekWindow window;
    EXPECT_EQ(window.LengthMs(), 1);
    std::int64_t position = 42, available = 42;
    window.GetPositionPercent(&position, &available);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(available, 0);
    window.SeekToStart();
    window.SeekToEnd();
    window.SeekToPercent(50);

    FakeSeeking seeking;
    seeking.latestMs = 5'000;
    seeking.currentMs = 2'000;
    window.Use(&seeking);
    window.SetLengthMs(0);
    position = available = 42;
    window.GetPositionPercent(&position, &available);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(available, 0);
    // An empty window starts at the latest position: every seek goes there.
    window.SeekToStart();
    EXPECT_EQ(seeking.lastSeek, 5'000 * kMs);
    window.SeekToPercent(50);
    EXPECT_EQ(seeking.lastSeek, 5'000 * kMs);
}
