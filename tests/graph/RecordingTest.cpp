// Recording while live: the file name, never replacing a recording, the path limit, the file
// holding exactly the packets the PID filter let through, playing it back, and a pause
// holding the recording also while time shifting.
#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <thread>

#include "graph/GraphManager.h"
#include "tests/graph/GraphTestSupport.h"
#include "tests/graph/LiveFixture.h"
#include "tests/graph/TimeShiftFixture.h"
#include "base/TsPacket.h"
#include "tests/common/FileSizeLimit.h"

using namespace graphtest;
using namespace std::chrono_literals;

namespace {
std::tm At(int day, int month, int year, int h, int m, int s) {
    std::tm t{};
    t.tm_mday = day;
    t.tm_mon = month - 1;
    t.tm_year = year - 1900;
    t.tm_hour = h;
    t.tm_min = m;
    t.tm_sec = s;
    return t;
}

std::vector<std::uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

int Pid(const std::uint8_t* p) {
    return ts::PacketPid(p);
}

using vorn_test::FileSizeLimit;

// Packets of `file` that differ from an unbroken run of the fixture's packets on `passed`
// (looped), wherever the run starts; SIZE_MAX when no start is found.
std::size_t BreaksInRecording(const std::vector<std::uint8_t>& file, const std::string& fixture,
                              const std::set<int>& passed) {
    std::vector<std::uint8_t> source = ReadAll(Fixture(fixture));
    std::vector<const std::uint8_t*> filtered;
    for (std::size_t off = 0; off + 188 <= source.size(); off += 188)
        if (passed.count(Pid(&source[off]))) filtered.push_back(&source[off]);
    if (filtered.empty() || file.size() < 3 * 188) return SIZE_MAX;
    for (std::size_t k = 0; k < filtered.size(); ++k) {
        bool start = true;
        for (std::size_t i = 0; i < 3 && start; ++i)
            start = std::equal(file.begin() + 188 * i, file.begin() + 188 * (i + 1),
                               filtered[(k + i) % filtered.size()]);
        if (!start) continue;
        std::size_t breaks = 0;
        for (std::size_t i = 0; i < file.size() / 188; ++i) {
            const std::uint8_t* expected = filtered[(k + i) % filtered.size()];
            if (!std::equal(expected, expected + 188, file.begin() + 188 * i)) ++breaks;
        }
        return breaks;
    }
    return SIZE_MAX;
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}
}  // namespace

