// The playback graph: a probed file plays with picture and sound; seeking in packets through
// the source's pad.
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "graph/GraphManager.h"
#include "tests/graph/GraphTestSupport.h"

using namespace graphtest;
using namespace std::chrono_literals;

TEST(PlaybackGraph, ATvFilePlaysWithPictureAndItsFirstAudioStream) {
    MessageRecorder messages;
    TestWindow window;
    AudioTap tap;  // outlives the graph that feeds it
    CGraphManager gm;
    // The override goes in before the build, which creates the sound sink; the tap can only be
    // attached afterwards, once there is a rendering graph to look in.
    gm.SetFactoryOverride(CGraphManager::Filter::AudioRender, AudioTapDescription());
    ASSERT_EQ(gm.BuildPlaybackGraph(&window, Fixture("tv.ts")), S_OK);
    ASSERT_TRUE(tap.Attach(gm.RenderingGraph()));
    EXPECT_TRUE(gm.IsActive());
    EXPECT_TRUE(gm.IsPlayback());
    EXPECT_EQ(gm.AudioPid(), 0x201);
    EXPECT_EQ(gm.VideoPid(), 0x200);
    // 48000 samples are one second of sound at 48 kHz, so the tone below is judged on a full
    // second and not on the first few buffers.
    EXPECT_TRUE(WaitFor([&] { return window.Frames() >= 10 && tap.Samples() >= 48000; }, 15s))
        << window.Frames() << " " << tap.Samples();
    EXPECT_DOUBLE_EQ(tap.Dominant({600, 1000}), 1000);
    EXPECT_TRUE(messages.Texts().empty());
    // Recording is refused in playback.
    EXPECT_EQ(gm.StartRecording(), E_FAIL);
    EXPECT_FALSE(gm.IsRecording());
}

TEST(PlaybackGraph, ARadioFileGivesSoundAndNoPicture) {
    TestWindow window;
    AudioTap tap;  // outlives the graph that feeds it
    CGraphManager gm;
    gm.SetFactoryOverride(CGraphManager::Filter::AudioRender, AudioTapDescription());
    ASSERT_EQ(gm.BuildPlaybackGraph(&window, Fixture("radio.ts")), S_OK);
    ASSERT_TRUE(tap.Attach(gm.RenderingGraph()));
    EXPECT_EQ(gm.AudioPid(), 0x300);
    // Without a video stream the probe reports the audio PID for both, so equal PIDs are how a
    // radio recording shows itself here.
    EXPECT_EQ(gm.VideoPid(), 0x300);
    EXPECT_TRUE(WaitFor([&] { return tap.Samples() >= 48000; }, 15s)) << tap.Samples();
    EXPECT_DOUBLE_EQ(tap.Dominant({400, 600, 800, 1000}), 800);
    EXPECT_EQ(window.Frames(), 0u);
}

TEST(PlaybackGraph, AFileWithoutPidsOnlyLogsTheProbeFailure) {
    TempDir dir;
    std::string shifted = dir.File("shifted.ts");
    {
        std::ifstream in(Fixture("tv.ts"), std::ios::binary);
        std::ofstream out(shifted, std::ios::binary);
        // Every sync byte moves from a multiple of 188 to one past it (0, 188, 376 become 1, 189,
        // 377), and the probe does not search for a new alignment.
        out.put(0);  // no longer packet-aligned
        out << in.rdbuf();
    }
    std::ofstream(dir.File("empty.ts")).close();
    for (const std::string& path : {shifted, dir.File("empty.ts"), dir.File("missing.ts")}) {
        MessageRecorder messages;
        CGraphManager gm;
        // The log grows across the three paths, so only the text added after this length is
        // compared: exactly one line for each failed build.
        std::size_t before = LogText().size();
        EXPECT_EQ(gm.BuildPlaybackGraph(nullptr, path), E_FAIL) << path;
        EXPECT_FALSE(gm.IsActive());
        EXPECT_EQ(gm.RenderingGraph(), nullptr);
        EXPECT_TRUE(messages.Texts().empty());
        EXPECT_EQ(LogText().substr(before), "*** PID scan failed ***\n");
    }
}

// A 3,000,000-packet file (564,000,000 bytes: the test stream, then a sparse tail that is
// never read through): the window is 300, and 50 % is packet 1,500,000.
TEST(PlaybackGraph, SeekToPercentMovesInPacketsOfTheWholeFile) {
    TempDir dir;
    std::string big = dir.File("big.ts");
    std::filesystem::copy_file(Fixture("tv.ts"), big);
    // Growing a file with truncate adds a hole that reads as zeros, so the size counts as
    // 564,000,000 / 188 = 3,000,000 packets while hardly any disk space is used.
    ASSERT_EQ(truncate(big.c_str(), 564000000), 0);
    CGraphManager gm;
    gm.SetFactoryOverride(CGraphManager::Filter::AudioRender, "fakesink");
    ASSERT_EQ(gm.BuildPlaybackGraph(nullptr, big), S_OK);
    EXPECT_EQ(gm.WindowLengthMs(), 300);

    std::int64_t position = -1, available = -1;
    // Paused before the seek, so that the position stays near the target while it is checked
    // instead of running on with playback.
    gm.Pause(true);
    gm.SeekToPercent(50);
    GstElement* source = gst_bin_get_by_name(GST_BIN(gm.RenderingGraph()), "Source");
    ASSERT_NE(source, nullptr);
    // The pad comes with its own reference, so the source's can be dropped at once; the pad's is
    // held until the end of the test.
    GstPad* pad = gst_element_get_static_pad(source, "TS");
    gst_object_unref(source);
    ASSERT_NE(pad, nullptr);
    gint64 packets = -1;
    // The seek may take effect after the call returns, so the position is polled; a query that
    // fails counts as not there yet.
    EXPECT_TRUE(WaitFor(
        [&] {
            return gst_pad_query_position(pad, GST_FORMAT_DEFAULT, &packets) && packets >= 1500000;
        },
        10s));
    EXPECT_GE(packets, 1500000);
    // The source may have read a little past the target by the time it is asked, hence a margin of
    // 20,000 packets instead of an exact match.
    EXPECT_LT(packets, 1500000 + 20000);
    gst_pad_query_position(pad, GST_FORMAT_BYTES, &packets);
    // The same variable now holds bytes: 1,500,000 packets * 188 = 282,000,000.
    EXPECT_GE(packets, 282000000);
    gm.GetPositionPercent(&position, &available);
    // Even at the far end of the margin, 1,520,000 of 3,000,000 packets is 50.7 %, which is still
    // 50 in whole percent.
    EXPECT_EQ(position, 50);
    EXPECT_EQ(available, 100);

    gm.SeekToStart();
    EXPECT_TRUE(WaitFor(
        [&] {
            return gst_pad_query_position(pad, GST_FORMAT_DEFAULT, &packets) && packets < 1500000;
        },
        10s));
    // The wait above only shows that the middle was left; this shows that the start was reached,
    // with the same margin.
    EXPECT_LT(packets, 20000);
    gm.Run();
    gst_object_unref(pad);
}

