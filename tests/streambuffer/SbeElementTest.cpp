// The stream buffer's elements loaded from vornsbe.so: a sink graph fed (unpaced) from a
// generated transport stream writes the backing files; a source graph decodes them again into
// fakesinks.
#include <gst/gst.h>
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "tests/common/TempFolder.h"
#include "filter/streambuffer/StreamBufferControl.h"
#include "filter/streambuffer/StreamBufferKey.h"

namespace fs = std::filesystem;

namespace {

// Runs GStreamer graphs against the stream buffer plugin and checks the files, positions and error
// codes that come back. SinkGraph configures the buffer sink through an in-memory key and locks a
// profile file; SourceGraph opens that profile by path, so the path and the folder are what join
// the two graphs. A profile must be locked before a source can load it, and the sink must stay
// alive while its backing files are examined, since they go with it. Callbacks on streaming
// threads count decoded buffers in atomics, which the test thread polls with WaitFor. main loads
// the plugin before any test asks for its element factories. Times are in units of 100 ns, so one
// second is 10,000,000.
constexpr std::int64_t kSecond = 10'000'000;
// Set by main before gst_init and removed after the tests; it holds the plugin registry, so a run
// leaves the user's own registry cache alone.
fs::path g_registry;

// A fresh folder per test; the test fails when it cannot be made.
class TempFolder {
public:
    const std::string& Path() const { return m_folder.Path(); }

private:
    vorn_test::CTempFolder m_folder{"vorn-sbe-element"};
};

// Polls about every 10 ms on the calling thread. The condition is tested before the clock, so one
// that already holds succeeds even with a zero time-out, and the last sleep is still followed by a
// test.
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A folder that cannot be opened gives an empty list rather than an exception, because the
// iterator is built with an error code.
std::vector<std::string> FilesIn(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(folder, ec))
        names.push_back(entry.path().filename().string());
    // Directory order is unspecified. The tests need the names sorted, so that front() is the
    // backing file with the lowest zero-padded number.
    std::sort(names.begin(), names.end());
    return names;
}

// filesrc ! tsdemux; video ! Analyzer ! Sink, audio ! Sink. Configured through a key as the
// graph code does it, with the profile in <folder>/TempSBE.
struct SinkGraph {
    // The pipeline owns the elements once they are added, so the sink and analyzer pointers here
    // are borrowed and valid only until the destructor drops the pipeline.
    GstElement* pipeline = gst_pipeline_new("sinkgraph");
    GstElement* sink = gst_element_factory_make(kStreamBufferSinkFactory, "Sink");
    GstElement* analyzer = gst_element_factory_make(kVideoStreamAnalyzerFactory, "Analyzer");
    // The config object writes its settings here and the sink is handed the same key, which is how
    // the settings reach it. As a member it is destroyed after the destructor body, so it outlives
    // the pipeline.
    CMemoryStreamBufferKey key;
    std::string profile;