TEST(Recording, LiveRecordingHoldsExactlyTheFilteredPacketsAndPlaysBack) {
    TempDir dir;
    LiveChannel channel(Fixture("tv.ts"), 0x100, 0x200, 0x201, 0x200);
    ASSERT_TRUE(channel.tuned);
    TestWindow window;
    AudioTap tap;  // outlives the graph that feeds it
    TestWindow playbackWindow;
    CGraphManager gm(channel.device.get());
    gm.SetSettingsReader([&](const char* section, const char* key, const std::string& def) {
        return std::string(section) == "Video" && std::string(key) == "Path" ? dir.File("rec")
                                                                             : def;
    });
    gm.PrepareStreamBuffer();
    EXPECT_EQ(gm.RecordingFolder(), dir.File("rec"));
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("rec")));
    EXPECT_GT(gm.RecordingFreeSpace(), 0);
    gm.SetRecordingFileName(
        CGraphManager::ComposeRecordingFileName("News 24", At(17, 12, 2026, 13, 5, 9)));
    gm.SetFactoryOverride(CGraphManager::Filter::AudioRender, "fakesink");
    gm.SetPids(0x201, 0x200);
    ASSERT_EQ(gm.BuildLiveGraph(&window), S_OK);
    ASSERT_TRUE(WaitFor([&] { return window.Frames() > 0; }, 10s));

    ASSERT_EQ(gm.StartRecording(), S_OK);
    const std::string path = dir.File("rec/News 24_17-12-2026_13_05_09.ts");
    EXPECT_EQ(gm.RecordingPath(), path);
    EXPECT_TRUE(gm.IsRecording());
    // Until a good part of a second is on disk (the sink writes in blocks of up to 64 KiB).
    // 3000 packets hold at least two whole groups of pictures of the fixture wherever the
    // recording starts (its longest group is about 1500 packets), so the playback below has
    // pictures to decode.
    EXPECT_TRUE(WaitFor(
        [&] {
            std::error_code ec;
            return std::filesystem::file_size(path, ec) >= 188u * 3000 && !ec;
        },
        30s));
    gm.Stop();
    EXPECT_FALSE(gm.IsRecording());
    EXPECT_TRUE(gm.IsActive());

    std::vector<std::uint8_t> file = ReadAll(path);
    ASSERT_GT(file.size(), 188u * 500);
    ASSERT_EQ(file.size() % 188, 0u);
    // The stream as the PID filter passes it: packets of 0, the PMT, video, audio and PCR.
    std::set<int> passed{0, 0x100, 0x200, 0x201};
    std::vector<std::uint8_t> source = ReadAll(Fixture("tv.ts"));
    std::vector<const std::uint8_t*> filtered;
    for (std::size_t off = 0; off + 188 <= source.size(); off += 188)
        if (passed.count(Pid(&source[off]))) filtered.push_back(&source[off]);
    ASSERT_FALSE(filtered.empty());
    // The recording is an unbroken run of that stream (looped).
    std::size_t start = filtered.size();
    for (std::size_t k = 0; k < filtered.size(); ++k)
        if (std::equal(file.begin(), file.begin() + 188, filtered[k]) &&
            std::equal(file.begin() + 188, file.begin() + 376,
                       filtered[(k + 1) % filtered.size()]) &&
            std::equal(file.begin() + 376, file.begin() + 564,
                       filtered[(k + 2) % filtered.size()])) {
            start = k;
            break;
        }
    ASSERT_LT(start, filtered.size());
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < file.size() / 188; ++i)
        if (!std::equal(filtered[(start + i) % filtered.size()],
                        filtered[(start + i) % filtered.size()] + 188, file.begin() + 188 * i))
            ++mismatches;
    EXPECT_EQ(mismatches, 0u);

    // Stopped, the picture stands (once the frames under way have arrived); Run resumes it.
    EXPECT_TRUE(WaitFor(
        [&] {
            const std::uint64_t before = window.Frames();
            std::this_thread::sleep_for(300ms);
            return window.Frames() == before;
        },
        10s));
    const std::uint64_t stopped = window.Frames();
    std::this_thread::sleep_for(500ms);
    EXPECT_LE(window.Frames(), stopped + 2);
    gm.Run();
    EXPECT_TRUE(WaitFor([&] { return window.Frames() > stopped + 10; }, 10s));

    // A second recording on the same channel never replaces the first.
    ASSERT_EQ(gm.StartRecording(), S_OK);
    EXPECT_EQ(gm.RecordingPath(), dir.File("rec/News 24_17-12-2026_13_05_09_2.ts"));
    std::this_thread::sleep_for(300ms);
    gm.Stop();
    EXPECT_EQ(ReadAll(path).size(), file.size());

    // It plays back with picture and sound.
    gm.TearDown();
    gm.SetFactoryOverride(CGraphManager::Filter::AudioRender, AudioTapDescription());
    ASSERT_EQ(gm.BuildPlaybackGraph(&playbackWindow, path), S_OK);
    ASSERT_TRUE(tap.Attach(gm.RenderingGraph()));
    EXPECT_EQ(gm.AudioPid(), 0x201);
    EXPECT_EQ(gm.VideoPid(), 0x200);
    EXPECT_TRUE(
        WaitFor([&] { return playbackWindow.Frames() >= 10 && tap.Samples() >= 24000; }, 15s))
        << playbackWindow.Frames() << " " << tap.Samples();
    EXPECT_DOUBLE_EQ(tap.Dominant({600, 1000}), 1000);
}

