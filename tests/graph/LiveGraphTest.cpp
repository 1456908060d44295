// The live graph on the emulated module: picture and the mapped audio track reach the
// renderers, the topology and names, failures and teardown.
#include <gst/base/gstbasesink.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include "channels/ChannelCodecs.h"
#include "channels/ChannelRecord.h"
#include "device/DeviceIo.h"

#include "graph/GraphHelpers.h"
#include "graph/GraphManager.h"
#include "graph/SectionFilter.h"
#include "si/SectionCallback.h"
#include "si/SectionSource.h"
#include "tests/graph/GraphTestSupport.h"
#include "tests/graph/LiveFixture.h"
#include "tests/graph/SectionWorker.h"

using namespace graphtest;
using namespace std::chrono_literals;

namespace {
bool Has(const std::vector<std::string>& names, const std::string& n) {
    return std::find(names.begin(), names.end(), n) != names.end();
}
}  // namespace

TEST(LiveGraph, PictureAndTheMappedAudioTrackReachTheRenderers) {
    LiveChannel channel(Fixture("tv.ts"), 0x100, 0x200, 0x202, 0x200);
    ASSERT_TRUE(channel.tuned);
    MessageRecorder messages;
    TestWindow window;
    AudioTap tap;  // outlives the graph that feeds it
    CGraphManager gm(channel.device.get());
    gm.SetFactoryOverride(CGraphManager::Filter::AudioRender, AudioTapDescription());
    gm.SetPids(0x202, 0x200);  // the second audio track (600 Hz)
    ASSERT_EQ(gm.BuildLiveGraph(&window), S_OK);
    ASSERT_TRUE(tap.Attach(gm.RenderingGraph()));
    EXPECT_TRUE(gm.IsActive());
    EXPECT_EQ(gm.Mode(), CGraphManager::kModeLive);

    EXPECT_TRUE(WaitFor([&] { return window.Frames() >= 10 && tap.Samples() >= 48000; }, 15s))
        << "frames " << window.Frames() << " samples " << tap.Samples();
    EXPECT_DOUBLE_EQ(tap.Dominant({600, 1000}), 600);
    EXPECT_GT(tap.Power(600), 10 * tap.Power(1000));

    VideoFrame frame = window.Last();
    ASSERT_TRUE(frame.IsValid());
    // The 720x576 picture of 16:9 fitted to the window's 640x360 client area.
    EXPECT_EQ(frame.width, 640);
    EXPECT_EQ(frame.height, 360);
    EXPECT_EQ(frame.parNumerator, frame.parDenominator);
    EXPECT_EQ(frame.DisplayWidth(), 640);

    std::vector<std::string> names = ElementNames(gm.RenderingGraph());
    for (const char* n : {"Source", "Demux", "VideoDecoder", "AudioDecoder", "AudioRender",
                          "VideoRender", "SectionFilter"})
        EXPECT_TRUE(Has(names, n)) << n;
    GstElement* demux = gst_bin_get_by_name(GST_BIN(gm.RenderingGraph()), "Demux");
    ASSERT_NE(demux, nullptr);
    EXPECT_EQ(graph::DescribeDemuxPins(demux),
              "Audio=0x0202 linked;Video=0x0200 linked;Data=none linked");
    gst_object_unref(demux);
    // MPEG-2 pictures decode on one thread (no slice threads woken for each picture).
    GstElement* decoder = gst_bin_get_by_name(GST_BIN(gm.RenderingGraph()), "VideoDecoder");
    ASSERT_NE(decoder, nullptr);
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(decoder), "max-threads")) {
        int threads = 0;
        g_object_get(decoder, "max-threads", &threads, nullptr);
        EXPECT_EQ(threads, 1);
    }
    gst_object_unref(decoder);
    EXPECT_TRUE(messages.Texts().empty());
    EXPECT_NE(LogText().find("VPID(0x0200) APID(0x0202)\n"), std::string::npos);

    gm.TearDown();
    EXPECT_FALSE(gm.IsActive());
    EXPECT_EQ(gm.RenderingGraph(), nullptr);
    EXPECT_FALSE(channel.module->Streaming());
}