    SinkGraph(const std::string& file, const std::string& folder, std::uint32_t min = 4,
              std::uint32_t max = 6) {
        GObject* config = nullptr;
        EXPECT_EQ(CreateStreamBufferConfig(&config), S_OK);
        IStreamBufferInitialize* init = nullptr;
        IStreamBufferConfigure* configure = nullptr;
        EXPECT_EQ(QueryStreamBufferInterface(config, &init), S_OK);
        EXPECT_EQ(QueryStreamBufferInterface(config, &configure), S_OK);
        // The key comes before the setters because they store their values through it.
        EXPECT_EQ(init->SetHKEY(&key), S_OK);
        EXPECT_EQ(configure->SetDirectory(folder.c_str()), S_OK);
        EXPECT_EQ(configure->SetBackingFileCount(min, max), S_OK);
        // 15 seconds is accepted where 14 is refused, as the configuration test shows. Files this
        // short make the 120 s fixture rotate: 120 / 15 gives eight files.
        EXPECT_EQ(configure->SetBackingFileDuration(15), S_OK);
        // The settings stay in the key, so the config object can go before the sink is given that
        // key.
        g_object_unref(config);

        GstElement* source = gst_element_factory_make("filesrc", nullptr);
        GstElement* demux = gst_element_factory_make("tsdemux", nullptr);
        g_object_set(source, "location", file.c_str(), nullptr);
        gst_bin_add_many(GST_BIN(pipeline), source, demux, sink, analyzer, nullptr);
        // Only this side of the demultiplexer can be linked now; its output pads appear once it
        // has read the stream, and the pad-added handler links them then.
        gst_element_link(source, demux);
        gst_element_link(analyzer, sink);
        // Runs on a streaming thread, so the SinkGraph must stay at the same address while the
        // pipeline runs.
        g_signal_connect(demux, "pad-added", G_CALLBACK(+[](GstElement*, GstPad* pad, gpointer d) {
                             auto* self = static_cast<SinkGraph*>(d);
                             const bool video = g_str_has_prefix(GST_PAD_NAME(pad), "video");
                             // Video passes through the analyzer, and any other stream goes
                             // straight to the buffer sink. No target pad is named below, so
                             // GStreamer picks a compatible free one.
                             GstElement* to = video ? self->analyzer : self->sink;
                             gst_element_link_pads(gst_pad_get_parent_element(pad),
                                                   GST_PAD_NAME(pad), to, nullptr);
                         }),
                         this);
        // As the graph's demultiplexer pins do it: a stream the programme lacks ends at once.
        g_signal_connect(demux, "no-more-pads", G_CALLBACK(+[](GstElement*, gpointer d) {
                             GstPad* in = gst_element_get_static_pad(
                                 static_cast<SinkGraph*>(d)->analyzer, "sink");
                             // Still unlinked once the demultiplexer has announced all its pads
                             // means that there is no video. Without the events below the analyzer
                             // would get neither data nor an end of stream.
                             if (!gst_pad_is_linked(in)) {
                                 // GStreamer expects stream-start, then segment, then end of
                                 // stream on a pad. Each send takes ownership of its event, so
                                 // nothing is released here.
                                 gst_pad_send_event(in, gst_event_new_stream_start("none"));
                                 GstSegment segment;
                                 gst_segment_init(&segment, GST_FORMAT_TIME);
                                 gst_pad_send_event(in, gst_event_new_segment(&segment));
                                 gst_pad_send_event(in, gst_event_new_eos());
                             }
                             gst_object_unref(in);
                         }),
                         this);
        IStreamBufferInitialize* sinkInit = nullptr;
        IStreamBufferSink* bufferSink = nullptr;
        EXPECT_EQ(QueryStreamBufferInterface(sink, &sinkInit), S_OK);
        EXPECT_EQ(sinkInit->SetHKEY(&key), S_OK);
        EXPECT_EQ(QueryStreamBufferInterface(sink, &bufferSink), S_OK);
        // The tests pass this same path to SourceGraph::Load, and leave the name profile.tmp out
        // when they list backing files.
        profile = folder + "/TempSBE/profile.tmp";
        EXPECT_EQ(bufferSink->LockProfile(profile.c_str()), S_OK);
    }
    ~SinkGraph() {
        // Going to NULL stops the streaming threads, so no callback can still use this object when
        // the pipeline is released.
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
    // Only requests the state and does not wait for it; errors show up later on the bus, where
    // WaitEnd reads them.
    void Play() { gst_element_set_state(pipeline, GST_STATE_PLAYING); }
    // True at the end of the stream; false on an error or after the time-out.
    bool WaitEnd(int seconds = 60) {
        GstBus* bus = gst_element_get_bus(pipeline);
        // Discards other messages while it waits, and an error ends the wait at once. Reaching the
        // end does not stop the pipeline, so the sink and its files remain for the test to
        // examine.
        GstMessage* message = gst_bus_timed_pop_filtered(
            bus, seconds * GST_SECOND,
            static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        gst_object_unref(bus);
        const bool eos = message != nullptr && GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS;
        if (message) gst_message_unref(message);
        return eos;
    }
};

// Source ! decoders ! fakesinks, counting decoded pictures and sound; the first buffer after
// each seek on the source's Video pad is kept.
struct SourceGraph {
    GstElement* pipeline = gst_pipeline_new("sourcegraph");
    GstElement* source = gst_element_factory_make(kStreamBufferSourceFactory, "Source");
    IStreamBufferMediaSeeking* seeking = nullptr;
    // The counters grow on streaming threads and are never reset, so a test that wants the
    // pictures after a seek must compare with an earlier count.
    std::atomic<int> pictures{0};
    std::atomic<int> sounds{0};
    std::atomic<bool> firstAfterSeekIsKey{false};
    // Guards the key check, so that just the first buffer after a flush is examined.
    std::atomic<bool> sawFirst{false};

    // With sync false the fakesinks do not wait for the clock, and the recording is decoded as
    // fast as the source delivers it.
    explicit SourceGraph(bool sync) {
        GstElement* videoDecoder = gst_element_factory_make("avdec_mpeg2video", nullptr);
        GstElement* audioDecoder = gst_element_factory_make("avdec_mp2float", nullptr);
        GstElement* videoSink = gst_element_factory_make("fakesink", nullptr);
        GstElement* audioSink = gst_element_factory_make("fakesink", nullptr);
        // Without signal-handoffs a fakesink emits no handoff signal, and the counters would stay
        // at zero.
        g_object_set(videoSink, "sync", sync, "signal-handoffs", TRUE, nullptr);
        g_object_set(audioSink, "sync", sync, "signal-handoffs", TRUE, nullptr);
        gst_bin_add_many(GST_BIN(pipeline), source, videoDecoder, audioDecoder, videoSink,
                         audioSink, nullptr);
        // Audio first: the first free output pad of the source is its audio.
        EXPECT_TRUE(gst_element_link(source, audioDecoder));
        EXPECT_TRUE(gst_element_link(source, videoDecoder));
        gst_element_link(audioDecoder, audioSink);
        gst_element_link(videoDecoder, videoSink);
        g_signal_connect(videoSink, "handoff",
                         G_CALLBACK(+[](GstElement*, GstBuffer*, GstPad*, gpointer d) {
                             ++static_cast<SourceGraph*>(d)->pictures;
                         }),
                         this);
        g_signal_connect(audioSink, "handoff",
                         G_CALLBACK(+[](GstElement*, GstBuffer*, GstPad*, gpointer d) {
                             ++static_cast<SourceGraph*>(d)->sounds;
                         }),
                         this);
        GstPad* video = gst_element_get_static_pad(source, kStreamBufferSourceVideoPad);
        // Flush events have to be asked for by their own flag; the ordinary downstream event mask
        // does not include them.
        const auto types = static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                                        GST_PAD_PROBE_TYPE_EVENT_FLUSH);
        gst_pad_add_probe(
            video, types,
            +[](GstPad*, GstPadProbeInfo* info, gpointer d) {
                auto* self = static_cast<SourceGraph*>(d);
                // Both flush-start and flush-stop arrive here. Resetting twice does no harm, as no
                // buffer counts until the flush is over.
                if (info->type & GST_PAD_PROBE_TYPE_EVENT_FLUSH) {
                    // What comes after the seek's flush is what counts.
                    self->sawFirst = false;
                    self->firstAfterSeekIsKey = false;
                    return GST_PAD_PROBE_OK;
                }
                // exchange sets the flag and returns its old value in one step, so later buffers
                // leave here without being mapped or searched.
                if (self->sawFirst.exchange(true)) return GST_PAD_PROBE_OK;
                // A key picture: the buffer holds a sequence header.
                GstMapInfo map;
                GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
                gst_buffer_map(buffer, &map, GST_MAP_READ);
                bool key = false;
                // Searches for the bytes 00 00 01 B3 at any offset. The bound is written as a sum
                // because map.size is unsigned: with 3 bytes, 0 + 4 <= 3 is false and the loop is
                // skipped, while map.size - 4 would wrap to a huge number.
                for (gsize i = 0; i + 4 <= map.size && !key; ++i)
                    key = map.data[i] == 0 && map.data[i + 1] == 0 && map.data[i + 2] == 1 &&
                          map.data[i + 3] == 0xB3;
                gst_buffer_unmap(buffer, &map);
                // Stored after sawFirst has been set, so a test has to poll this flag and cannot
                // infer it from the arrival of a buffer.
                self->firstAfterSeekIsKey = key;
                return GST_PAD_PROBE_OK;
            },
            this, nullptr);
        gst_object_unref(video);
        EXPECT_EQ(QueryStreamBufferInterface(source, &seeking), S_OK);
        EXPECT_EQ(seeking->SetTimeFormat(TIME_FORMAT_MEDIA_TIME), S_OK);
    }
    ~SourceGraph() {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
    // Returns the result unchecked, because some tests expect loading to fail. The second argument
    // must be null; the profile test shows that another value is refused.
    HRESULT Load(const std::string& profile) {
        IFileSourceFilter* file = nullptr;
        EXPECT_EQ(QueryStreamBufferInterface(source, &file), S_OK);
        return file->Load(profile.c_str(), nullptr);
    }
    void Play() { gst_element_set_state(pipeline, GST_STATE_PLAYING); }
    std::int64_t Current() {
        // Stays -1 if the call writes no position, which then fails the comparisons in the tests.
        std::int64_t current = -1;
        seeking->GetPositions(&current, nullptr);
        return current;
    }
};

// The codecs ffprobe finds in a file, one a line; empty when it cannot read it.
std::string Codecs(const std::string& path) {
    const std::string command =
        std::string(SBE_FFPROBE) + " -v error -show_entries stream=codec_name -of csv=p=0 " + path;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) return "";
    char text[256] = {};
    // One read of at most 255 bytes, enough for a few codec names.
    const std::size_t n = fread(text, 1, sizeof text - 1, pipe);
    // pclose runs first in either case, so the process is always reaped. A non-zero exit discards
    // the output, and a caller searching for a codec name then fails.
    return pclose(pipe) == 0 ? std::string(text, n) : std::string();
}

std::string Fixture(const char* name) {
    return std::string(SBE_FIXTURES) + "/" + name;
}

}  // namespace

