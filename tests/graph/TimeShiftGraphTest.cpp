// The time-shift graphs on the emulated module: the sink graph writes the channel into the
// stream buffer in the recording folder, the rendering graph plays from it; pausing, seeking
// to the live edge, section requests, the bound on the backing files, failures and teardown,
// and the fall-back to live viewing where the buffer cannot be written.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <thread>

#include "channels/ChannelRecord.h"
#include "filter/streambuffer/StreamBufferControl.h"
#include "graph/GraphManager.h"
#include "si/SectionCallback.h"
#include "si/SectionSource.h"
#include "tests/graph/GraphTestSupport.h"
#include "tests/graph/LiveFixture.h"
#include "tests/graph/SectionWorker.h"
#include "tests/graph/TimeShiftFixture.h"
#include "tests/common/FileSizeLimit.h"

using namespace graphtest;
using namespace std::chrono_literals;

namespace {

bool Has(const std::vector<std::string>& names, const std::string& n) {
    return std::find(names.begin(), names.end(), n) != names.end();
}

struct Collect : ISectionCallback {
    bool OnSection(const std::uint8_t* s, std::uint32_t size, std::uint16_t) override {
        std::lock_guard<std::mutex> guard(lock);
        sections.emplace_back(s, s + size);
        return true;
    }
    std::size_t Count() {
        std::lock_guard<std::mutex> guard(lock);
        return sections.size();
    }
    std::mutex lock;
    std::vector<std::vector<std::uint8_t>> sections;
};

ChannelRecord VornZwei() {
    ChannelRecord record{};
    record.service_id = 0x0102;
    record.program_number = 0x0102;
    record.pmt_pid = 0x101;
    record.video_pid = 0x210;
    record.audio_pid = 0x211;
    record.pcr_pid = 0x21F;
    return record;
}

}  // namespace