TEST(LiveGraph, RadioChannelPlaysSoundAndMapsNoVideo) {
    LiveChannel channel(Fixture("radio.ts"), 0x110, 0, 0x300, 0x300);
    ASSERT_TRUE(channel.tuned);
    TestWindow window;
    AudioTap tap;  // outlives the graph that feeds it
    CGraphManager gm(channel.device.get());
    gm.SetFactoryOverride(CGraphManager::Filter::AudioRender, AudioTapDescription());
    gm.SetPids(0x300, 0);
    ASSERT_EQ(gm.BuildLiveGraph(&window), S_OK);
    ASSERT_TRUE(tap.Attach(gm.RenderingGraph()));
    EXPECT_TRUE(WaitFor([&] { return tap.Samples() >= 48000; }, 15s)) << tap.Samples();
    EXPECT_DOUBLE_EQ(tap.Dominant({400, 600, 800, 1000}), 800);
    EXPECT_EQ(window.Frames(), 0u);
    GstElement* demux = gst_bin_get_by_name(GST_BIN(gm.RenderingGraph()), "Demux");
    ASSERT_NE(demux, nullptr);
    EXPECT_EQ(graph::DescribeDemuxPins(demux),
              "Audio=0x0300 linked;Video=none connected;Data=none linked");
    gst_object_unref(demux);
}

// The channel record's video_pid goes to "Video", whatever its PCR PID is.
TEST(LiveGraph, SetPidsFromARecordMapsTheVideoPidNotThePcrPid) {
    ChannelRecord record{};
    record.video_pid = 0x0100;
    record.audio_pid = 0x0101;
    record.pcr_pid = 0x01FF;
    record.program_number = 7;
    CGraphManager gm;
    gm.SetFactoryOverride(CGraphManager::Filter::Source, "fakesrc");
    gm.SetFactoryOverride(CGraphManager::Filter::AudioRender, "fakesink");
    gm.SetPids(record);
    gm.BuildLiveGraph(nullptr);
    EXPECT_EQ(gm.VideoPid(), 0x0100);
    EXPECT_EQ(gm.AudioPid(), 0x0101);
    EXPECT_NE(LogText().find("VPID(0x0100) APID(0x0101)\n"), std::string::npos);
    gm.TearDown();
}

TEST(LiveGraph, AMissingRequiredElementShowsItsOneMessage) {
    struct Case {
        CGraphManager::Filter filter;
        const char* text;
    } cases[] = {
        {CGraphManager::Filter::VideoDecoder,
         "Unable to play video!\nReinstall the MPEG-2 decoder package."},
        {CGraphManager::Filter::AudioDecoder,
         "Unable to play audio!\nReinstall the MPEG-2 decoder package."},
        {CGraphManager::Filter::Source,
         "Unable to play live stream!\nYour installation may be corrupt."},
    };
    for (const Case& c : cases) {
        MessageRecorder messages;
        CGraphManager gm;
        gm.SetFactoryOverride(c.filter, "vorn-no-such-element");
        EXPECT_EQ(gm.BuildLiveGraph(nullptr), REGDB_E_CLASSNOTREG);
        EXPECT_FALSE(gm.IsActive());
        ASSERT_EQ(messages.Texts().size(), 1u) << c.text;
        EXPECT_EQ(messages.Texts()[0], c.text);
        gm.TearDown();
        // The next switch tries again.
        gm.SetFactoryOverride(c.filter, "");
        gm.SetFactoryOverride(CGraphManager::Filter::AudioRender, "fakesink");
        EXPECT_EQ(gm.BuildLiveGraph(nullptr), S_OK);
        EXPECT_TRUE(gm.IsActive());
        gm.TearDown();
    }
}

TEST(LiveGraph, AnUnmappablePidShowsTheMapPidBoxAndTheVideoStillPlays) {
    LiveChannel channel(Fixture("tv.ts"), 0x100, 0x200, 0x201, 0x200);
    ASSERT_TRUE(channel.tuned);
    MessageRecorder messages;
    TestWindow window;
    CGraphManager gm(channel.device.get());
    gm.SetFactoryOverride(CGraphManager::Filter::AudioRender, "fakesink");
    gm.SetPids(0x2000, 0x200);
    EXPECT_EQ(gm.BuildLiveGraph(&window), S_OK);
    ASSERT_EQ(messages.Texts().size(), 1u);
    EXPECT_EQ(
        messages.Texts()[0],
        "FAILED(hr=0x80070057) in m_pPIDMap->MapPID(culPID, &pulPID, MEDIA_ELEMENTARY_STREAM)\n");
    EXPECT_TRUE(WaitFor([&] { return window.Frames() >= 5; }, 15s));
}