TEST(StreamBufferElements, SinkWritesRotatingPlayableFilesWithinTheBoundAndLeavesOnlyTmp) {
    TempFolder folder;
    std::vector<std::string> backing;
    {
        // The block ends the graph before the last checks, which look at what remains once the
        // sink has been destroyed.
        SinkGraph graph(Fixture("long.ts"), folder.Path(), 4, 6);
        graph.Play();
        ASSERT_TRUE(graph.WaitEnd());
        guint64 keys = 0, pictures = 0;
        g_object_get(graph.analyzer, "key-pictures", &keys, "pictures", &pictures, nullptr);
        EXPECT_GE(pictures, 2900u);  // 120 s at 25 pictures a second
        // With 3000 pictures about 250 keys are expected; the margin of 3 covers partial groups at
        // the ends.
        EXPECT_NEAR(static_cast<double>(keys), pictures / 12.0, 3.0) << "a key picture in 12";

        for (const std::string& name : FilesIn(folder.Path() + "/TempSBE"))
            if (name != "profile.tmp") backing.push_back(name);
        // 120 s in 15-s files: eight made, the oldest deleted down to the minimum.
        ASSERT_EQ(backing.size(), 4u);
        // Eight files numbered from one, less the four oldest, leave 5 to 8, so the first name in
        // sorted order must carry 5.
        EXPECT_NE(backing.front().find("-000005.tmp"), std::string::npos) << backing.front();
        for (const std::string& name : backing) {
            const std::string codecs = Codecs(folder.Path() + "/TempSBE/" + name);
            EXPECT_NE(codecs.find("mpeg2video"), std::string::npos) << name << ": " << codecs;
            EXPECT_NE(codecs.find("mp2"), std::string::npos) << name << ": " << codecs;
        }
    }
    // The sink is gone: its backing files with it. What is left are ".tmp" files only.
    const std::vector<std::string> left = FilesIn(folder.Path() + "/TempSBE");
    ASSERT_EQ(left, std::vector<std::string>{"profile.tmp"});
    for (const std::string& name : FilesIn(folder.Path() + "/TempSBE"))
        EXPECT_TRUE(name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) << name;
}

