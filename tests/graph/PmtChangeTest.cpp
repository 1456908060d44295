// A broadcaster changes the PMT: a new version with one more stream (an audio-description
// track) follows the first one in the stream. Picture and sound go on with the mapped PIDs,
// live and in playback.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "channels/ChannelRecord.h"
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

namespace {

// Breaks the CRC of every PMT section starting in a packet of `pmtPid`.
void DamagePmt(const std::string& file, std::uint16_t pmtPid) {
    std::fstream io(file, std::ios::binary | std::ios::in | std::ios::out);
    std::vector<unsigned char> data((std::istreambuf_iterator<char>(io)), {});
    int damaged = 0;
    for (std::size_t at = 0; at + 188 <= data.size(); at += 188) {
        unsigned char* p = &data[at];
        const int pid = ((p[1] & 0x1F) << 8) | p[2];
        if (p[0] != 0x47 || pid != pmtPid || !(p[1] & 0x40)) continue;
        int payload = 4;
        if (p[3] & 0x20) payload += 1 + p[4];
        const int section = payload + 1 + p[payload];
        const int length = ((p[section + 1] & 0x0F) << 8) | p[section + 2];
        const int crcLast = section + 3 + length - 1;
        ASSERT_LT(crcLast, 188);
        p[crcLast] ^= 0xFF;
        ++damaged;
    }
    ASSERT_GT(damaged, 0);
    io.seekp(0);
    io.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
}

}  // namespace

// A PMT that cannot be read leaves the demultiplexer without streams while packets flow: the
// graph tells it (the viewer says so on the picture). A good PMT gives streams and no report.
TEST(PmtChange, APmtThatCannotBeReadIsToldAndAGoodOneIsNot) {
    for (const bool damaged : {true, false}) {
        SCOPED_TRACE(damaged ? "damaged PMT" : "good PMT");
        TempDir dir;
        tsgen::MuxDesc mux;
        mux.duration_s = 8;
        mux.services.push_back(tsgen::ServiceDesc::Tv(0x0101, "Vorn Eins", 0x100, 0x110, 0x120));
        const std::string file = dir.File("mux.ts");
        const tsgen::WriteResult r = tsgen::TsGenerator::Write(mux, file, dir.Path());
        ASSERT_TRUE(r.ok) << r.error;
        if (damaged) DamagePmt(file, 0x100);
        LiveChannel channel(file, 0x100, 0x110, 0x120, 0x110);
        ASSERT_TRUE(channel.tuned);
        TestWindow window;
        AudioTap tap;
        CGraphManager gm(channel.device.get());
        gm.SetFactoryOverride(CGraphManager::Filter::AudioRender, AudioTapDescription());
        gm.SetPids(0x120, 0x110);
        ASSERT_EQ(gm.BuildLiveGraph(&window), S_OK);
        if (damaged) {
            EXPECT_TRUE(WaitFor([&] { return gm.ProgrammeTablesUnread(); }, 10s));
            std::this_thread::sleep_for(1s);
            EXPECT_TRUE(gm.ProgrammeTablesUnread());
            EXPECT_EQ(window.Frames(), 0);
        } else {
            EXPECT_TRUE(WaitFor([&] { return window.Frames() > 0; }, 20s));
            EXPECT_FALSE(gm.ProgrammeTablesUnread());
        }
    }
}

// A service watched while its PMT was version 0 and switched to again once version 1 (one more
// stream) is on air: the kept version 0 goes in front of the stream, tsdemux moves to version 1
// when it comes, and picture and sound go on.
TEST(PmtChange, ASwitchBackAfterThePmtChangedGoesOnFromTheKeptVersionToTheNewOne) {
    TempDir dir;
    LiveChannel channel(JoinedFile(dir), 0x100, 0x110, 0x120, 0x110);
    ASSERT_TRUE(channel.tuned);
    ChannelRecord record;
    std::memset(&record, 0, sizeof record);
    record.frequency_khz = 474000;
    record.program_number = 0x0101;
    record.pmt_pid = 0x100;
    record.video_pid = 0x110;
    record.audio_pid = 0x120;
    record.audio_count = 1;
    record.audio_pids[0] = 0x120;
    TestWindow window;
    AudioTap tap;
    CGraphManager gm(channel.device.get());
    gm.SetFactoryOverride(CGraphManager::Filter::AudioRender, AudioTapDescription());
    gm.SetPids(record);
    ASSERT_EQ(gm.BuildLiveGraph(&window), S_OK);
    // The tables are kept as the graph starts (version 0); it plays on into the second part,
    // where version 1 is on air, and the next graph starts there.
    ASSERT_TRUE(WaitFor([&] { return window.Frames() >= (kPartSeconds + 0.5) * 25; }, 30s));
    ASSERT_EQ(gm.KeptTableCount(), 1u);
    gm.TearDown();

    const std::uint64_t before = window.Frames();
    gm.SetPids(record);
    ASSERT_EQ(gm.BuildLiveGraph(&window), S_OK);
    ASSERT_TRUE(tap.Attach(gm.RenderingGraph()));
    EXPECT_TRUE(
        WaitFor([&] { return window.Frames() >= before + 50 && tap.Samples() >= 2 * 48000; }, 30s))
        << "frames " << window.Frames() - before << " samples " << tap.Samples();
    EXPECT_DOUBLE_EQ(tap.Dominant({600, 1000}), 1000);
}