// The demo broadcast's "Vorn Zwei" through the buffer: picture, its 600 Hz tone and its events;
// the topology of both graphs; the buffer in the recording folder, bounded, gone after teardown.
TEST(TimeShiftGraph, DemoChannelPlaysFromTheBufferWithItsEvents) {
    const std::string file = std::string(VORN_DEMO_DIR) + "/ch21.ts";
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "no demo broadcast at " << file;
    LiveChannel channel(file, 0x101, 0x210, 0x211, 0x21F);
    ASSERT_TRUE(channel.tuned);
    TimeShiftViewer v(channel.device.get());
    ASSERT_EQ(v.gm.BufferLengthMs(), 15'000);
    SectionWorker sectionWorker(v.gm, channel);
    v.gm.SetPids(VornZwei());
    ASSERT_EQ(v.gm.BuildTimeShiftGraph(&v.window), S_OK);
    ASSERT_TRUE(v.tap.Attach(v.gm.RenderingGraph()));
    EXPECT_TRUE(v.gm.IsActive());
    EXPECT_TRUE(v.gm.IsTimeShifting());
    EXPECT_EQ(v.gm.Mode(), CGraphManager::kModeTimeShift);
    EXPECT_EQ(v.gm.WindowLengthMs(), 15'000);

    std::vector<std::string> sink = ElementNames(v.gm.SinkGraph());
    for (const char* n : {"Source", "Demux", "Sink", "Analyzer", "Section"})
        EXPECT_TRUE(Has(sink, n)) << n;
    std::vector<std::string> rendering = ElementNames(v.gm.RenderingGraph());
    for (const char* n : {"Source", "AudioDecoder", "VideoDecoder", "AudioRender", "VideoRender"})
        EXPECT_TRUE(Has(rendering, n)) << n;
    EXPECT_FALSE(Has(rendering, "Demux"));

    Collect events;
    SectionFilter byService;
    byService.useTableIdExtension = true;
    byService.tableIdExtension = 0x0102;
    ASSERT_TRUE(sectionWorker.Request(0x4E, 0x12, 10000, &byService, &events, true));
    EXPECT_TRUE(WaitFor(
        [&] { return v.window.Frames() >= 25 && v.tap.Samples() >= 48000 && events.Count() >= 2; },
        20s))
        << v.window.Frames() << " " << v.tap.Samples() << " " << events.Count();
    EXPECT_DOUBLE_EQ(v.tap.Dominant({400, 600, 800}), 600);
    ASSERT_EQ(events.Count(), 2u);
    EXPECT_EQ(events.sections[0][14] << 8 | events.sections[0][15], 2001);  // present event_id

    // The buffer: the profile and backing files in <recording folder>/TempSBE, no more than six.
    std::vector<std::string> files = TempFiles(v.folder);
    EXPECT_TRUE(std::find(files.begin(), files.end(), "profile.tmp") != files.end());
    EXPECT_GE(BackingFiles(v.folder), 1u);
    EXPECT_LE(BackingFiles(v.folder), 6u);
    EXPECT_TRUE(v.messages.Texts().empty());
    EXPECT_NE(LogText().find("VPID(0x0210) APID(0x0211)\n"), std::string::npos);

    v.gm.TearDown();
    EXPECT_FALSE(v.gm.IsActive());
    EXPECT_FALSE(v.gm.IsTimeShifting());
    EXPECT_EQ(v.gm.SinkGraph(), nullptr);
    EXPECT_EQ(v.gm.GetSectionFilter(), nullptr);
    EXPECT_FALSE(channel.module->Streaming());
    EXPECT_TRUE(TempFiles(v.folder).empty());
}

// ramp.ts shows its stream time as the picture's brightness (about 3.5 per second in BGR).
// Paused for 10 s the buffer goes on growing; Run goes on from the paused picture, not from
// live; SeekToEnd comes back to within a second of live.
TEST(TimeShiftGraph, PauseKeepsBufferingAndRunGoesOnFromThePausedPicture) {
    LiveChannel channel(Fixture("ramp.ts"), 0x100, 0x200, 0x201, 0x200);
    ASSERT_TRUE(channel.tuned);
    TimeShiftViewer v(channel.device.get());
    v.gm.SetPids(0x201, 0x200);
    ASSERT_EQ(v.gm.BuildTimeShiftGraph(&v.window), S_OK);
    ASSERT_TRUE(v.tap.Attach(v.gm.RenderingGraph()));
    ASSERT_TRUE(WaitFor([&] { return v.window.Frames() >= 50; }, 20s)) << v.window.Frames();

    v.gm.Pause(true);
    EXPECT_TRUE(v.gm.IsPausedByUser());
    std::this_thread::sleep_for(500ms);  // the picture in the window settles
    const std::uint64_t pausedFrames = v.window.Frames();
    const double pausedLuma = v.window.LastMeanLuma();
    const std::int64_t pausedAt = v.Current();
    const std::int64_t latestAtPause = v.Latest();
    std::this_thread::sleep_for(10s);
    EXPECT_LE(v.window.Frames(), pausedFrames + 1);  // the picture stands
    const std::int64_t latestAfterPause = v.Latest();
    EXPECT_GT(latestAfterPause - latestAtPause, 9 * kSecond) << "the buffer stopped growing";

    v.gm.Run();
    EXPECT_FALSE(v.gm.IsPausedByUser());
    ASSERT_TRUE(WaitFor([&] { return v.window.Frames() >= pausedFrames + 25; }, 10s));
    // About a second played since the pause: ten seconds behind live, not at live.
    const std::int64_t resumedAt = v.Current();
    EXPECT_LT(resumedAt - pausedAt, 3 * kSecond) << pausedAt << " -> " << resumedAt;
    EXPECT_GT(v.Latest() - resumedAt, 8 * kSecond);
    const double resumedLuma = v.window.LastMeanLuma();
    EXPECT_LT(resumedLuma - pausedLuma, 12) << pausedLuma << " -> " << resumedLuma;

    v.gm.SeekToEnd();
    const std::uint64_t seekFrames = v.window.Frames();
    ASSERT_TRUE(WaitFor([&] { return v.window.Frames() >= seekFrames + 25; }, 10s));
    EXPECT_LT(v.Latest() - v.Current(), kSecond) << v.Latest() << " " << v.Current();
    const double liveLuma = v.window.LastMeanLuma();
    EXPECT_GT(liveLuma - resumedLuma, 25) << resumedLuma << " -> " << liveLuma;
    EXPECT_TRUE(v.messages.Texts().empty());
}

// Stop stops the picture only: the sink graph goes on writing.
TEST(TimeShiftGraph, StopLeavesTheSinkGraphWriting) {
    LiveChannel channel(Fixture("ramp.ts"), 0x100, 0x200, 0x201, 0x200);
    ASSERT_TRUE(channel.tuned);
    TimeShiftViewer v(channel.device.get());
    v.gm.SetPids(0x201, 0x200);
    ASSERT_EQ(v.gm.BuildTimeShiftGraph(&v.window), S_OK);
    ASSERT_TRUE(WaitFor([&] { return v.window.Frames() >= 25; }, 20s));
    v.gm.Stop();
    const std::int64_t latest = v.Latest();
    EXPECT_TRUE(WaitFor([&] { return v.Latest() - latest > 3 * kSecond; }, 10s));
    GstState state = GST_STATE_VOID_PENDING;
    gst_element_get_state(v.gm.SinkGraph(), &state, nullptr, GST_SECOND);
    EXPECT_EQ(state, GST_STATE_PLAYING);
}

// A step that fails shows its one text, leaves the graphs inactive, and the next build (after
// the teardown every switch makes) works.
TEST(TimeShiftGraph, AFailingStepShowsItsTextAndTheNextBuildWorks) {
    LiveChannel channel(Fixture("ramp.ts"), 0x100, 0x200, 0x201, 0x200);
    ASSERT_TRUE(channel.tuned);
    const struct {
        CGraphManager::Filter filter;
        const char* text;
    } cases[] = {
        {CGraphManager::Filter::StreamBufferSink,
         "FAILED(hr=0x80040154) in AddFilter(m_pGraphBuilderSink, &m_pSink, "
         "CLSID_StreamBufferSink, L\"Sink\")\n"},
        {CGraphManager::Filter::VideoStreamAnalyzer,
         "FAILED(hr=0x80040154) in AddFilter(m_pGraphBuilderSink, &m_pVideoStreamAnalyzer, "
         "CLSID_Mpeg2VideoStreamAnalyzer, L\"Analyzer\")\n"},
        {CGraphManager::Filter::StreamBufferSource,
         "FAILED(hr=0x80040154) in AddFilter(m_pGraphBuilderSource, &m_pSource, "
         "CLSID_StreamBufferSource, L\"Source\")\n"},
        {CGraphManager::Filter::VideoDecoder,
         "Unable to play video!\nReinstall the MPEG-2 decoder package."},
    };
    TimeShiftViewer v(channel.device.get());
    v.gm.SetPids(0x201, 0x200);
    std::size_t shown = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        v.gm.SetFactoryOverride(c.filter, "vorn-no-such-element");
        EXPECT_EQ(v.gm.BuildTimeShiftGraph(&v.window), REGDB_E_CLASSNOTREG);
        EXPECT_FALSE(v.gm.IsActive());
        EXPECT_FALSE(v.gm.IsTimeShifting());
        auto texts = v.messages.Texts();
        ASSERT_EQ(texts.size(), shown + 1);
        EXPECT_EQ(texts.back(), c.text);
        shown = texts.size();
        v.gm.TearDown();
        v.gm.SetFactoryOverride(c.filter, "");
    }
    ASSERT_EQ(v.gm.BuildTimeShiftGraph(&v.window), S_OK);
    EXPECT_TRUE(v.gm.IsTimeShifting());
    EXPECT_TRUE(WaitFor([&] { return v.window.Frames() >= 10; }, 20s)) << v.window.Frames();
    EXPECT_EQ(v.messages.Texts().size(), shown);
}

// A build over a profile that a crash (or a torn write) left behind, and over stale backing
// files: the profile is replaced, the stale files go with the next teardown.
TEST(TimeShiftGraph, LeftoversOfAnEarlierRunAreReplacedAndRemoved) {
    LiveChannel channel(Fixture("ramp.ts"), 0x100, 0x200, 0x201, 0x200);
    ASSERT_TRUE(channel.tuned);
    TimeShiftViewer v(channel.device.get());
    std::filesystem::create_directories(v.folder + "/TempSBE");
    for (const char* name : {"profile.tmp", "sbe-crashed-0.tmp"}) {
        std::ofstream out(v.folder + "/TempSBE/" + name, std::ios::binary);
        out << "half a profi";
    }
    v.gm.SetPids(0x201, 0x200);
    ASSERT_EQ(v.gm.BuildTimeShiftGraph(&v.window), S_OK);
    EXPECT_TRUE(WaitFor([&] { return v.window.Frames() >= 10; }, 20s)) << v.window.Frames();
    v.gm.TearDown();
    EXPECT_TRUE(TempFiles(v.folder).empty());
    EXPECT_TRUE(v.messages.Texts().empty());
}

// The recording folder's free space at the build: a few hundred MiB (15 s backing files) is
// enough for time shifting; less than the stream buffer's reserve plays the channel live and
// says so once, naming the folder and its free space.
TEST(TimeShiftGraph, ALowVolumeTimeShiftsDownToTheReserveAndPlaysLiveBelowIt) {
    LiveChannel channel(Fixture("ramp.ts"), 0x100, 0x200, 0x201, 0x200);
    ASSERT_TRUE(channel.tuned);
    const struct {
        std::int64_t freeSpace;  // free MiB x 1000
        bool timeShifting;
    } cases[] = {{300'000, true}, {kDefaultFreeSpaceReserveMiB * 1000, true}, {10'000, false}};
    TimeShiftViewer v(channel.device.get());
    v.gm.SetPids(0x201, 0x200);
    std::size_t shown = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.freeSpace);
        v.gm.SetFreeSpaceMeasure([&](const std::string&) { return c.freeSpace; });
        ASSERT_EQ(v.gm.BuildTimeShiftGraph(&v.window), S_OK);
        EXPECT_TRUE(v.gm.IsActive());
        EXPECT_EQ(v.gm.IsTimeShifting(), c.timeShifting);
        EXPECT_EQ(v.gm.Mode(),
                  c.timeShifting ? CGraphManager::kModeTimeShift : CGraphManager::kModeLive);
        const std::uint64_t frames = v.window.Frames();
        EXPECT_TRUE(WaitFor([&] { return v.window.Frames() >= frames + 10; }, 20s));
        const auto texts = v.messages.Texts();
        ASSERT_EQ(texts.size(), shown + (c.timeShifting ? 0 : 1));
        if (!c.timeShifting) {
            EXPECT_EQ(texts.back(),
                      "Time shifting stopped: the time-shift buffer cannot be written in " +
                          v.folder +
                          " (10 MiB free).\nThe channel plays on without time shifting.\n");
        }
        shown = texts.size();
        v.gm.TearDown();
    }
}

