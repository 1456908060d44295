// The graph building helpers: free-space measure, temporary files, the default recording
// folder, the recording folder set-up, connection rules and their log lines.
#include <gtest/gtest.h>
#include <gst/gst.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "graph/GraphHelpers.h"
#include "graph/GraphManager.h"
#include "tests/common/FifoWatchdog.h"
#include "tests/graph/GraphTestSupport.h"

using namespace graphtest;

TEST(GraphHelpers, FreeSpaceMeasure) {
    EXPECT_EQ(graph::GetFreeSpace("/nonexistent/folder"), -1);
    EXPECT_EQ(graph::GetFreeSpace(""), -1);
    EXPECT_EQ(graph::FreeSpaceMeasure(1048575), 0);
    EXPECT_EQ(graph::FreeSpaceMeasure(3ull << 30), 3072000);
    TempDir dir;
    std::int64_t measure = graph::GetFreeSpace(dir.Path());
    EXPECT_GT(measure, 0);
    EXPECT_EQ(measure % 1000, 0);
}

TEST(GraphHelpers, DeleteTempFilesDeletesOnlyTmpFiles) {
    TempDir dir;
    graph::DeleteTempFiles(dir.File("missing"));  // nothing happens
    std::ofstream(dir.File("a.tmp")) << "1";
    std::ofstream(dir.File("B.TMP")) << "1";
    std::ofstream(dir.File("c.tmpx")) << "1";
    std::ofstream(dir.File("d.ts")) << "1";
    std::filesystem::create_directory(dir.File("e.tmp"));  // a folder, not a file
    graph::DeleteTempFiles(dir.Path());
    EXPECT_TRUE(std::filesystem::is_directory(dir.File("e.tmp")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("a.tmp")));
    EXPECT_FALSE(std::filesystem::exists(dir.File("B.TMP")));
    EXPECT_TRUE(std::filesystem::exists(dir.File("c.tmpx")));
    EXPECT_TRUE(std::filesystem::exists(dir.File("d.ts")));
}

TEST(GraphHelpers, TheDefaultRecordingFolderIsTheUsersVideosFolder) {
    TempDir dir;
    const std::string home = std::getenv("HOME");
    std::int64_t space = 0;
    unsetenv("XDG_VIDEOS_DIR");
    setenv("XDG_CONFIG_HOME", dir.Path().c_str(), 1);
    EXPECT_EQ(graph::ChooseVideoDrive(&space), home + "/Videos");
    EXPECT_EQ(space, -1);  // not there yet
    std::ofstream(dir.File("user-dirs.dirs")) << "# comment\nXDG_VIDEOS_DIR=\"$HOME/Filme\"\n";
    EXPECT_EQ(graph::ChooseVideoDrive(&space), home + "/Filme");
    setenv("XDG_VIDEOS_DIR", dir.Path().c_str(), 1);
    EXPECT_EQ(graph::ChooseVideoDrive(&space), dir.Path());
    EXPECT_GT(space, 0);
    unsetenv("XDG_VIDEOS_DIR");
    // A named pipe as the file is not waited for: it reads as no file.
    std::filesystem::remove(dir.File("user-dirs.dirs"));
    ASSERT_TRUE(vorn_test::MakeFifo(dir.File("user-dirs.dirs")));
    std::string chosen;
    EXPECT_TRUE(vorn_test::EndsWithoutWaiting(dir.File("user-dirs.dirs"),
                                              [&] { chosen = graph::ChooseVideoDrive(&space); }));
    EXPECT_EQ(chosen, home + "/Videos");

    // PrepareStreamBuffer without a setting creates the default folder (one level).
    std::filesystem::remove(dir.File("user-dirs.dirs"));
    CGraphManager gm;
    EXPECT_TRUE(gm.PrepareStreamBuffer());
    EXPECT_EQ(gm.RecordingFolder(), home + "/Videos");
    EXPECT_TRUE(std::filesystem::is_directory(home + "/Videos"));
    EXPECT_GT(gm.RecordingFreeSpace(), 0);
    // A setting wins; a folder that cannot be made leaves the measure at -1.
    gm.SetSettingsReader([](const char*, const char*, const std::string&) {
        return std::string("/nonexistent/a/b");
    });
    gm.PrepareStreamBuffer();
    EXPECT_EQ(gm.RecordingFolder(), "/nonexistent/a/b");
    EXPECT_EQ(gm.RecordingFreeSpace(), -1);
}

namespace {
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

    std::size_t before = LogText().size();
    EXPECT_EQ(graph::ConnectFilters(bin, sink1, sink2), E_FAIL);
    EXPECT_EQ(LogText().substr(before), "ConnectPins() - No output pin found on filter\r\n");

    // Raw audio cannot go into a video converter, not even through audio converters.
    before = LogText().size();
    EXPECT_EQ(graph::ConnectFilters(bin, src, video), E_FAIL);
    EXPECT_EQ(LogText().substr(before, 60),
              "ConnectPins() - Could not connect pins together. Error was: ");

    EXPECT_EQ(graph::ConnectFilters(bin, src, sink1), S_OK);
    before = LogText().size();
    EXPECT_EQ(graph::ConnectFilters(bin, src, sink2), E_FAIL);  // its only pad is taken now
    EXPECT_EQ(LogText().substr(before), "ConnectPins() - No output pin found on filter\r\n");
    before = LogText().size();
    GstElement* src2 = Make(bin, "audiotestsrc", "src2");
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
    ASSERT_TRUE(graph::AddDemuxPin(demux, graph::PinKind::Audio, "Audio", 0x101));
    ASSERT_TRUE(graph::AddDemuxPin(demux, graph::PinKind::Video, "Video", 0x100));
    EXPECT_EQ(graph::ConnectFilters(bin, demux, noInput), E_FAIL);
    EXPECT_EQ(graph::DescribeDemuxPins(demux), "Audio=0x0101 free;Video=0x0100 free");
    EXPECT_EQ(graph::ConnectFilters(bin, demux, audioDecoder), S_OK);
    EXPECT_EQ(graph::ConnectFilters(bin, demux, videoDecoder), S_OK);
    EXPECT_EQ(graph::DescribeDemuxPins(demux), "Audio=0x0101 connected;Video=0x0100 connected");
    EXPECT_EQ(graph::ConnectFilters(bin, demux, videoDecoder), E_FAIL);
    gst_object_unref(bin);
}

TEST(GraphHelpers, AddFilterByClsidNamesTheElementAndReportsAbsentFactories) {
    GstElement* bin = gst_pipeline_new(nullptr);
    GstElement* e = nullptr;
    EXPECT_EQ(graph::AddFilterByClsid(bin, "vorn-no-such-element", "X", &e), REGDB_E_CLASSNOTREG);
    EXPECT_EQ(e, nullptr);
    EXPECT_EQ(graph::AddFilterByClsid(bin, "fakesink", "AudioRender", &e), S_OK);
    ASSERT_NE(e, nullptr);
    EXPECT_STREQ(GST_OBJECT_NAME(e), "AudioRender");
    GstElement* twin = nullptr;
    EXPECT_EQ(graph::AddFilterByClsid(bin, "fakesink", "AudioRender", &twin),
              E_FAIL);         // name taken
    EXPECT_NE(twin, nullptr);  // the caller still holds it
    gst_object_unref(twin);
    gst_object_unref(e);
    GstElement* described = nullptr;
    EXPECT_EQ(graph::AddFilterByClsid(bin, "audioconvert ! fakesink", "AudioRender2", &described),
              S_OK);
    EXPECT_TRUE(GST_IS_BIN(described));
    gst_object_unref(described);
    gst_object_unref(bin);
}
