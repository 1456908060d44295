// The graphs with today's codecs: H.264 and HEVC pictures, HE-AAC, AAC, AC-3 and E-AC-3 sound,
// live, in playback and time shifting; a codec without a decoder; damaged pictures.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>
#include <vector>

#include "channels/ChannelCodecs.h"
#include "channels/ChannelRecord.h"
#include "graph/GraphManager.h"
#include "tests/graph/GraphTestSupport.h"
#include "tests/graph/LiveFixture.h"
#include "tests/graph/TimeShiftFixture.h"

using namespace graphtest;
using namespace std::chrono_literals;

namespace {

const std::vector<double> kTones{400, 600, 800, 1000};

// Takes the factory out of this process's registry, as if its plugin were not installed. Its
// plugin is loaded first: loading it later (for another of its elements) would register the
// factory again.
void Uninstall(const char* factory) {
    GstRegistry* registry = gst_registry_get();
    GstPluginFeature* feature = gst_registry_lookup_feature(registry, factory);
    ASSERT_NE(feature, nullptr) << factory;
    GstPluginFeature* loaded = gst_plugin_feature_load(feature);
    ASSERT_NE(loaded, nullptr) << factory;
    gst_object_unref(feature);
    feature = gst_registry_lookup_feature(registry, factory);
    gst_object_unref(loaded);
    ASSERT_NE(feature, nullptr) << factory;
    gst_registry_remove_feature(registry, feature);
    gst_object_unref(feature);
    GstElementFactory* gone = gst_element_factory_find(factory);
    EXPECT_EQ(gone, nullptr);
    if (gone) gst_object_unref(gone);
}

int Count(const std::vector<std::string>& texts, const std::string& text) {
    int n = 0;
    for (const auto& t : texts) n += t == text;
    return n;
}

std::vector<std::uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

// Each file plays its first sound track (the probe takes the first stream when no MPEG sound
// is there) and its picture, which comes scaled to the window.
TEST(CodecGraph, EachCodecPlaysInPlaybackWithPictureAndTone) {
    struct Case {
        const char* file;
        VideoCodec video;
        AudioCodec audio;
        double tone;
    };
    for (const Case& c : {Case{"h264.ts", VideoCodec::H264, AudioCodec::HeAac, 1000},
                          Case{"hevc.ts", VideoCodec::Hevc, AudioCodec::Eac3, 800}}) {
        SCOPED_TRACE(c.file);
        CriticalCounter criticals;
        MessageRecorder messages;
        TestWindow window;
        AudioTap tap;  // outlives the graph that feeds it
        CGraphManager gm;
        gm.SetFactoryOverride(CGraphManager::Filter::AudioRender, AudioTapDescription());
        ASSERT_EQ(gm.BuildPlaybackGraph(&window, Fixture(c.file)), S_OK);
        ASSERT_TRUE(tap.Attach(gm.RenderingGraph()));
        EXPECT_EQ(gm.VideoPid(), 0x200);
        EXPECT_EQ(gm.AudioPid(), 0x201);
        EXPECT_EQ(gm.CurrentVideoCodec(), c.video);
        EXPECT_EQ(gm.CurrentAudioCodec(), c.audio);
        EXPECT_TRUE(WaitFor([&] { return window.Frames() >= 25 && tap.Samples() >= 48000; }, 20s))
            << window.Frames() << " " << tap.Samples();
        EXPECT_DOUBLE_EQ(tap.Dominant(kTones), c.tone);
        const VideoFrame last = window.Last();
        EXPECT_LE(last.width, 640);
        EXPECT_LE(last.height, 360);
        EXPECT_GT(last.width, 300);
        // A few frame threads, not one per processor: each delays the first picture by one
        // and holds pictures of its own.
        GstElement* decoder = gst_bin_get_by_name(GST_BIN(gm.RenderingGraph()), "VideoDecoder");
        ASSERT_NE(decoder, nullptr);
        int threads = 0;
        g_object_get(decoder, "max-threads", &threads, nullptr);
        gst_object_unref(decoder);
        EXPECT_GE(threads, 1);
        EXPECT_LE(threads, CGraphManager::kMaxFrameThreads);
        EXPECT_TRUE(messages.Texts().empty());
        EXPECT_EQ(criticals.Count(), 0) << criticals.First();
        gm.TearDown();
    }
}

// Live: each track of each codec, chosen as the channel record stores it, plays its tone.
TEST(CodecGraph, LiveEveryTrackPlaysItsToneFromTheRecordsCodecs) {
    struct Case {
        const char* file;
        VideoCodec video;
        std::uint16_t audioPid;
        AudioCodec audio;
        double tone;
    };
    for (const Case& c : {Case{"h264.ts", VideoCodec::H264, 0x201, AudioCodec::HeAac, 1000},
                          Case{"h264.ts", VideoCodec::H264, 0x202, AudioCodec::Ac3, 600},
                          Case{"hevc.ts", VideoCodec::Hevc, 0x201, AudioCodec::Eac3, 800},
                          Case{"hevc.ts", VideoCodec::Hevc, 0x202, AudioCodec::Aac, 400}}) {
        SCOPED_TRACE(testing::Message() << c.file << " " << AudioCodecName(c.audio));
        LiveChannel channel(Fixture(c.file), 0x100, 0x200, c.audioPid, 0x200);
        ASSERT_TRUE(channel.tuned);
        ChannelRecord record;
        std::memset(&record, 0, sizeof record);
        record.program_number = 16;
        record.video_pid = 0x200;
        record.audio_count = 2;
        record.audio_pids[0] = 0x201;
        record.audio_pids[1] = 0x202;
        record.audio_pid = c.audioPid;
        channel_codecs::SetVideoCodec(record, c.video);
        channel_codecs::SetAudioCodec(record, c.audioPid - 0x201, c.audio);
        MessageRecorder messages;
        TestWindow window;
        AudioTap tap;
        CGraphManager gm(channel.device.get());
        gm.SetFactoryOverride(CGraphManager::Filter::AudioRender, AudioTapDescription());
        gm.SetPids(record);
        ASSERT_EQ(gm.BuildLiveGraph(&window), S_OK);
        ASSERT_TRUE(tap.Attach(gm.RenderingGraph()));
        EXPECT_EQ(gm.CurrentAudioCodec(), c.audio);
        EXPECT_TRUE(WaitFor([&] { return window.Frames() >= 25 && tap.Samples() >= 48000; }, 20s))
            << window.Frames() << " " << tap.Samples();
        EXPECT_DOUBLE_EQ(tap.Dominant(kTones), c.tone);
        EXPECT_TRUE(messages.Texts().empty());
        gm.TearDown();
    }
}

// Bad input: no HEVC decoder installed. The user is told once (and the log names the codec);
// the sound plays without the picture, and the next build of the channel says nothing more.
TEST(CodecGraph, AVideoCodecWithoutDecoderIsToldOnceAndTheSoundPlays) {
    Uninstall("avdec_h265");
    MessageRecorder messages;
    CGraphManager gm;
    gm.SetFactoryOverride(CGraphManager::Filter::AudioRender, AudioTapDescription());
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const std::size_t logged = LogText().size();
        TestWindow window;
        AudioTap tap;
        ASSERT_EQ(gm.BuildPlaybackGraph(&window, Fixture("hevc.ts")), S_OK);
        ASSERT_TRUE(tap.Attach(gm.RenderingGraph()));
        EXPECT_TRUE(gm.VideoLeftOut());
        EXPECT_FALSE(gm.AudioLeftOut());
        EXPECT_TRUE(WaitFor([&] { return tap.Samples() >= 48000; }, 20s)) << tap.Samples();
        EXPECT_DOUBLE_EQ(tap.Dominant(kTones), 800);
        EXPECT_EQ(window.Frames(), 0u);
        const std::string log = LogText().substr(logged);
        EXPECT_EQ(log.find("No HEVC video decoder (avdec_h265) is installed") != std::string::npos,
                  round == 0)
            << log;
        gm.TearDown();
    }
    EXPECT_EQ(messages.Texts(),
              (std::vector<std::string>{
                  "Unable to play video!\nNo decoder for HEVC video is installed."}));
}