TEST(StreamBufferElements, SourcePlaysSeeksToKeyPicturesAndReportsPositions) {
    TempFolder folder;
    // Minimum and maximum are both 6, so two of the eight files are deleted and the window opens
    // at 2 x 15 = 30 s. The sink is declared before the source graph and therefore outlives it.
    SinkGraph sink(Fixture("long.ts"), folder.Path(), 6, 6);
    sink.Play();
    ASSERT_TRUE(sink.WaitEnd());

    SourceGraph graph(false);
    std::int64_t earliest = -1, latest = -1;
    EXPECT_EQ(graph.seeking->GetAvailable(&earliest, &latest), E_UNEXPECTED);  // not loaded
    ASSERT_EQ(graph.Load(sink.profile), S_OK);
    ASSERT_EQ(graph.seeking->GetAvailable(&earliest, &latest), S_OK);
    EXPECT_NEAR(static_cast<double>(earliest), 30.0 * kSecond, 1.0 * kSecond);  // 2 files gone
    EXPECT_NEAR(static_cast<double>(latest), 120.0 * kSecond, 1.0 * kSecond);
    EXPECT_EQ(graph.seeking->SetTimeFormat(StreamBufferTimeFormat::Other), E_INVALIDARG);

    // The ranges follow from the key spacing: 12 pictures at 25 a second are 0.48 s, so a start at
    // or before the target lies at most about half a second early. For 60 s that gives 59.5 to 60
    // s.
    struct Case {
        std::int64_t target;
        std::int64_t lowest, highest;  // where playing may start
    } cases[] = {
        {60 * kSecond, 59 * kSecond + 5'000'000, 60 * kSecond},
        {0, earliest, earliest + 5'000'000},          // before the window: its start
        {500 * kSecond, latest - 6'000'000, latest},  // beyond the end: the last key
    };
    graph.Play();
    // Playing starts at the newest key point, the end here: it ends at once.
    gst_element_get_state(graph.pipeline, nullptr, nullptr, 10 * GST_SECOND);
    for (const Case& c : cases) {
        // Taken before the seek, so the wait below needs more than five further pictures and
        // cannot be met by those of an earlier case.
        const int before = graph.pictures;
        // Goes in as the wanted position and comes back as the one actually chosen, which is what
        // the bounds are compared with.
        std::int64_t current = c.target;
        ASSERT_EQ(graph.seeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, nullptr,
                                              AM_SEEKING_NoPositioning),
                  S_OK);
        EXPECT_GE(current, c.lowest) << c.target;
        EXPECT_LE(current, c.highest) << c.target;
        EXPECT_TRUE(WaitFor([&] { return graph.pictures > before + 5; }, std::chrono::seconds(10)))
            << c.target;
        EXPECT_TRUE(
            WaitFor([&] { return graph.firstAfterSeekIsKey.load(); }, std::chrono::seconds(5)))
            << c.target;
        EXPECT_GE(graph.Current(), current) << c.target;
    }
    std::int64_t current = 0;
    EXPECT_EQ(graph.seeking->SetPositions(&current, 2, nullptr, 0), E_INVALIDARG);
    EXPECT_EQ(graph.seeking->SetPositions(nullptr, 1, nullptr, 0), E_POINTER);
    EXPECT_GT(graph.sounds, 0);
}