// A recording folder where no file can be made (here a file stands in its place, which also
// stops a root user) plays the channel live at every build; the user is told once, naming the
// folder, and the stream buffer's own report text is in the log.
TEST(TimeShiftGraph, AnUnwritableFolderPlaysLiveWithOneMessage) {
    LiveChannel channel(Fixture("ramp.ts"), 0x100, 0x200, 0x201, 0x200);
    ASSERT_TRUE(channel.tuned);
    TimeShiftViewer v(channel.device.get());
    const std::string blocked = v.dir.File("blocked");
    std::ofstream(blocked) << "not a folder";
    v.folder = blocked;
    v.gm.PrepareStreamBuffer();
    ASSERT_EQ(v.gm.RecordingFolder(), blocked);
    v.gm.SetPids(0x201, 0x200);
    for (int build = 0; build < 2; ++build) {
        SCOPED_TRACE(build);
        ASSERT_EQ(v.gm.BuildTimeShiftGraph(&v.window), S_OK);
        EXPECT_TRUE(v.gm.IsActive());
        EXPECT_FALSE(v.gm.IsTimeShifting());
        EXPECT_EQ(v.gm.Mode(), CGraphManager::kModeLive);
        const std::uint64_t frames = v.window.Frames();
        EXPECT_TRUE(WaitFor([&] { return v.window.Frames() >= frames + 10; }, 20s));
        v.gm.TearDown();
    }
    EXPECT_EQ(v.messages.Texts(),
              std::vector<std::string>{
                  "Time shifting stopped: the time-shift buffer cannot be written in " + blocked +
                  " (540 MiB free).\nThe channel plays on without time shifting.\n"});
    EXPECT_NE(LogText().find("FAILED(hr=0x80004005) in pBufferSink->LockProfile("),
              std::string::npos);
}