// The same for the sound: without an E-AC-3 decoder the picture plays (on the system clock).
TEST(CodecGraph, AnAudioCodecWithoutDecoderIsToldOnceAndThePicturePlays) {
    Uninstall("avdec_eac3");
    MessageRecorder messages;
    TestWindow window;
    AudioTap tap;
    CGraphManager gm;
    gm.SetFactoryOverride(CGraphManager::Filter::AudioRender, AudioTapDescription());
    ASSERT_EQ(gm.BuildPlaybackGraph(&window, Fixture("hevc.ts")), S_OK);
    ASSERT_TRUE(tap.Attach(gm.RenderingGraph()));
    EXPECT_TRUE(gm.AudioLeftOut());
    EXPECT_TRUE(WaitFor([&] { return window.Frames() >= 50; }, 20s)) << window.Frames();
    EXPECT_EQ(tap.Samples(), 0u);
    EXPECT_NE(LogText().find("No E-AC-3 audio decoder (avdec_eac3) is installed"),
              std::string::npos);
    gm.TearDown();
    // The AAC track of the same channel has its decoder.
    LiveChannel channel(Fixture("hevc.ts"), 0x100, 0x200, 0x202, 0x200);
    ASSERT_TRUE(channel.tuned);
    CGraphManager live(channel.device.get());
    live.SetFactoryOverride(CGraphManager::Filter::AudioRender, AudioTapDescription());
    AudioTap liveTap;
    live.SetPids(0x202, 0x200);
    live.SetCodecs(VideoCodec::Hevc, AudioCodec::Aac);
    ASSERT_EQ(live.BuildLiveGraph(&window), S_OK);
    ASSERT_TRUE(liveTap.Attach(live.RenderingGraph()));
    EXPECT_TRUE(WaitFor([&] { return liveTap.Samples() >= 48000; }, 20s));
    EXPECT_DOUBLE_EQ(liveTap.Dominant(kTones), 400);
    EXPECT_EQ(messages.Texts(),
              (std::vector<std::string>{
                  "Unable to play audio!\nNo decoder for E-AC-3 audio is installed."}));
}