TEST(StreamBufferElements, SourceFollowsTheLiveEdgeWhileTheSinkWrites) {
    TempFolder folder;
    // Eight files of 15 s hold the whole 120 s, so nothing is deleted and the source can reach
    // every picture from the first. Building the sink graph first locks the profile that Load
    // needs.
    SinkGraph sink(Fixture("long.ts"), folder.Path(), 8, 8);
    SourceGraph graph(false);
    ASSERT_EQ(graph.Load(sink.profile), S_OK);
    // Started before anything was written: it plays from the start and waits for more.
    graph.Play();
    sink.Play();
    ASSERT_TRUE(sink.WaitEnd());
    // The sink graph ends: the sink is released, so the source reaches the end.
    gst_element_set_state(sink.pipeline, GST_STATE_NULL);
    // The margin of 50 pictures is two seconds of video.
    EXPECT_TRUE(WaitFor([&] { return graph.pictures >= 2950; }, std::chrono::seconds(30)))
        << graph.pictures << " of 3000 pictures";
    // The position is that of the last picture; the sound runs on a little beyond it.
    EXPECT_NEAR(static_cast<double>(graph.Current()), 120.0 * kSecond, 2.0 * kSecond);
}

// Sound only: the video input ends unused, the buffer holds the sound alone, indexed at audio
// frames, in files that rotate without any key picture.
TEST(StreamBufferElements, RadioWithoutVideoPlaysItsSound) {
    TempFolder folder;
    // The default minimum of 4 is above the three files that 40 s needs (15 + 15 + 10), so none is
    // deleted and the window still starts near zero.
    SinkGraph sink(Fixture("radio.ts"), folder.Path());
    sink.Play();
    ASSERT_TRUE(sink.WaitEnd());
    // 40 s in 15-s files: three, each a playable stream of the sound alone.
    std::vector<std::string> backing;
    for (const std::string& name : FilesIn(folder.Path() + "/TempSBE"))
        if (name != "profile.tmp") backing.push_back(name);
    ASSERT_EQ(backing.size(), 3u);
    for (const std::string& name : backing) {
        const std::string codecs = Codecs(folder.Path() + "/TempSBE/" + name);
        EXPECT_NE(codecs.find("mp2"), std::string::npos) << name << ": " << codecs;
        // Searching for "video" also catches names such as mpeg2video.
        EXPECT_EQ(codecs.find("video"), std::string::npos) << name << ": " << codecs;
    }

    SourceGraph graph(false);
    ASSERT_EQ(graph.Load(sink.profile), S_OK);
    std::int64_t earliest = -1, latest = -1;
    ASSERT_EQ(graph.seeking->GetAvailable(&earliest, &latest), S_OK);
    EXPECT_LT(earliest, kSecond);
    EXPECT_NEAR(static_cast<double>(latest), 40.0 * kSecond, 1.0 * kSecond);
    std::int64_t current = 10 * kSecond;
    // This seek comes before Play, so the position is chosen while the graph is still idle and
    // playing then begins there.
    ASSERT_EQ(graph.seeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, nullptr,
                                          AM_SEEKING_NoPositioning),
              S_OK);
    EXPECT_NEAR(static_cast<double>(current), 10.0 * kSecond, 0.6 * kSecond);
    graph.Play();
    EXPECT_TRUE(WaitFor([&] { return graph.sounds > 100; }, std::chrono::seconds(10)));
    // The video decoder is linked here too, so a zero count shows that the source sent it nothing
    // to decode.
    EXPECT_EQ(graph.pictures, 0);
    // The position runs on the sound: a hundred frames of 24 ms after 10 s.
    EXPECT_GT(graph.Current(), current + 2 * kSecond);
}