// A path that would reach 260 characters loses the end of the service name, never the time.
TEST(Recording, ALongPathShortensTheServiceName) {
    TempDir dir;
    CGraphManager gm;
    gm.SetFactoryOverride(CGraphManager::Filter::Source, "fakesrc");
    gm.SetFactoryOverride(CGraphManager::Filter::AudioRender, "fakesink");
    gm.SetRecordingFolder(dir.Path());
    gm.SetRecordingFileName(
        CGraphManager::ComposeRecordingFileName(std::string(300, 'N'), At(1, 2, 2027, 3, 4, 5)));
    ASSERT_EQ(gm.BuildLiveGraph(nullptr), S_OK);
    gm.StartRecording();  // fakesrc has no control interface: the path is formed all the same
    const std::string& path = gm.RecordingPath();
    EXPECT_EQ(path.size(), 259u);
    EXPECT_EQ(path.substr(0, dir.Path().size() + 2), dir.Path() + "/N");
    EXPECT_EQ(path.substr(path.size() - 23), "_01-02-2027_03_04_05.ts");
    gm.Stop();

    // A folder that leaves no room at all: refused, nothing formed.
    CGraphManager deep;
    deep.SetRecordingFolder(dir.Path() + "/" + std::string(250 - dir.Path().size(), 'd'));
    deep.SetRecordingFileName("x_01-02-2027_03_04_05.ts");
    EXPECT_EQ(deep.StartRecording(), E_FAIL);
    EXPECT_TRUE(deep.RecordingPath().empty());
    // Nor without a recording folder (never the file system's root).
    CGraphManager none;
    none.SetRecordingFileName("x_01-02-2027_03_04_05.ts");
    EXPECT_EQ(none.StartRecording(), E_FAIL);
    EXPECT_TRUE(none.RecordingPath().empty());
}

// A recording that meets a full disk ends: the viewer's log says why (once: the source element
// itself logs nowhere), the file keeps its whole packets and stays playable, and the channel
// plays on.
TEST(Recording, AWriteErrorEndsTheRecordingAndTheViewerLogsWhy) {
    TempDir dir;
    LiveChannel channel(Fixture("tv.ts"), 0x100, 0x200, 0x201, 0x200);
    ASSERT_TRUE(channel.tuned);
    TestWindow window;
    CGraphManager gm(channel.device.get());
    gm.SetRecordingFolder(dir.Path());
    gm.SetRecordingFileName("Full_01-02-2027_03_04_05.ts");
    gm.SetFactoryOverride(CGraphManager::Filter::AudioRender, "fakesink");
    gm.SetPids(0x201, 0x200);
    ASSERT_EQ(gm.BuildLiveGraph(&window), S_OK);
    ASSERT_TRUE(WaitFor([&] { return window.Frames() > 0; }, 10s));
    const std::string path = dir.File("Full_01-02-2027_03_04_05.ts");
    {
        FileSizeLimit limit(188000 * 2 + 100);  // room for 2000 packets and 100 bytes
        ASSERT_TRUE(limit.Set());
        ASSERT_EQ(gm.StartRecording(), S_OK);
        EXPECT_TRUE(gm.IsRecording());
        EXPECT_TRUE(WaitFor([&] { return !gm.IsRecording(); }, 20s));
    }
    const std::string line = "Source: Recording to " + path + " ended: " + std::strerror(EFBIG) +
                             " after 376000 bytes\n";
    EXPECT_TRUE(WaitFor([&] { return LogText().find(line) != std::string::npos; }, 5s))
        << LogText();
    EXPECT_EQ(Count(LogText(), "Recording to "), 1u) << LogText();
    EXPECT_EQ(LogText().find(line + "\n"), std::string::npos);
    EXPECT_EQ(std::filesystem::file_size(path), 376000u);

    const std::uint64_t frames = window.Frames();
    EXPECT_TRUE(WaitFor([&] { return window.Frames() > frames + 5; }, 10s));
    gm.Stop();  // the recording page's stop: nothing left to close
    EXPECT_FALSE(gm.IsRecording());
    gm.TearDown();

    // What was written plays back.
    TestWindow playbackWindow;
    ASSERT_EQ(gm.BuildPlaybackGraph(&playbackWindow, path), S_OK);
    EXPECT_EQ(gm.VideoPid(), 0x200);
    EXPECT_TRUE(WaitFor([&] { return playbackWindow.Frames() >= 5; }, 15s));
}