// Bad input: a second of the pictures' bytes overwritten with noise. The pictures come back
// at the next key picture (the last second of the file is shown), with no GStreamer assertion.
TEST(CodecGraph, DamagedPicturesComeBackAtTheNextKeyPicture) {
    for (const char* file : {"h264.ts", "hevc.ts"}) {
        SCOPED_TRACE(file);
        TempDir dir;
        std::vector<std::uint8_t> bytes = ReadAll(Fixture(file));
        const std::size_t packets = bytes.size() / 188;
        std::uint32_t noise = 12345;
        int damaged = 0;
        // From 1.3 s to 2.3 s of the 4 s (the packets are spread evenly at a fixed mux rate).
        for (std::size_t i = packets * 13 / 40; i < packets * 23 / 40; ++i) {
            std::uint8_t* p = bytes.data() + i * 188;
            if (((p[1] & 0x1F) << 8 | p[2]) != 0x200) continue;
            // The pictures' bytes only: the adaptation field (with the PCR) stays.
            const int start = (p[3] & 0x20) ? 5 + p[4] : 4;
            for (int k = start; k < 188; ++k) {
                noise = noise * 1103515245u + 12345u;
                p[k] = static_cast<std::uint8_t>(noise >> 16);
            }
            ++damaged;
        }
        ASSERT_GT(damaged, 100);
        const std::string path = dir.File(file);
        std::ofstream(path, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()),
                   static_cast<std::streamsize>(bytes.size()));

        CriticalCounter criticals;
        TestWindow window;
        CGraphManager gm;
        gm.SetFactoryOverride(CGraphManager::Filter::AudioRender, "fakesink");
        ASSERT_EQ(gm.BuildPlaybackGraph(&window, path), S_OK);
        // The last second's pictures: after the damage and the key picture at 3 s.
        EXPECT_TRUE(WaitFor([&] { return window.Last().ptsNs >= 3'300'000'000; }, 30s))
            << window.Frames() << " frames, last at " << window.Last().ptsNs;
        EXPECT_GE(window.Frames(), 40u) << gm.FramesDropped() << " dropped";
        EXPECT_EQ(criticals.Count(), 0) << criticals.First();
        gm.TearDown();
    }
}

// Time shifting an H.264 channel: its key pictures are the buffer's key points, and a seek
// lands on one and the pictures go on.
TEST(CodecGraph, TimeShiftingAnH264ChannelSeeksOnItsKeyPictures) {
    LiveChannel channel(Fixture("h264.ts"), 0x100, 0x200, 0x202, 0x200);
    ASSERT_TRUE(channel.tuned);
    TimeShiftViewer v(channel.device.get());
    v.gm.SetPids(0x202, 0x200);
    v.gm.SetCodecs(VideoCodec::H264, AudioCodec::Ac3);
    ASSERT_EQ(v.gm.BuildTimeShiftGraph(&v.window), S_OK);
    ASSERT_TRUE(v.gm.IsTimeShifting());
    ASSERT_TRUE(v.tap.Attach(v.gm.RenderingGraph()));
    ASSERT_TRUE(WaitFor([&] { return v.window.Frames() >= 100 && v.tap.Samples() >= 48000; }, 30s))
        << v.window.Frames() << " " << v.tap.Samples();
    EXPECT_DOUBLE_EQ(v.tap.Dominant(kTones), 600);
    GstElement* analyzer = gst_bin_get_by_name(GST_BIN(v.gm.SinkGraph()), "Analyzer");
    ASSERT_NE(analyzer, nullptr);
    guint64 pictures = 0, keys = 0;
    g_object_get(analyzer, "pictures", &pictures, "key-pictures", &keys, nullptr);
    gst_object_unref(analyzer);
    EXPECT_GE(pictures, 100u);
    // One key picture a second (25 pictures); a few more or less at the counts' edges.
    EXPECT_GE(keys, pictures / 25 - 1);
    EXPECT_LE(keys, pictures / 25 + 2);

    v.gm.Pause(true);
    v.gm.SeekToStart();
    v.gm.Run();
    const std::uint64_t before = v.window.Frames();
    EXPECT_TRUE(WaitFor([&] { return v.window.Frames() >= before + 25; }, 15s));
    EXPECT_TRUE(v.messages.Texts().empty());
}

// A recording of an H.264 channel with HE-AAC sound plays back with picture and sound: the
// probe finds the codecs in the recorded PMT.
TEST(CodecGraph, AnH264RecordingPlaysBack) {
    LiveChannel channel(Fixture("h264.ts"), 0x100, 0x200, 0x201, 0x200);
    ASSERT_TRUE(channel.tuned);
    TempDir dir;
    TestWindow window;
    AudioTap tap;  // outlives the graph that feeds it
    CGraphManager gm(channel.device.get());
    gm.SetSettingsReader([&](const char*, const char*, const std::string&) { return dir.Path(); });
    gm.PrepareStreamBuffer();
    gm.SetRecordingFileName("h264.ts");
    gm.SetFactoryOverride(CGraphManager::Filter::AudioRender, "fakesink");
    gm.SetPids(0x201, 0x200);
    gm.SetCodecs(VideoCodec::H264, AudioCodec::HeAac);
    ASSERT_EQ(gm.BuildLiveGraph(&window), S_OK);
    ASSERT_TRUE(WaitFor([&] { return window.Frames() > 0; }, 15s));
    ASSERT_EQ(gm.StartRecording(), S_OK);
    const std::string path = gm.RecordingPath();
    // Three seconds of the 6 Mbit/s stream: at least two key pictures.
    EXPECT_TRUE(WaitFor(
        [&] {
            std::error_code ec;
            return std::filesystem::file_size(path, ec) >= 188u * 12000 && !ec;
        },
        30s));
    gm.Stop();
    gm.TearDown();

    TestWindow playback;
    gm.SetFactoryOverride(CGraphManager::Filter::AudioRender, AudioTapDescription());
    ASSERT_EQ(gm.BuildPlaybackGraph(&playback, path), S_OK);
    ASSERT_TRUE(tap.Attach(gm.RenderingGraph()));
    EXPECT_EQ(gm.CurrentVideoCodec(), VideoCodec::H264);
    EXPECT_EQ(gm.CurrentAudioCodec(), AudioCodec::HeAac);
    EXPECT_TRUE(WaitFor([&] { return playback.Frames() >= 10 && tap.Samples() >= 24000; }, 20s))
        << playback.Frames() << " " << tap.Samples();
    EXPECT_DOUBLE_EQ(tap.Dominant(kTones), 1000);
}

// Time shifting the HEVC channel: pictures and sound (AAC, then E-AC-3) from the buffer; a seek
// lands on a key picture and the pictures go on.
TEST(CodecGraph, TimeShiftingAnHevcChannelSeeksOnItsKeyPictures) {
    LiveChannel channel(Fixture("hevc.ts"), 0x100, 0x200, 0x202, 0x200);
    ASSERT_TRUE(channel.tuned);
    TimeShiftViewer v(channel.device.get());
    v.gm.SetPids(0x202, 0x200);
    v.gm.SetCodecs(VideoCodec::Hevc, AudioCodec::Aac);
    ASSERT_EQ(v.gm.BuildTimeShiftGraph(&v.window), S_OK);
    ASSERT_TRUE(v.gm.IsTimeShifting());
    ASSERT_TRUE(v.tap.Attach(v.gm.RenderingGraph()));
    ASSERT_TRUE(WaitFor([&] { return v.window.Frames() >= 100 && v.tap.Samples() >= 48000; }, 30s))
        << v.window.Frames() << " " << v.tap.Samples();
    EXPECT_DOUBLE_EQ(v.tap.Dominant(kTones), 400);
    GstElement* analyzer = gst_bin_get_by_name(GST_BIN(v.gm.SinkGraph()), "Analyzer");
    ASSERT_NE(analyzer, nullptr);
    guint64 pictures = 0, keys = 0;
    g_object_get(analyzer, "pictures", &pictures, "key-pictures", &keys, nullptr);
    gst_object_unref(analyzer);
    EXPECT_GE(keys, pictures / 25 - 1);
    EXPECT_LE(keys, pictures / 25 + 2);
    v.gm.Pause(true);
    v.gm.SeekToPercent(50);
    v.gm.Run();
    const std::uint64_t before = v.window.Frames();
    EXPECT_TRUE(WaitFor([&] { return v.window.Frames() >= before + 25; }, 15s));
    EXPECT_TRUE(v.messages.Texts().empty());
}

// The tracks the buffer's muxer does not take as they are: HE-AAC (LATM) goes in labelled as
// ADTS, E-AC-3 as AC-3; both play from the buffer with their own decoders.
TEST(CodecGraph, TimeShiftingPlaysHeAacAndEac3FromTheBuffer) {
    struct Case {
        const char* file;
        VideoCodec video;
        AudioCodec audio;
        double tone;
    };
    for (const Case& c : {Case{"h264.ts", VideoCodec::H264, AudioCodec::HeAac, 1000},
                          Case{"hevc.ts", VideoCodec::Hevc, AudioCodec::Eac3, 800}}) {
        SCOPED_TRACE(c.file);
        LiveChannel channel(Fixture(c.file), 0x100, 0x200, 0x201, 0x200);
        ASSERT_TRUE(channel.tuned);
        TimeShiftViewer v(channel.device.get());
        v.gm.SetPids(0x201, 0x200);
        v.gm.SetCodecs(c.video, c.audio);
        ASSERT_EQ(v.gm.BuildTimeShiftGraph(&v.window), S_OK);
        EXPECT_TRUE(v.gm.IsTimeShifting());
        ASSERT_TRUE(v.tap.Attach(v.gm.RenderingGraph()));
        EXPECT_TRUE(
            WaitFor([&] { return v.window.Frames() >= 50 && v.tap.Samples() >= 48000; }, 30s))
            << v.window.Frames() << " " << v.tap.Samples();
        EXPECT_DOUBLE_EQ(v.tap.Dominant(kTones), c.tone);
        EXPECT_TRUE(v.messages.Texts().empty());
    }
}