TEST(LiveGraph, TearDownRightAfterConstructionAndTwiceIsSafe) {
    LiveChannel channel(Fixture("tv.ts"), 0x100, 0x200, 0x201, 0x200);
    TempDir dir;
    std::filesystem::create_directories(dir.File("TempSBE"));
    std::ofstream(dir.File("TempSBE/a.tmp")) << "x";
    std::ofstream(dir.File("TempSBE/keep.ts")) << "x";
    std::ofstream(dir.File("b.tmp")) << "x";

    CGraphManager gm(channel.device.get());
    gm.SetSettingsReader([&](const char*, const char*, const std::string&) { return dir.Path(); });
    gm.PrepareStreamBuffer();
    channel.module->ClearRequests();
    gm.TearDown();
    EXPECT_EQ(channel.module->CountRequests(vorn_ioctl::kStopStream), 1u);
    EXPECT_EQ(channel.module->CountRequests(vorn_ioctl::kFlushStream), 1u);
    EXPECT_FALSE(std::filesystem::exists(dir.File("TempSBE/a.tmp")));
    EXPECT_TRUE(std::filesystem::exists(dir.File("TempSBE/keep.ts")));
    EXPECT_TRUE(std::filesystem::exists(dir.File("b.tmp")));
    gm.TearDown();
    EXPECT_EQ(channel.module->CountRequests(vorn_ioctl::kStopStream), 2u);
    EXPECT_EQ(channel.module->CountRequests(vorn_ioctl::kFlushStream), 2u);
    EXPECT_FALSE(gm.IsActive());
    EXPECT_EQ(gm.ResizeVideo(nullptr), E_FAIL);

    // And after a built graph, twice again.
    TestWindow window;
    gm.SetFactoryOverride(CGraphManager::Filter::AudioRender, "fakesink");
    gm.SetPids(0x201, 0x200);
    ASSERT_EQ(gm.BuildLiveGraph(&window), S_OK);
    ASSERT_TRUE(WaitFor([&] { return window.Frames() > 0; }, 10s));
    // Torn down, the pipeline is gone with everything it held (no message or pad keeps it).
    bool finalized = false;
    g_object_weak_ref(
        G_OBJECT(gm.RenderingGraph()),
        [](gpointer flag, GObject*) { *static_cast<bool*>(flag) = true; }, &finalized);
    gm.TearDown();
    EXPECT_TRUE(finalized);
    gm.TearDown();
    EXPECT_EQ(gm.RenderingGraph(), nullptr);
    EXPECT_GE(window.clears.load(), 1);
}

TEST(LiveGraph, PauseRunAndStopFlags) {
    CGraphManager gm;
    gm.SetFactoryOverride(CGraphManager::Filter::Source, "fakesrc");
    gm.SetFactoryOverride(CGraphManager::Filter::AudioRender, "fakesink");
    ASSERT_EQ(gm.BuildLiveGraph(nullptr), S_OK);
    gm.Pause(false);
    EXPECT_FALSE(gm.IsPausedByUser());
    gm.Pause(true);
    EXPECT_TRUE(gm.IsPausedByUser());
    gm.Run();
    EXPECT_FALSE(gm.IsPausedByUser());
    gm.Stop();
    EXPECT_TRUE(gm.IsActive());
    gm.TearDown();
}

namespace {
struct Collect : ISectionCallback {
    bool OnSection(const std::uint8_t* s, std::uint32_t size, std::uint16_t ext) override {
        std::lock_guard<std::mutex> guard(lock);
        sections.emplace_back(s, s + size);
        exts.push_back(ext);
        return true;
    }
    std::size_t Count() {
        std::lock_guard<std::mutex> guard(lock);
        return sections.size();
    }
    std::mutex lock;
    std::vector<std::vector<std::uint8_t>> sections;
    std::vector<std::uint16_t> exts;
};
}  // namespace