TEST(StreamBufferElements, ProfileTiesSourceToSinkAndRejectsWhatIsNoProfile) {
    TempFolder folder;
    SourceGraph graph(false);
    const std::string missing = folder.Path() + "/TempSBE/profile.tmp";
    EXPECT_EQ(graph.Load(missing), E_FILE_NOT_FOUND);
    IFileSourceFilter* file = nullptr;
    ASSERT_EQ(QueryStreamBufferInterface(graph.source, &file), S_OK);
    // Any non-null pointer serves as the second argument. The file is missing as well, yet the
    // result is E_INVALIDARG, so the argument is checked before the file is looked for.
    EXPECT_EQ(file->Load(missing.c_str(), &graph), E_INVALIDARG);
    std::string profile;
    {
        // The source inside this block is declared after the sink and destroyed before it. Its
        // Load succeeds although nothing has been played: locking the profile is enough.
        SinkGraph sink(Fixture("radio.ts"), folder.Path());
        profile = sink.profile;
        SourceGraph first(false);
        EXPECT_EQ(first.Load(profile), S_OK);
    }
    // The sink that locked it and its source are gone: the profile ties to nothing.
    EXPECT_EQ(graph.Load(profile), E_FAIL);
    // A sink answers only its own interfaces; an analyzer none.
    GstElement* analyzer = gst_element_factory_make(kVideoStreamAnalyzerFactory, nullptr);
    IStreamBufferSink* sink = nullptr;
    EXPECT_EQ(QueryStreamBufferInterface(analyzer, &sink), E_NOINTERFACE);
    IStreamBufferMediaSeeking* seeking = nullptr;
    GstElement* bufferSink = gst_element_factory_make(kStreamBufferSinkFactory, nullptr);
    EXPECT_EQ(QueryStreamBufferInterface(bufferSink, &seeking), E_NOINTERFACE);
    // Neither element was added to a bin, so the test has to release them itself.
    gst_object_unref(analyzer);
    gst_object_unref(bufferSink);
}

