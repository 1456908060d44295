// The stream buffer's settings and the graph manager's seek window: the backing-file duration
// follows the recording folder's free space, the window's length follows the buffer, and the
// window operations reach the seeking interface the graph hands over (the arithmetic itself is
// in SeekWindowTest).
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "filter/streambuffer/StreamBufferControl.h"
#include "filter/streambuffer/StreamBufferKey.h"
#include "graph/GraphManager.h"
#include "tests/graph/FakeSeeking.h"
#include "tests/graph/GraphTestSupport.h"

using namespace graphtest;

namespace {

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

// A 900 s buffer (free space 1,000,000) spans the window; the manager's window calls act on the
// seeking interface it was handed, and a teardown drops it.
TEST(TimeShiftWindow, TheWindowFollowsTheBufferAndGoesWithTheTeardown) {
    TempDir dir;
    CGraphManager gm;
    Prepare(gm, dir, 1'000'000);
    ASSERT_TRUE(gm.PrepareStreamBuffer());
    ASSERT_EQ(gm.WindowLengthMs(), 900'000);
    FakeSeeking seeking;
    gm.UseMediaSeeking(&seeking);

    // 1200 s available, at 1050 s.
    seeking.latestMs = 1'200'000;
    seeking.currentMs = 1'050'000;
    gm.SeekToStart();
    EXPECT_EQ(seeking.lastSeek, 300'000 * kMs);
    gm.SeekToPercent(50);
    EXPECT_EQ(seeking.lastSeek, 750'000 * kMs);
    gm.SeekToEnd();
    EXPECT_EQ(seeking.lastSeek, 1'200'000 * kMs);
    std::int64_t position = -1, available = -1;
    EXPECT_EQ(gm.GetPositionPercent(&position, &available), S_OK);
    EXPECT_EQ(position, 83);
    EXPECT_EQ(available, 100);

    // A failing seeking call: no seek, and the percentages stay as they were.
    seeking.fail = true;
    const int seeks = seeking.seeks;
    gm.SeekToStart();
    gm.SeekToEnd();
    gm.SeekToPercent(10);
    EXPECT_EQ(seeking.seeks, seeks);
    position = 7;
    available = 9;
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
