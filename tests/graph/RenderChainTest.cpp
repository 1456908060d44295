// The shared graph pieces: their reports name the graph they work on, and the demultiplexer
// and section pieces work in a capture graph that is not the rendering one.
#include <gtest/gtest.h>

#include <gst/gst.h>

#include <future>

#include "graph/GraphManager.h"
#include "graph/RenderChain.h"
#include "graph/SectionFilter.h"
#include "tests/graph/GraphTestSupport.h"

using namespace graphtest;
using namespace std::chrono_literals;

TEST(RenderChain, AMissingDemultiplexerIsReportedWithItsGraphsName) {
    MessageRecorder messages;
    CGraphManager gm;
    gm.SetFactoryOverride(CGraphManager::Filter::Demux, "vorn-no-such-element");
    EXPECT_EQ(gm.BuildLiveGraph(nullptr), REGDB_E_CLASSNOTREG);
    GstElement* capture = gst_pipeline_new("capture");
    GstElement* demux = nullptr;
    EXPECT_EQ(graph::AddDemux(capture, "m_pGraphBuilderSink", "vorn-no-such-element", -1, &demux),
              REGDB_E_CLASSNOTREG);
    gst_object_unref(capture);
    EXPECT_EQ(messages.Texts(),
              (std::vector<std::string>{
                  "FAILED(hr=0x80040154) in AddFilter(m_pGraphBuilderSource, &m_pMpgDemux, "
                  "CLSID_MPEG2Demultiplexer, L\"Demux\")\n",
                  "FAILED(hr=0x80040154) in AddFilter(m_pGraphBuilderSink, &m_pMpgDemux, "
                  "CLSID_MPEG2Demultiplexer, L\"Demux\")\n"}));
}

// A capture graph of its own: source -> demux, "Data" into the section element "Section",
// "Audio" into a plain sink. Its section source answers a PMT request from the stream.
TEST(RenderChain, DemuxAndSectionPiecesWorkInACaptureGraph) {
    MessageRecorder messages;
    const char* name = "m_pGraphBuilderSink";
    GstElement* g = gst_pipeline_new("capture");
    gst_object_ref_sink(g);
    GstElement *file = nullptr, *source = nullptr, *demux = nullptr, *section = nullptr,
               *sink = nullptr;
    ASSERT_EQ(graph::AddFilterByClsid(g, "filesrc", "File", &file), S_OK);
    g_object_set(file, "location", Fixture("tv.ts").c_str(), nullptr);
    ASSERT_EQ(graph::AddFilterByClsid(g, "capsfilter", "Source", &source), S_OK);
    GstCaps* caps = gst_caps_from_string("video/mpegts,systemstream=true,packetsize=188");
    g_object_set(source, "caps", caps, nullptr);
    gst_caps_unref(caps);
    ASSERT_EQ(graph::ConnectFilters(g, file, source), S_OK);
    ASSERT_EQ(graph::AddDemux(g, name, "tsdemux", -1, &demux), S_OK);
    std::shared_ptr<CSectionFilter> sections;
    ASSERT_EQ(graph::AddSectionElement(g, name, "Section", &section, &sections), S_OK);
    ASSERT_EQ(graph::AddFilterByClsid(g, "fakesink", "Sink", &sink), S_OK);
    // Real time and no preroll, as a broadcast comes in from the live source.
    g_object_set(sink, "sync", TRUE, "async", FALSE, nullptr);
    ASSERT_EQ(graph::Connect(g, name, source, "m_pMpgSource", demux, "m_pMpgDemux"), S_OK);
    graph::ConnectDemuxOutput(g, name, demux, graph::PinKind::Audio, "Audio", 0x201, sink,
                              "m_pSink");
    graph::ConnectDemuxOutput(g, name, demux, graph::PinKind::Data, "Data", -1, section,
                              "m_pSectionFilter");
    EXPECT_EQ(graph::DescribeDemuxPins(demux), "Audio=0x0201 connected;Data=none linked");
    EXPECT_TRUE(messages.Texts().empty());

    std::vector<std::vector<std::uint8_t>> pmt;
    auto answer = std::async(std::launch::async, [&] {
        return sections->ReadSections(0x100, 0x02, std::nullopt, 10000, true, pmt);
    });
    ASSERT_TRUE(WaitFor([&] { return sections->PendingRequests() == 1; }, 5s));
    gst_element_set_state(g, GST_STATE_PLAYING);
    EXPECT_EQ(answer.get(), S_OK);
    ASSERT_EQ(pmt.size(), 1u);
    EXPECT_EQ(pmt[0][3] << 8 | pmt[0][4], 16);  // program_number of tv.ts
    gst_element_set_state(g, GST_STATE_NULL);
    for (GstElement* e : {file, source, demux, section, sink}) gst_object_unref(e);
    gst_object_unref(g);
}