// Section requests run on the live graph's section source; the request's PID is lent slot 5
// of the PID table (the emulated module passes nothing else), then given back.
TEST(LiveGraph, SectionRequestsAreAnsweredFromTheLiveStream) {
    LiveChannel channel(Fixture("tv.ts"), 0x100, 0x200, 0x201, 0x200);
    ASSERT_TRUE(channel.tuned);
    CGraphManager gm(channel.device.get());
    SectionWorker sectionWorker(gm, channel);
    gm.SetFactoryOverride(CGraphManager::Filter::AudioRender, "fakesink");
    gm.SetPids(0x201, 0x200);
    ASSERT_EQ(gm.BuildLiveGraph(nullptr), S_OK);
    ASSERT_NE(gm.GetSectionFilter(), nullptr);

    Collect sdt, pmt;
    SectionFilter byTs;
    byTs.useTableIdExtension = true;
    byTs.tableIdExtension = 0x0042;  // transport_stream_id
    ASSERT_TRUE(sectionWorker.Request(0x42, 0x11, 10000, &byTs, &sdt, true));
    ASSERT_TRUE(sectionWorker.Request(0x02, 0x100, 10000, nullptr, &pmt, false));
    EXPECT_TRUE(WaitFor([&] { return sdt.Count() >= 1 && pmt.Count() >= 1; }, 15s));
    ASSERT_EQ(sdt.Count(), 1u);
    EXPECT_EQ(sdt.sections[0][0], 0x42);
    EXPECT_EQ(sdt.exts[0], 0x0042);
    EXPECT_EQ(pmt.sections[0][0], 0x02);
    EXPECT_EQ(pmt.exts[0], 0);
    EXPECT_TRUE(WaitFor([&] { return channel.module->PidTable()[5] == 0; }, 2s));
    EXPECT_EQ(channel.pids[5], 0);

    // A request still waiting when the graph goes fails at once (long before its 10 s time-out
    // it gives its slot back) and delivers nothing.
    Collect never;
    ASSERT_TRUE(sectionWorker.Request(0x4E, 0x12, 10000, nullptr, &never, true));
    ASSERT_TRUE(WaitFor([&] { return channel.module->PidTable()[5] == 0x12; }, 5s));
    std::this_thread::sleep_for(200ms);
    auto filter = gm.GetSectionFilter();
    auto start = std::chrono::steady_clock::now();
    gm.TearDown();
    EXPECT_LT(std::chrono::steady_clock::now() - start, 5s);
    EXPECT_TRUE(filter->IsClosed());
    EXPECT_TRUE(WaitFor([&] { return channel.module->PidTable()[5] == 0; }, 5s));
    EXPECT_EQ(never.Count(), 0u);
    EXPECT_EQ(gm.GetSectionFilter(), nullptr);
}

// The demo broadcast's "Vorn Zwei" (ch21): its PCR has a PID of its own (0x21F), its video is
// 0x210 and its 600 Hz tone 0x211, in a multiplex of three services. The present/following
// events of the service arrive through the section source while it plays.
TEST(LiveGraph, DemoChannelWithItsOwnPcrPidPlaysAndItsEventsArrive) {
    const std::string file = std::string(VORN_DEMO_DIR) + "/ch21.ts";
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "no demo broadcast at " << file;
    LiveChannel channel(file, 0x101, 0x210, 0x211, 0x21F);
    ASSERT_TRUE(channel.tuned);
    ChannelRecord record{};
    record.service_id = 0x0102;
    record.program_number = 0x0102;
    record.pmt_pid = 0x101;
    record.video_pid = 0x210;
    record.audio_pid = 0x211;
    record.pcr_pid = 0x21F;
    TestWindow window;
    AudioTap tap;  // outlives the graph that feeds it
    CGraphManager gm(channel.device.get());
    SectionWorker sectionWorker(gm, channel);
    gm.SetFactoryOverride(CGraphManager::Filter::AudioRender, AudioTapDescription());
    gm.SetPids(record);
    ASSERT_EQ(gm.BuildLiveGraph(&window), S_OK);
    ASSERT_TRUE(tap.Attach(gm.RenderingGraph()));

    Collect events;
    SectionFilter byService;
    byService.useTableIdExtension = true;
    byService.tableIdExtension = 0x0102;
    ASSERT_TRUE(sectionWorker.Request(0x4E, 0x12, 10000, &byService, &events, true));

    EXPECT_TRUE(WaitFor(
        [&] { return window.Frames() >= 10 && tap.Samples() >= 48000 && events.Count() >= 2; },
        20s))
        << window.Frames() << " " << tap.Samples() << " " << events.Count();
    EXPECT_DOUBLE_EQ(tap.Dominant({400, 600, 800}), 600);
    ASSERT_EQ(events.Count(), 2u);
    EXPECT_EQ(events.sections[0][6], 0);  // section_number 0: present
    EXPECT_EQ(events.sections[1][6], 1);  // following
    EXPECT_EQ(events.sections[0][3] << 8 | events.sections[0][4], 0x0102);
    EXPECT_EQ(events.sections[0][14] << 8 | events.sections[0][15], 2001);  // event_id
    EXPECT_EQ(events.exts[0], 0x0102);
}