// A volume that fills while time shifting (here: no file may grow past 400 kB) ends the
// buffer; the next look at the graph's events puts the channel on live viewing, once, with
// one message, and the picture goes on.
TEST(TimeShiftGraph, ABufferThatCannotBeWrittenAnyMoreFallsBackToLive) {
    LiveChannel channel(Fixture("ramp.ts"), 0x100, 0x200, 0x201, 0x200);
    ASSERT_TRUE(channel.tuned);
    TimeShiftViewer v(channel.device.get());
    std::atomic<int> notified{0};
    v.gm.SetEventNotify([&] { ++notified; });
    v.gm.SetPids(0x201, 0x200);
    vorn_test::FileSizeLimit limit(400'000);
    ASSERT_TRUE(limit.Set());
    ASSERT_EQ(v.gm.BuildTimeShiftGraph(&v.window), S_OK);
    ASSERT_TRUE(WaitFor([&] { return v.window.Frames() >= 10; }, 20s));
    EXPECT_FALSE(v.gm.CheckTimeShiftBuffer());  // still writing

    ASSERT_TRUE(WaitFor([&] { return v.gm.CheckTimeShiftBuffer(); }, 30s));
    EXPECT_GT(notified.load(), 0);
    EXPECT_TRUE(v.gm.IsActive());
    EXPECT_FALSE(v.gm.IsTimeShifting());
    EXPECT_EQ(v.gm.Mode(), CGraphManager::kModeLive);
    EXPECT_FALSE(v.gm.CheckTimeShiftBuffer());
    EXPECT_TRUE(TempFiles(v.folder).empty());
    const std::uint64_t frames = v.window.Frames();
    EXPECT_TRUE(WaitFor([&] { return v.window.Frames() >= frames + 25; }, 20s));
    EXPECT_EQ(v.messages.Texts(),
              std::vector<std::string>{
                  "Time shifting stopped: the time-shift buffer cannot be written in " + v.folder +
                  " (540 MiB free).\nThe channel plays on without time shifting.\n"});
    const std::string log = LogText();
    EXPECT_NE(log.find("Stream buffer stopped: cannot write "), std::string::npos) << log;
}
