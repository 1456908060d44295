// A radio channel (sound only, video PID 0) through the time-shift graphs: the demo broadcast's
// "Vorn Radio" is buffered and played with its 800 Hz tone; pausing keeps the buffer growing,
// Run goes on from the paused point, SeekToEnd returns to the live edge.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "channels/ChannelRecord.h"
#include "tests/graph/GraphTestSupport.h"
#include "tests/graph/LiveFixture.h"
#include "tests/graph/TimeShiftFixture.h"

using namespace graphtest;
using namespace std::chrono_literals;

namespace {

ChannelRecord VornRadio() {
    ChannelRecord record{};
    record.service_id = 0x0103;
    record.program_number = 0x0103;
    record.pmt_pid = 0x102;
    record.video_pid = 0;
    record.audio_pid = 0x221;
    record.pcr_pid = 0x221;
    return record;
}

}  // namespace

TEST(TimeShiftGraph, RadioChannelPlaysItsToneFromTheBufferAndFollowsPauseRunAndSeekToEnd) {
    const std::string file = std::string(VORN_DEMO_DIR) + "/ch21.ts";
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "no demo broadcast at " << file;
    LiveChannel channel(file, 0x102, 0, 0x221, 0x221);
    ASSERT_TRUE(channel.tuned);
    TimeShiftViewer v(channel.device.get());
    v.gm.SetPids(VornRadio());
    ASSERT_EQ(v.gm.BuildTimeShiftGraph(&v.window), S_OK);
    ASSERT_TRUE(v.tap.Attach(v.gm.RenderingGraph()));
    EXPECT_TRUE(v.gm.IsTimeShifting());
    EXPECT_NE(LogText().find("VPID(0x0000) APID(0x0221)\n"), std::string::npos);

    // Two seconds of sound from the buffer, the channel's own tone, and no picture.
    ASSERT_TRUE(WaitFor([&] { return v.tap.Samples() >= 2 * 48000; }, 20s)) << v.tap.Samples();
    EXPECT_DOUBLE_EQ(v.tap.Dominant({400, 600, 800}), 800);
    EXPECT_EQ(v.window.Frames(), 0u);
    EXPECT_GE(BackingFiles(v.folder), 1u);
    EXPECT_GT(v.Latest(), kSecond);

    // Paused: the sound stands, the buffer grows.
    v.gm.Pause(true);
    std::this_thread::sleep_for(500ms);  // what was on its way reaches the tap
    const std::size_t pausedSamples = v.tap.Samples();
    const std::int64_t pausedAt = v.Current();
    const std::int64_t latestAtPause = v.Latest();
    std::this_thread::sleep_for(5s);
    EXPECT_LT(v.tap.Samples(), pausedSamples + 48000 / 10) << "the sound went on while paused";
    EXPECT_GT(v.Latest() - latestAtPause, 4 * kSecond) << "the buffer stopped growing";

    // Run goes on from the paused point, behind live.
    v.gm.Run();
    ASSERT_TRUE(WaitFor([&] { return v.tap.Samples() >= pausedSamples + 48000; }, 10s));
    const std::int64_t resumedAt = v.Current();
    EXPECT_LT(resumedAt - pausedAt, 3 * kSecond) << pausedAt << " -> " << resumedAt;
    EXPECT_GT(v.Latest() - resumedAt, 3 * kSecond) << v.Latest() << " " << resumedAt;

    // Back to the live edge, still with the tone.
    v.gm.SeekToEnd();
    const std::size_t seekSamples = v.tap.Samples();
    ASSERT_TRUE(WaitFor([&] { return v.tap.Samples() >= seekSamples + 48000; }, 10s));
    EXPECT_LT(v.Latest() - v.Current(), kSecond) << v.Latest() << " " << v.Current();
    EXPECT_DOUBLE_EQ(v.tap.Dominant({400, 600, 800}), 800);
    EXPECT_TRUE(v.messages.Texts().empty());

    v.gm.TearDown();
    EXPECT_TRUE(TempFiles(v.folder).empty());
}