TEST(StreamBufferElements, ConfigurationRefusesWhatTheEngineCannotTake) {
    GObject* config = nullptr;
    ASSERT_EQ(CreateStreamBufferConfig(&config), S_OK);
    IStreamBufferConfigure* configure = nullptr;
    ASSERT_EQ(QueryStreamBufferInterface(config, &configure), S_OK);
    CMemoryStreamBufferKey key;
    IStreamBufferInitialize* init = nullptr;
    ASSERT_EQ(QueryStreamBufferInterface(config, &init), S_OK);
    init->SetHKEY(&key);
    std::uint32_t min = 0, max = 0, seconds = 0;
    // A minimum of zero and a minimum above the maximum are both refused. The defaults read back
    // further down show that a refused call changes nothing.
    EXPECT_EQ(configure->SetBackingFileCount(0, 6), E_INVALIDARG);
    EXPECT_EQ(configure->SetBackingFileCount(7, 6), E_INVALIDARG);
    EXPECT_EQ(configure->SetBackingFileDuration(14), E_INVALIDARG);
    EXPECT_EQ(configure->SetDirectory(""), E_INVALIDARG);
    // A well-formed path that cannot be used gives E_FAIL, while the empty one above is an invalid
    // argument.
    EXPECT_EQ(configure->SetDirectory("/nonexistent/vorn"), E_FAIL);
    EXPECT_EQ(configure->GetBackingFileCount(&min, &max), S_OK);
    EXPECT_EQ(min, kDefaultBackingFileMin);
    EXPECT_EQ(max, kDefaultBackingFileMax);
    EXPECT_EQ(configure->SetBackingFileCount(4, 6), S_OK);
    EXPECT_EQ(configure->SetBackingFileDuration(3600), S_OK);
    EXPECT_EQ(configure->GetBackingFileDuration(&seconds), S_OK);
    EXPECT_EQ(seconds, 3600u);
    std::string stored;
    // The value is kept in the key as decimal text, which is why it is compared with a string.
    EXPECT_TRUE(key.GetValue(kKeyBackingFileDuration, &stored));
    EXPECT_EQ(stored, "3600");
    // Released while the key still exists, since the config object was given its address.
    g_object_unref(config);
}

int main(int argc, char** argv) {
    // GoogleTest takes its own options out of argv first, so gst_init sees only the rest.
    testing::InitGoogleTest(&argc, argv);
    std::string why;
    g_registry = vorn_test::MakeTempFolder(vorn_test::TestTempRoot(), "vorn-sbe-registry", &why);
    if (g_registry.empty()) {
        std::fprintf(stderr, "streambuffer tests: %s\n", why.c_str());
        return 1;
    }
    // gst_init reads this variable, so it has to be set before that call.
    setenv("GST_REGISTRY", (g_registry / "registry.bin").c_str(), 1);
    gst_init(&argc, &argv);
    GError* error = nullptr;
    // Loading by path registers the plugin's factories without a search of the plugin folders. If
    // it fails the run stops here, as the graphs could not create their elements.
    GstPlugin* plugin = gst_plugin_load_file(VORNSBE_PLUGIN_PATH, &error);
    if (plugin == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", VORNSBE_PLUGIN_PATH,
                     error ? error->message : "?");
        return 1;
    }
    // Drops only the reference returned by the load; the registry keeps the plugin and its
    // factories available.
    gst_object_unref(plugin);
    // Kept in a variable so that the registry folder can be removed before the exit code is
    // returned.
    const int result = RUN_ALL_TESTS();
    vorn_test::RemoveTempFolder(g_registry.string());
    return result;
}
