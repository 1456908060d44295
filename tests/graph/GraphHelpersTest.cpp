// The graph building helpers: connection rules and their log lines, and element creation.
#include <gtest/gtest.h>
#include <gst/gst.h>

#include "graph/GraphHelpers.h"
#include "tests/graph/GraphTestSupport.h"

using namespace graphtest;

namespace {
// The bin takes over the new element's floating reference, so the returned pointer is borrowed and
// is valid only as long as the bin. The tests therefore release just the bin.
GstElement* Make(GstElement* bin, const char* factory, const char* name) {
    GstElement* e = gst_element_factory_make(factory, name);
    gst_bin_add(GST_BIN(bin), e);
    return e;
}
}  // namespace

TEST(GraphHelpers, ConnectFiltersTakesTheFirstFreePadsAndLogsWhyItFails) {
    GstElement* bin = gst_pipeline_new(nullptr);
    GstElement* src = Make(bin, "audiotestsrc", "src");
    GstElement* sink1 = Make(bin, "fakesink", "sink1");
    GstElement* sink2 = Make(bin, "fakesink", "sink2");
    GstElement* video = Make(bin, "videoconvert", "video");

    // The log only grows during the test, so remembering its length before a call lets substr pick
    // out what that call added.
    std::size_t before = LogText().size();
    // A fakesink has no source pad, so the search for an output fails before the target's input
    // matters.
    EXPECT_EQ(graph::ConnectFilters(bin, sink1, sink2), E_FAIL);
    EXPECT_EQ(LogText().substr(before), "ConnectPins() - No output pin found on filter\r\n");

    // Raw audio cannot go into a video converter, not even through audio converters.
    before = LogText().size();
    EXPECT_EQ(graph::ConnectFilters(bin, src, video), E_FAIL);
    // The fixed part of the message is exactly 60 characters long; the error text after it is left
    // open.
    EXPECT_EQ(LogText().substr(before, 60),
              "ConnectPins() - Could not connect pins together. Error was: ");

    // Succeeds on the same pad that was just refused, which shows that the failed attempt left it
    // free.
    EXPECT_EQ(graph::ConnectFilters(bin, src, sink1), S_OK);
    before = LogText().size();
    EXPECT_EQ(graph::ConnectFilters(bin, src, sink2), E_FAIL);  // its only pad is taken now
    EXPECT_EQ(LogText().substr(before), "ConnectPins() - No output pin found on filter\r\n");
    before = LogText().size();
    GstElement* src2 = Make(bin, "audiotestsrc", "src2");
    // Here src2 has a free output, but sink1's single input is already held by src, so the other
    // message is logged.
    EXPECT_EQ(graph::ConnectFilters(bin, src2, sink1), E_FAIL);
    EXPECT_EQ(LogText().substr(before), "ConnectPins() - No input pin found on filter\r\n");
    gst_object_unref(bin);
}

// A demultiplexer pin whose connection failed stays free and is the next one taken.
TEST(GraphHelpers, AFailedDemuxConnectionLeavesThatPinFirstInLine) {
    GstElement* bin = gst_pipeline_new(nullptr);
    GstElement* demux = Make(bin, "tsdemux", "Demux");
    GstElement* noInput = Make(bin, "audiotestsrc", "noinput");
    GstElement* audioDecoder = Make(bin, "avdec_mp2float", "AudioDecoder");
    GstElement* videoDecoder = Make(bin, "avdec_mpeg2video", "VideoDecoder");
    // Audio is added before Video, which puts it first in line for the connections below.
    ASSERT_TRUE(graph::AddDemuxPin(demux, graph::PinKind::Audio, "Audio", 0x101));
    ASSERT_TRUE(graph::AddDemuxPin(demux, graph::PinKind::Video, "Video", 0x100));
    // An audiotestsrc has no sink pad, so this attempt must fail whichever pin is offered.
    EXPECT_EQ(graph::ConnectFilters(bin, demux, noInput), E_FAIL);
    EXPECT_EQ(graph::DescribeDemuxPins(demux), "Audio=0x0101 free;Video=0x0100 free");
    // Had the failure used up the Audio pin, the Video pin would be offered to the audio decoder
    // here and the connection would fail.
    EXPECT_EQ(graph::ConnectFilters(bin, demux, audioDecoder), S_OK);
    EXPECT_EQ(graph::ConnectFilters(bin, demux, videoDecoder), S_OK);
    EXPECT_EQ(graph::DescribeDemuxPins(demux), "Audio=0x0101 connected;Video=0x0100 connected");
    // Both pins are connected by now, so there is none left to offer.
    EXPECT_EQ(graph::ConnectFilters(bin, demux, videoDecoder), E_FAIL);
    gst_object_unref(bin);
}

TEST(GraphHelpers, AddFilterByClsidNamesTheElementAndReportsAbsentFactories) {
    GstElement* bin = gst_pipeline_new(nullptr);
    GstElement* e = nullptr;
    // An unknown factory must leave the output pointer null, so there is nothing to release.
    EXPECT_EQ(graph::AddFilterByClsid(bin, "vorn-no-such-element", "X", &e), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(graph::AddFilterByClsid(bin, "fakesink", "AudioRender", &e), S_OK);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(GST_OBJECT_NAME(e), "AudioRender");
    GstElement* twin = nullptr;
    // Element names are unique within a bin, so the second AudioRender cannot be added, though it
    // has already been created.
    EXPECT_EQ(graph::AddFilterByClsid(bin, "fakesink", "AudioRender", &twin),
              E_FAIL);         // name taken
    EXPECT_NE(twin, nullptr);  // the caller still holds it
    // The caller owns a reference to each element it gets back, besides the one the bin holds, and
    // must release it even after the failed add.
    gst_object_unref(twin);
    gst_object_unref(e);
    GstElement* described = nullptr;
    // A pipeline description is accepted in place of a factory name; its elements come back
    // wrapped in one bin.
    EXPECT_EQ(graph::AddFilterByClsid(bin, "audioconvert ! fakesink", "AudioRender2", &described),
              S_OK);
    EXPECT_TRUE(GST_IS_BIN(described));
    gst_object_unref(described);
    gst_object_unref(bin);
}