// A user pause holds a running recording in both modes: nothing is written while the picture
// stands (while time shifting the buffer goes on filling), and writing goes on after Run.
TEST(Recording, AUserPauseHoldsTheRecordingInBothModes) {
    for (const bool timeShifting : {false, true}) {
        SCOPED_TRACE(timeShifting ? "time shifting" : "live");
        LiveChannel channel(Fixture("ramp.ts"), 0x100, 0x200, 0x201, 0x200);
        ASSERT_TRUE(channel.tuned);
        TimeShiftViewer v(channel.device.get());
        v.gm.SetRecordingFileName("Pause_01-02-2027_03_04_05.ts");
        v.gm.SetPids(0x201, 0x200);
        ASSERT_EQ(
            timeShifting ? v.gm.BuildTimeShiftGraph(&v.window) : v.gm.BuildLiveGraph(&v.window),
            S_OK);
        ASSERT_TRUE(WaitFor([&] { return v.window.Frames() >= 10; }, 20s));
        ASSERT_EQ(v.gm.StartRecording(), S_OK);
        const std::string path = v.gm.RecordingPath();
        auto size = [&] {
            std::error_code ec;
            const auto n = std::filesystem::file_size(path, ec);
            return ec ? std::uintmax_t{0} : n;
        };
        ASSERT_TRUE(WaitFor([&] { return size() >= 188u * 200; }, 20s)) << size();

        v.gm.Pause(true);
        std::this_thread::sleep_for(500ms);  // a read under way when the pause came
        const std::uintmax_t atPause = size();
        const std::int64_t latestAtPause = timeShifting ? v.Latest() : 0;
        std::this_thread::sleep_for(3s);
        EXPECT_EQ(size(), atPause) << "the recording took in the paused stream";
        EXPECT_TRUE(v.gm.IsRecording());
        if (timeShifting) {
            EXPECT_GT(v.Latest() - latestAtPause, 2 * kSecond);
        }

        v.gm.Run();
        EXPECT_TRUE(WaitFor([&] { return size() >= atPause + 188u * 200; }, 10s))
            << atPause << " -> " << size();
        v.gm.Stop();
        EXPECT_EQ(size() % 188, 0u);
        v.gm.TearDown();
    }
}

// Seeking while time shifting pauses the picture for a moment (the recording page's pause,
// seek, run): the recording loses nothing of it.
TEST(Recording, SeeksWhileTimeShiftingLeaveTheRecordingUnbroken) {
    LiveChannel channel(Fixture("ramp.ts"), 0x100, 0x200, 0x201, 0x200);
    ASSERT_TRUE(channel.tuned);
    TimeShiftViewer v(channel.device.get());
    v.gm.SetRecordingFileName("Seek_01-02-2027_03_04_05.ts");
    v.gm.SetPids(0x201, 0x200);
    ASSERT_EQ(v.gm.BuildTimeShiftGraph(&v.window), S_OK);
    ASSERT_TRUE(WaitFor([&] { return v.window.Frames() >= 25; }, 20s));
    ASSERT_EQ(v.gm.StartRecording(), S_OK);
    std::this_thread::sleep_for(1s);
    for (int percent : {10, 50, 90, 30, 70}) {
        v.gm.Pause(true);
        v.gm.SeekToPercent(percent);
        v.gm.Run();
        std::this_thread::sleep_for(300ms);
    }
    v.gm.Stop();
    const std::vector<std::uint8_t> file = ReadAll(v.gm.RecordingPath());
    ASSERT_GT(file.size(), 188u * 500);
    EXPECT_EQ(file.size() % 188, 0u);
    EXPECT_EQ(BreaksInRecording(file, "ramp.ts", {0, 0x100, 0x200, 0x201}), 0u);
}
