// The stream buffer's settings and the seek window's arithmetic: the backing-file duration
// follows the recording folder's free space, and the four window operations act on a seeking
// interface the test controls.
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "filter/streambuffer/StreamBufferControl.h"
#include "filter/streambuffer/StreamBufferKey.h"
#include "graph/GraphManager.h"
#include "tests/graph/GraphTestSupport.h"

using namespace graphtest;

namespace {

constexpr std::int64_t kMs = 10000;  // 100-ns units per millisecond

// A graph manager with its recording folder in `dir` and a free-space measure the test sets.
void Prepare(CGraphManager& gm, const TempDir& dir, std::int64_t freeSpace) {
    const std::string folder = dir.File("rec");
    gm.SetSettingsReader([folder](const char*, const char*, const std::string&) { return folder; });
    gm.SetFreeSpaceMeasure([freeSpace](const std::string&) { return freeSpace; });
    gm.SetTimeShiftingPlatform(true);
}

std::string KeyText() {
    std::ifstream in(CStreamBufferKey::DefaultFile());
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

// The stream buffer source's seeking as a test sets it: times in milliseconds.
class FakeSeeking final : public IStreamBufferMediaSeeking {
public:
    std::int64_t earliestMs = 0, latestMs = 0, currentMs = 0;
    bool fail = false;
    int seeks = 0;
    std::int64_t lastSeek = -1;  // 100-ns units

    HRESULT SetTimeFormat(StreamBufferTimeFormat) override { return S_OK; }
    HRESULT GetAvailable(std::int64_t* earliest, std::int64_t* latest) override {
        if (fail) return E_FAIL;
        *earliest = earliestMs * kMs;
        *latest = latestMs * kMs;
        return S_OK;
    }
    HRESULT GetPositions(std::int64_t* current, std::int64_t* stop) override {
        if (fail) return E_FAIL;
        *current = currentMs * kMs;
        *stop = latestMs * kMs;
        return S_OK;
    }
    HRESULT SetPositions(std::int64_t* current, std::uint32_t currentFlags, std::int64_t*,
                         std::uint32_t stopFlags) override {
        EXPECT_EQ(currentFlags, AM_SEEKING_AbsolutePositioning);
        EXPECT_EQ(stopFlags, AM_SEEKING_NoPositioning);
        ++seeks;
        lastSeek = *current;
        return S_OK;
    }
};

}  // namespace

TEST(TimeShiftSettings, BackingFileDurationFollowsTheFreeSpace) {
    const struct {
        std::int64_t freeSpace;
        std::int64_t seconds;
    } cases[] = {{3'000'000, 3600}, {2'097'152, 3600}, {2'097'151, 3060}, {1'000'000, 900},
                 {540'000, 15},     {100'000, 15},     {-1, 15}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.freeSpace);
        TempDir dir;
        CGraphManager gm;
        Prepare(gm, dir, c.freeSpace);
        EXPECT_TRUE(gm.PrepareStreamBuffer());
        EXPECT_EQ(gm.RecordingFreeSpace(), c.freeSpace);
        EXPECT_EQ(gm.BufferLengthMs(), c.seconds * 1000);
        EXPECT_EQ(gm.WindowLengthMs(), c.seconds * 1000);
        // The settings went into the machine-wide key, with the recording folder.
        const std::string key = KeyText();
        EXPECT_NE(key.find("BackingFileDurationSeconds=" + std::to_string(c.seconds)),
                  std::string::npos)
            << key;
        EXPECT_NE(key.find("BackingFileCountMin=4"), std::string::npos);
        EXPECT_NE(key.find("BackingFileCountMax=6"), std::string::npos);
        EXPECT_NE(key.find("Directory=" + dir.File("rec")), std::string::npos);
        EXPECT_TRUE(std::filesystem::is_directory(dir.File("rec")));
    }
}

// Without a platform for time shifting only the recording folder is set up: no key, no
// configuration, the window lengths stay as they were.
TEST(TimeShiftSettings, WithoutTheStreamBufferOnlyTheFolderIsPrepared) {
    std::error_code ec;
    std::filesystem::remove(CStreamBufferKey::DefaultFile(), ec);
    TempDir dir;
    CGraphManager gm;
    Prepare(gm, dir, 1'000'000);
    gm.SetTimeShiftingPlatform(false);
    EXPECT_TRUE(gm.PrepareStreamBuffer());
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("rec")));
    EXPECT_EQ(gm.BufferLengthMs(), 1);
    EXPECT_EQ(gm.WindowLengthMs(), 1);
    EXPECT_FALSE(std::filesystem::exists(CStreamBufferKey::DefaultFile()));
}

// A 900 s buffer (free space 1,000,000) over the available positions of each case.
TEST(TimeShiftWindow, SeeksAndPercentagesFollowTheWindow) {
    TempDir dir;
    CGraphManager gm;
    Prepare(gm, dir, 1'000'000);
    ASSERT_TRUE(gm.PrepareStreamBuffer());
    ASSERT_EQ(gm.WindowLengthMs(), 900'000);
    FakeSeeking seeking;
    gm.UseMediaSeeking(&seeking);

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
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        seeking.earliestMs = c.earliest;
        seeking.latestMs = c.latest;
        seeking.currentMs = c.current;
        gm.SeekToStart();
        EXPECT_EQ(seeking.lastSeek, c.start * kMs);
        gm.SeekToPercent(50);
        EXPECT_EQ(seeking.lastSeek, c.fifty * kMs);
        gm.SeekToPercent(100);
        EXPECT_EQ(seeking.lastSeek, c.hundred * kMs);
        gm.SeekToEnd();
        EXPECT_EQ(seeking.lastSeek, c.latest * kMs);
        std::int64_t position = -1, available = -1;
        gm.GetPositionPercent(&position, &available);
        EXPECT_EQ(position, c.position);
        EXPECT_EQ(available, c.available);
    }

    // A failing seeking call: no seek, and the percentages stay as they were.
    seeking.fail = true;
    const int seeks = seeking.seeks;
    gm.SeekToStart();
    gm.SeekToEnd();
    gm.SeekToPercent(10);
    EXPECT_EQ(seeking.seeks, seeks);
    std::int64_t position = 7, available = 9;
    gm.GetPositionPercent(&position, &available);
    EXPECT_EQ(position, 7);
    EXPECT_EQ(available, 9);

    // A teardown drops the interface: the window reads 0 and 0 again.
    gm.TearDown();
    gm.GetPositionPercent(&position, &available);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(available, 0);
}

TEST(TimeShiftWindow, BeforeAnyGraphPositionsAreZeroAndSeeksDoNothing) {
    CGraphManager gm;
    std::int64_t position = 42, available = 42;
    gm.GetPositionPercent(&position, &available);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(available, 0);
    gm.SeekToStart();
    gm.SeekToEnd();
    gm.SeekToPercent(50);
}