// The emulated module loops its file, as a broadcast never ends: time stamps jump back at every
// loop, and picture and sound must go on across it.
TEST(LiveGraph, PictureAndSoundGoOnAcrossTheStreamsLoop) {
    LiveChannel channel(Fixture("tv.ts"), 0x100, 0x200, 0x201, 0x200);
    ASSERT_TRUE(channel.tuned);
    TestWindow window;
    AudioTap tap;  // outlives the graph that feeds it
    CGraphManager gm(channel.device.get());
    gm.SetFactoryOverride(CGraphManager::Filter::AudioRender, AudioTapDescription());
    gm.SetPids(0x201, 0x200);
    ASSERT_EQ(gm.BuildLiveGraph(&window), S_OK);
    ASSERT_TRUE(tap.Attach(gm.RenderingGraph()));
    std::this_thread::sleep_for(9s);  // the module loops the 8 s file in real time
    const std::uint64_t frames = window.Frames();
    const std::size_t samples = tap.Samples();
    EXPECT_TRUE(WaitFor(
        [&] { return window.Frames() > frames + 30 && tap.Samples() > samples + 48000; }, 20s))
        << frames << " -> " << window.Frames() << ", " << samples << " -> " << tap.Samples();
}

namespace {
// Counts the pictures and keeps the presentation times of the first and the last.
class PtsWindow : public TestWindow {
public:
    void PresentFrame(const VideoFrame& frame) override {
        {
            std::lock_guard<std::mutex> guard(m_ptsLock);
            if (m_first < 0) m_first = frame.ptsNs;
            m_last = frame.ptsNs;
            ++m_count;
        }
        TestWindow::PresentFrame(frame);
    }
    // Span from the first picture's time to the last one's, in ns, and the pictures in it.
    std::int64_t Span(std::uint64_t* count = nullptr) const {
        std::lock_guard<std::mutex> guard(m_ptsLock);
        if (count) *count = m_count;
        return m_first < 0 ? 0 : m_last - m_first;
    }

private:
    mutable std::mutex m_ptsLock;
    std::int64_t m_first = -1;
    std::int64_t m_last = -1;
    std::uint64_t m_count = 0;
};
}  // namespace

// The demo's "Vorn Zwei" watched live: the demultiplexer holds pictures back by the live latency
// only (not its default 700 ms), and 10 s of interlaced 25 frames/s video reach the window as 25
// pictures a second (one per frame, from its top field), none dropped by the renderer as late.
TEST(LiveGraph, ALivePictureComesWithTheLiveLatencyAndTenSecondsDropNoPicture) {
    const std::string file = std::string(VORN_DEMO_DIR) + "/ch21.ts";
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "no demo broadcast at " << file;
    LiveChannel channel(file, 0x101, 0x210, 0x211, 0x21F);
    ASSERT_TRUE(channel.tuned);
    PtsWindow window;
    CGraphManager gm(channel.device.get());
    gm.SetFactoryOverride(CGraphManager::Filter::AudioRender, AudioTapDescription());
    gm.SetPids(0x211, 0x210);
    ASSERT_EQ(gm.BuildLiveGraph(&window), S_OK);
    ASSERT_TRUE(WaitFor([&] { return window.Frames() >= 2; }, 15s));

    GstElement* demux = gst_bin_get_by_name(GST_BIN(gm.RenderingGraph()), "Demux");
    ASSERT_NE(demux, nullptr);
    gint latencyMs = 0;
    g_object_get(demux, "latency", &latencyMs, nullptr);
    gst_object_unref(demux);
    EXPECT_EQ(latencyMs, CGraphManager::kLiveLatencyMs);
    GstQuery* query = gst_query_new_latency();
    ASSERT_TRUE(gst_element_query(gm.RenderingGraph(), query));
    gboolean live = FALSE;
    GstClockTime minLatency = 0, maxLatency = 0;
    gst_query_parse_latency(query, &live, &minLatency, &maxLatency);
    gst_query_unref(query);
    EXPECT_TRUE(live);
    EXPECT_GE(minLatency, static_cast<GstClockTime>(latencyMs) * GST_MSECOND);
    EXPECT_LT(minLatency, 700 * GST_MSECOND) << "more than the demultiplexer's default alone";

    const std::int64_t tenSeconds = 10 * GST_SECOND;
    EXPECT_TRUE(WaitFor([&] { return window.Span() >= tenSeconds; }, 30s)) << window.Span();
    std::uint64_t frames = 0;
    const std::int64_t span = window.Span(&frames);
    EXPECT_EQ(gm.FramesDropped(), 0u);
    EXPECT_EQ(static_cast<std::int64_t>(frames), span / (40 * GST_MSECOND) + 1)
        << frames << " pictures over " << span / GST_MSECOND << " ms";
    const VideoFrame last = window.Last();
    EXPECT_EQ(last.DisplayWidth() * 9, last.height * 16) << "16:9 kept";
}

