// A broadcaster changes the PMT: a new version with one more stream (an audio-description
// track) follows the first one in the stream. Picture and sound go on with the mapped PIDs,
// live and in playback.
#include <gtest/gtest.h>

#include <fstream>

#include "graph/GraphManager.h"
#include "tests/graph/GraphTestSupport.h"
#include "tests/graph/LiveFixture.h"
#include "tools/tsgen/TsGenerator.h"

using namespace graphtest;
using namespace std::chrono_literals;

namespace {

constexpr double kPartSeconds = 4;

// Two generated parts of one TV service (PMT 0x100, video 0x110, audio 0x120 at 1000 Hz),
// joined; the second part's PMT has version 1 and adds audio 0x121.
std::string JoinedFile(const TempDir& dir) {
    std::string joined = dir.File("joined.ts");
    std::ofstream out(joined, std::ios::binary);
    for (int part = 0; part < 2; ++part) {
        tsgen::MuxDesc mux;
        mux.duration_s = kPartSeconds;
        mux.pmt_version = static_cast<std::uint8_t>(part);
        tsgen::ServiceDesc tv = tsgen::ServiceDesc::Tv(0x0101, "Vorn Eins", 0x100, 0x110, 0x120);
        tv.streams[1].tone_hz = 1000;
        if (part == 1) tv.streams.push_back(tsgen::StreamDesc::Audio(0x121, "deu", 600));
        mux.services.push_back(tv);
        const std::string file = dir.File("part" + std::to_string(part) + ".ts");
        const tsgen::WriteResult r = tsgen::TsGenerator::Write(mux, file, dir.Path());
        EXPECT_TRUE(r.ok) << r.error;
        std::ifstream in(file, std::ios::binary);
        out << in.rdbuf();
    }
    return joined;
}

// Frames and samples of more than the first part: they went on after the change.
bool WentOnPastTheChange(const TestWindow& window, const AudioTap& tap) {
    return WaitFor(
        [&] {
            return window.Frames() >= (kPartSeconds + 1.5) * 25 &&
                   tap.Samples() >= (kPartSeconds + 1.5) * 48000;
        },
        30s);
}

}  // namespace

TEST(PmtChange, LivePictureAndSoundGoOnAcrossANewPmtVersion) {
    TempDir dir;
    LiveChannel channel(JoinedFile(dir), 0x100, 0x110, 0x120, 0x110);
    ASSERT_TRUE(channel.tuned);
    TestWindow window;
    AudioTap tap;  // outlives the graph that feeds it
    CGraphManager gm(channel.device.get());
    gm.SetFactoryOverride(CGraphManager::Filter::AudioRender, AudioTapDescription());
    gm.SetPids(0x120, 0x110);
    ASSERT_EQ(gm.BuildLiveGraph(&window), S_OK);
    ASSERT_TRUE(tap.Attach(gm.RenderingGraph()));
    EXPECT_TRUE(WentOnPastTheChange(window, tap))
        << "frames " << window.Frames() << " samples " << tap.Samples();
    EXPECT_DOUBLE_EQ(tap.Dominant({600, 1000}), 1000);
}

TEST(PmtChange, PlaybackPictureAndSoundGoOnAcrossANewPmtVersion) {
    TempDir dir;
    const std::string file = JoinedFile(dir);
    TestWindow window;
    AudioTap tap;  // outlives the graph that feeds it
    CGraphManager gm;
    gm.SetFactoryOverride(CGraphManager::Filter::AudioRender, AudioTapDescription());
    ASSERT_EQ(gm.BuildPlaybackGraph(&window, file), S_OK);
    EXPECT_EQ(gm.AudioPid(), 0x120);
    EXPECT_EQ(gm.VideoPid(), 0x110);
    ASSERT_TRUE(tap.Attach(gm.RenderingGraph()));
    EXPECT_TRUE(WentOnPastTheChange(window, tap))
        << "frames " << window.Frames() << " samples " << tap.Samples();
    EXPECT_DOUBLE_EQ(tap.Dominant({600, 1000}), 1000);
}
