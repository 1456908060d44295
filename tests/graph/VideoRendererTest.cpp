// The video renderer on its own: pictures fitted to the window (scaled down in the pipeline,
// left at their size and pixel aspect ratio where the window shows them larger), and the first
// picture shown as soon as it reaches the sink, once only.
#include <gtest/gtest.h>

#include <gst/gst.h>

#include "graph/GraphHelpers.h"
#include "graph/VideoRenderer.h"
#include "tests/graph/GraphTestSupport.h"

using namespace graphtest;
using namespace std::chrono_literals;

TEST(VideoRenderer, FitPictureKeepsTheShapeInsideTheClientArea) {
    struct Case {
        int cw, ch, dw, h, w, hh;
    } cases[] = {
        {640, 360, 1024, 576, 640, 360},     // exactly the shape
        {640, 480, 1024, 576, 640, 360},     // 16:9 in 4:3: bars above and below
        {1280, 1024, 1024, 576, 1280, 720},  // larger than the picture
        {300, 600, 1024, 576, 300, 169},     // rounded to the nearest row
        {100, 100, 768, 576, 100, 75},       // 4:3
        {200, 100, 768, 576, 133, 100},      // bars left and right
        {1, 1, 1024, 576, 1, 1},             // never below one pixel
        {0, 480, 1024, 576, 0, 0},           // no client area
        {640, 480, 0, 576, 0, 0},            // no picture
    };
    for (const Case& c : cases) {
        int w = -1, h = -1;
        CVideoRenderer::FitPicture(c.cw, c.ch, c.dw, c.h, &w, &h);
        EXPECT_EQ(w, c.w) << c.cw << "x" << c.ch << " <- " << c.dw << "x" << c.h;
        EXPECT_EQ(h, c.hh) << c.cw << "x" << c.ch << " <- " << c.dw << "x" << c.h;
    }
}

namespace {
// videotestsrc -> "VideoRender": 720x576 pictures of 16:9 (pixel aspect ratio 64:45), 25 a
// second, `count` of them.
struct RendererRig {
    explicit RendererRig(int count) {
        pipeline = gst_pipeline_new("rig");
        gst_object_ref_sink(pipeline);
        GstElement* src = nullptr;
        EXPECT_EQ(graph::AddFilterByClsid(
                      pipeline,
                      "videotestsrc pattern=ball num-buffers=" + std::to_string(count) +
                          " ! capsfilter caps=\"video/x-raw,format=I420,width=720,height=576,"
                          "pixel-aspect-ratio=64/45,framerate=25/1\"",
                      "Test", &src),
                  S_OK);
        EXPECT_EQ(graph::AddFilterByClsid(pipeline, CVideoRenderer::ElementDescription(),
                                          "VideoRender", &render),
                  S_OK);
        EXPECT_TRUE(gst_element_link(src, render));
        gst_object_unref(src);
        renderer.Attach(render);
        renderer.SetWindow(&window);
    }
    ~RendererRig() {
        gst_element_set_state(pipeline, GST_STATE_NULL);
        renderer.SetWindow(nullptr);
        renderer.Detach();
        gst_object_unref(render);
        gst_object_unref(pipeline);
    }
    bool Ended() {
        GstBus* bus = gst_element_get_bus(pipeline);
        GstMessage* m = gst_bus_timed_pop_filtered(
            bus, 15 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        const bool eos = m && GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS;
        if (m) gst_message_unref(m);
        gst_object_unref(bus);
        return eos;
    }
    GstElement* pipeline = nullptr;
    GstElement* render = nullptr;
    TestWindow window;  // reports a client area of 640x360
    CVideoRenderer renderer;
};
}  // namespace

// Paused, the first picture is already shown (a live graph's first picture does not wait for
// its latency); playing on, every picture comes once: ten in, ten shown.
TEST(VideoRenderer, TheFirstPictureIsShownAtOnceAndNotAgain) {
    RendererRig rig(10);
    rig.renderer.SetTargetSize(640, 480);
    gst_element_set_state(rig.pipeline, GST_STATE_PAUSED);
    ASSERT_TRUE(WaitFor([&] { return rig.window.Frames() >= 1; }, 15s));
    EXPECT_EQ(rig.window.Frames(), 1u);
    const VideoFrame first = rig.window.Last();
    EXPECT_EQ(first.width, 640);
    EXPECT_EQ(first.height, 360);
    EXPECT_EQ(first.parNumerator, first.parDenominator);

    gst_element_set_state(rig.pipeline, GST_STATE_PLAYING);
    ASSERT_TRUE(rig.Ended());
    EXPECT_EQ(rig.window.Frames(), 10u);
    EXPECT_EQ(rig.renderer.FramesPresented(), 10u);
    EXPECT_EQ(rig.renderer.FramesDropped(), 0u);
}

// A window smaller than the picture gets it scaled to its size with square pixels; one that
// shows it larger gets the picture as it comes, with its pixel aspect ratio, and scales it up
// itself. A new size applies to the pictures that follow.
TEST(VideoRenderer, PicturesFollowTheWindowSize) {
    RendererRig rig(2000);
    gst_element_set_state(rig.pipeline, GST_STATE_PLAYING);
    auto waitForWidth = [&](int width) {
        return WaitFor([&] { return rig.window.Last().width == width; }, 15s);
    };
    ASSERT_TRUE(waitForWidth(720)) << "no size known yet: the picture as it comes";

    rig.renderer.SetTargetSize(320, 240);
    ASSERT_TRUE(waitForWidth(320)) << rig.window.Last().width;
    VideoFrame small = rig.window.Last();
    EXPECT_EQ(small.height, 180);
    EXPECT_EQ(small.DisplayWidth(), 320);

    rig.renderer.SetTargetSize(1920, 1080);
    ASSERT_TRUE(waitForWidth(720)) << rig.window.Last().width;
    VideoFrame large = rig.window.Last();
    EXPECT_EQ(large.height, 576);
    EXPECT_EQ(large.DisplayWidth(), 1024);

    rig.renderer.SetTargetSize(0, 0);  // none known: as it comes
    rig.renderer.SetTargetSize(100, 100);
    ASSERT_TRUE(waitForWidth(100)) << rig.window.Last().width;
    EXPECT_EQ(rig.window.Last().height, 56);
}