namespace {
// The ts-offset of the first basesink in `element` (itself or a bin's), or -1 when none.
gint64 TsOffsetOf(GstElement* element) {
    if (!element) return -1;
    if (GST_IS_BASE_SINK(element)) return gst_base_sink_get_ts_offset(GST_BASE_SINK(element));
    if (!GST_IS_BIN(element)) return -1;
    gint64 found = -1;
    for (GList* c = GST_BIN_CHILDREN(GST_BIN(element)); c && found == -1; c = c->next)
        found = TsOffsetOf(GST_ELEMENT(c->data));
    return found;
}
}  // namespace

// A switch to the demo's "Vorn Eins" and back: the second graph's demultiplexer gets the PAT and
// PMT the first one saw in front of the stream; in each, the first picture sets the schedule of
// picture and sound alike, and no picture is dropped.
TEST(LiveGraph, ASwitchBackBringsItsTablesAndTheFirstPictureSetsPictureAndSoundAlike) {
    const std::string file = std::string(VORN_DEMO_DIR) + "/ch21.ts";
    if (!std::filesystem::exists(file)) GTEST_SKIP() << "no demo broadcast at " << file;
    LiveChannel channel(file, 0x100, 0x200, 0x201, 0x200);
    ASSERT_TRUE(channel.tuned);
    ChannelRecord record;
    std::memset(&record, 0, sizeof record);
    record.frequency_khz = 474000;
    record.program_number = 0x101;
    record.service_id = 0x101;
    record.pmt_pid = 0x100;
    record.video_pid = 0x200;
    record.audio_pid = 0x201;
    record.audio_count = 1;
    record.audio_pids[0] = 0x201;
    channel_codecs::SetVideoCodec(record, VideoCodec::Mpeg2);
    channel_codecs::SetAudioCodec(record, 0, AudioCodec::Mpeg);
    PtsWindow window;
    CGraphManager gm(channel.device.get());
    gm.SetFactoryOverride(CGraphManager::Filter::AudioRender, AudioTapDescription());
    for (int build = 0; build < 2; ++build) {
        gm.SetPids(record);
        ASSERT_EQ(gm.BuildLiveGraph(&window), S_OK) << build;
        const std::uint64_t before = window.Frames();
        ASSERT_TRUE(WaitFor([&] { return window.Frames() >= before + 25; }, 15s)) << build;
        EXPECT_EQ(gm.KeptTableCount(), 1u) << build;

        GstElement* video = gst_bin_get_by_name(GST_BIN(gm.RenderingGraph()), "VideoSink");
        GstElement* audio = gst_bin_get_by_name(GST_BIN(gm.RenderingGraph()), "AudioRender");
        const gint64 videoOffset = TsOffsetOf(video);
        EXPECT_NE(videoOffset, 0) << build << ": the schedule moved to the first picture";
        EXPECT_EQ(TsOffsetOf(audio), videoOffset) << build;
        gst_object_unref(video);
        gst_object_unref(audio);
        EXPECT_EQ(gm.FramesDropped(), 0u) << build;
        gm.TearDown();
    }
}
