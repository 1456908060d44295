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

// A recording shorter than one step of 10,000 packets can still be sought: its steps are a
// hundredth of the file; from a hundred whole steps on, the step stays 10,000 packets.
TEST(SeekWindow, AShortRecordingTakesFinerSteps) {
    const struct {
        std::int64_t packets, step;
    } steps[] = {{0, 1},        {50, 1},          {5'000, 50},         {9'999, 99},
                 {10'000, 100}, {999'999, 9'999}, {1'000'000, 10'000}, {8'000'000, 10'000}};
    for (const auto& c : steps)
        EXPECT_EQ(CSeekWindow::PlaybackStepUnits(c.packets), c.step) << c.packets;

    // A 5,000-packet file (0.94 MB) as the playback graph sets it up: the pad counts packets.
    CSeekWindow window;
    const std::int64_t packets = 5'000;
    window.SetStepUnits(CSeekWindow::PlaybackStepUnits(packets));
    window.SetLengthMs(packets / window.StepUnits());
    EXPECT_EQ(window.LengthMs(), 100);
    // Positions in packets, as the source's pad reports them.
    struct Raw final : IStreamBufferMediaSeeking {
        std::int64_t current = 1'250, latest = 5'000, lastSeek = -1;
        HRESULT SetTimeFormat(StreamBufferTimeFormat) override { return S_OK; }
        HRESULT GetAvailable(std::int64_t* e, std::int64_t* l) override {
            *e = 0;
            *l = latest;
            return S_OK;
        }
        HRESULT GetPositions(std::int64_t* c, std::int64_t* s) override {
            *c = current;
            *s = latest;
            return S_OK;
        }
        HRESULT SetPositions(std::int64_t* c, std::uint32_t, std::int64_t*,
                             std::uint32_t) override {
            lastSeek = *c;
            return S_OK;
        }
    } raw;
    window.Use(&raw);
    std::int64_t position = -1, available = -1;
    EXPECT_EQ(window.GetPositionPercent(&position, &available), S_OK);
    EXPECT_EQ(position, 25);
    EXPECT_EQ(available, 100);
    window.SeekToPercent(60);
    EXPECT_EQ(raw.lastSeek, 3'000);
    window.SeekToStart();
    EXPECT_EQ(raw.lastSeek, 0);
    std::int64_t current = 0, earliest = -1, latest = 0;
    EXPECT_TRUE(window.Positions(&current, &earliest, &latest));
    EXPECT_EQ(current, 1'250);
    EXPECT_EQ(latest, 5'000);

    // With the old step the whole file is one step: nothing to seek within.
    window.SetStepUnits(CSeekWindow::kDefaultStepUnits);
    window.SetLengthMs(packets / CSeekWindow::kDefaultStepUnits);
    window.GetPositionPercent(&position, &available);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(available, 0);
}
