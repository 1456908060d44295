// The live graph on the emulated module: picture and the mapped audio track reach the
// renderers, the topology and names, failures and teardown.
#include <gtest/gtest.h>

#include <algorithm>

#include "graph/GraphHelpers.h"
#include "graph/GraphManager.h"
#include "graph/SectionFilter.h"
#include "si/SectionCallback.h"
#include "si/SectionSource.h"
#include "tests/graph/GraphTestSupport.h"
#include "tests/graph/LiveFixture.h"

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
    CGraphManager gm(channel.device.get());
    gm.SetFactoryOverride(CGraphManager::Filter::AudioRender, AudioTapDescription());
    gm.SetPids(0x202, 0x200);  // the second audio track (600 Hz)
    ASSERT_EQ(gm.BuildLiveGraph(&window), S_OK);
    AudioTap tap;
    ASSERT_TRUE(tap.Attach(gm.RenderingGraph()));
    EXPECT_TRUE(gm.IsActive());
    EXPECT_EQ(gm.Mode(), CGraphManager::kModeLive);

    EXPECT_TRUE(WaitFor([&] { return window.Frames() >= 10 && tap.Samples() >= 48000; }, 15s))
        << "frames " << window.Frames() << " samples " << tap.Samples();
    EXPECT_DOUBLE_EQ(tap.Dominant({600, 1000}), 600);
    EXPECT_GT(tap.Power(600), 10 * tap.Power(1000));

    VideoFrame frame = window.Last();
    ASSERT_TRUE(frame.IsValid());
    EXPECT_EQ(frame.width, 720);
    EXPECT_EQ(frame.height, 576);
    EXPECT_EQ(frame.parNumerator * 45, frame.parDenominator * 64) << frame.parNumerator << ":" << frame.parDenominator;
    EXPECT_EQ(frame.DisplayWidth(), 1024);

    std::vector<std::string> names = ElementNames(gm.RenderingGraph());
    for (const char* n : {"Source", "Demux", "VideoDecoder", "AudioDecoder", "AudioRender", "VideoRender", "SectionFilter"})
        EXPECT_TRUE(Has(names, n)) << n;
    GstElement* demux = gst_bin_get_by_name(GST_BIN(gm.RenderingGraph()), "Demux");
    ASSERT_NE(demux, nullptr);
    EXPECT_EQ(graph::DescribeDemuxPins(demux), "Audio=0x0202 linked;Video=0x0200 linked;Data=none linked");
    gst_object_unref(demux);
    EXPECT_TRUE(messages.Texts().empty());
    EXPECT_NE(LogText().find("VPID(0x0200) APID(0x0202)\n"), std::string::npos);

    gm.TearDown();
    EXPECT_FALSE(gm.IsActive());
    EXPECT_EQ(gm.RenderingGraph(), nullptr);
    EXPECT_FALSE(channel.module->Streaming());
}