TEST(PlaybackGraph, SeekToEndEndsTheStreamAndTheEventReachesTheQueue) {
    CGraphManager gm;
    std::atomic<int> notified{0};
    gm.SetEventNotify([&] { ++notified; });
    gm.SetFactoryOverride(CGraphManager::Filter::AudioRender, "fakesink");
    ASSERT_EQ(gm.BuildPlaybackGraph(nullptr, Fixture("tv.ts")), S_OK);
    // One window unit stands for 10,000 packets, rounded down, so 13,000-odd give 1.
    EXPECT_EQ(gm.WindowLengthMs(), 1);  // 13,000-odd packets
    // Until the source has delivered packets: the seek then lands in a running stream.
    GstElement* source = gst_bin_get_by_name(GST_BIN(gm.RenderingGraph()), "Source");
    ASSERT_NE(source, nullptr);
    GstPad* pad = gst_element_get_static_pad(source, "TS");
    gst_object_unref(source);
    ASSERT_NE(pad, nullptr);
    gint64 packets = -1;
    EXPECT_TRUE(WaitFor(
        [&] { return gst_pad_query_position(pad, GST_FORMAT_DEFAULT, &packets) && packets > 0; },
        10s));
    gst_object_unref(pad);
    gm.SeekToEnd();
    // Kept outside the polled lambda, because an event taken from the queue is gone: the end must
    // stay noted if a later poll finds the queue empty.
    bool complete = false;
    EXPECT_TRUE(WaitFor(
        [&] {
            GraphEvent ev;
            while (gm.GetMediaEvent()->GetEvent(&ev, 0))
                if (ev.code == GraphEvent::kComplete) complete = true;
            return complete;
        },
        10s));
    EXPECT_GT(notified.load(), 0);
    // The end leaves the graph standing.
    EXPECT_TRUE(gm.IsActive());
}

TEST(PlaybackGraph, ASmallFileHasAWindowOfZeroAndPositionsStayAtZero) {
    TempDir dir;
    std::string small = dir.File("small.ts");
    {
        std::ifstream in(Fixture("radio.ts"), std::ios::binary);
        std::vector<char> bytes(188 * 5000);
        in.read(bytes.data(), bytes.size());
        // Cut to whole packets by the integer division; at most 5,000 are written, fewer than the
        // 10,000 that make up one window unit.
        std::ofstream(small, std::ios::binary).write(bytes.data(), in.gcount() / 188 * 188);
    }
    CGraphManager gm;
    gm.SetFactoryOverride(CGraphManager::Filter::AudioRender, "fakesink");
    ASSERT_EQ(gm.BuildPlaybackGraph(nullptr, small), S_OK);
    EXPECT_EQ(gm.WindowLengthMs(), 0);
    // Starting at -1 shows that the call really writes both zeros, although a window of 0 leaves
    // nothing to divide by.
    std::int64_t position = -1, available = -1;
    gm.GetPositionPercent(&position, &available);
    EXPECT_EQ(position, 0);
    EXPECT_EQ(available, 0);
}

// Seeking while pictures are shown (the window keeps the last one) raises no GStreamer
// assertion, and pictures keep coming after every seek.
TEST(PlaybackGraph, ASeekSequenceRaisesNoCriticalAndPicturesGoOn) {
    CriticalCounter criticals;
    TestWindow window;
    CGraphManager gm;
    gm.SetFactoryOverride(CGraphManager::Filter::AudioRender, "fakesink");
    ASSERT_EQ(gm.BuildPlaybackGraph(&window, Fixture("tv.ts")), S_OK);
    ASSERT_TRUE(WaitFor([&] { return window.Frames() >= 5; }, 15s));
    // Even rounds seek while the graph runs, odd rounds seek while it is paused and then run it
    // again.
    for (int round = 0; round < 4; ++round) {
        const std::uint64_t before = window.Frames();
        if (round % 2) {
            gm.Pause(true);
            gm.SeekToStart();
            gm.Run();
        } else {
            gm.SeekToStart();
        }
        EXPECT_TRUE(WaitFor([&] { return window.Frames() >= before + 5; }, 15s)) << round;
    }
    // No wait between these two, so the teardown may meet a seek still under way; the count is
    // read only afterwards and so covers the teardown too.
    gm.SeekToEnd();
    gm.TearDown();
    EXPECT_EQ(criticals.Count(), 0) << criticals.First();
}
