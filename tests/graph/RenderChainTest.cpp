// The shared graph pieces: their reports name the graph they work on and the elements from the
// role table, and the demultiplexer and section pieces work in a capture graph that is not the
// rendering one.
#include <gtest/gtest.h>

#include <gst/gst.h>

#include <future>

#include "graph/GraphManager.h"
#include "graph/RenderChain.h"
#include "graph/SectionFilter.h"
#include "tests/graph/GraphTestSupport.h"

using namespace graphtest;
using namespace std::chrono_literals;

// The same missing element is asked for twice, once through the manager's live build and once
// through a bare CGraphBuild in the Sink role. The two expected texts differ only in the graph's
// name, m_pGraphBuilderSource against m_pGraphBuilderSink.
TEST(RenderChain, AMissingDemultiplexerIsReportedWithItsGraphsName) {
    MessageRecorder messages;
    CGraphManager gm;
    gm.SetFactoryOverride(CGraphManager::Filter::Demux, "vorn-no-such-element");
    EXPECT_EQ(gm.BuildLiveGraph(nullptr), REGDB_E_CLASSNOTREG);
    GstElement* capture = gst_pipeline_new("capture");
    graph::CGraphElements elements;
    graph::CGraphBuild build(capture, graph::GraphRole::Sink, elements);
    EXPECT_EQ(build.Add(graph::Role::Demux, "vorn-no-such-element"), REGDB_E_CLASSNOTREG);
    // A failed Add leaves the role's slot null, so there is no element to release before the
    // pipeline goes.
    EXPECT_EQ(elements[graph::Role::Demux], nullptr);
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
    using graph::Role;
    GstElement* g = gst_pipeline_new("capture");
    // A new pipeline carries a floating reference. Sinking it makes the test an owner, which the
    // last gst_object_unref balances.
    gst_object_ref_sink(g);
    graph::CGraphElements elements;
    graph::CGraphBuild build(g, graph::GraphRole::Sink, elements);
    // The file source has no role here, so the table does not hold it. The test keeps this pointer
    // and gives its reference back itself.
    GstElement* file = nullptr;
    ASSERT_EQ(graph::AddFilterByClsid(g, "filesrc", "File", &file), S_OK);
    g_object_set(file, "location", Fixture("tv.ts").c_str(), nullptr);
    // filesrc puts out bytes without a type. The capsfilter in the Source role declares them a
    // transport stream of 188-byte packets, the format the demultiplexer takes.
    ASSERT_EQ(build.Add(Role::Source, "capsfilter"), S_OK);
    GstElement* source = elements[Role::Source];
    GstCaps* caps = gst_caps_from_string("video/mpegts,systemstream=true,packetsize=188");
    g_object_set(source, "caps", caps, nullptr);
    // The property holds its own reference to the caps, so the one from gst_caps_from_string is
    // dropped here.
    gst_caps_unref(caps);
    ASSERT_EQ(graph::ConnectFilters(g, file, source), S_OK);
    ASSERT_EQ(build.Add(Role::Demux, "tsdemux"), S_OK);
    ASSERT_EQ(build.Add(Role::BufferSection, "appsink"), S_OK);
    std::shared_ptr<CSectionFilter> sections =
        graph::AttachSectionFilter(elements[Role::BufferSection]);
    ASSERT_EQ(build.Add(Role::BufferSink, "fakesink"), S_OK);
    // Real time and no preroll, as a broadcast comes in from the live source.
    g_object_set(elements[Role::BufferSink], "sync", TRUE, "async", FALSE, nullptr);
    ASSERT_EQ(build.Connect(Role::Source, Role::Demux), S_OK);
    // tsdemux makes its output pads only once it has parsed the stream, so the outputs are mapped
    // by kind and PID instead of being connected like the source above.
    build.MapOutput(graph::PinKind::Audio, 0x201, Role::BufferSink);
    build.MapOutput(graph::PinKind::Data, -1, Role::BufferSection);
    // The test has not started the graph yet, so the mappings must already show in the
    // description. PID 0x201 prints with four digits, and -1 prints as none.
    EXPECT_EQ(graph::DescribeDemuxPins(elements[Role::Demux]),
              "Audio=0x0201 connected;Data=none linked");
    EXPECT_TRUE(messages.Texts().empty());

    // Declared before the future: if an assertion below leaves the test early, the future's
    // destructor waits for the reader thread while this vector still exists.
    std::vector<std::vector<std::uint8_t>> pmt;
    // ReadSections blocks until it has an answer or gives up, so it runs on its own thread while
    // this one starts the graph.
    auto answer = std::async(std::launch::async, [&] {
        return sections->ReadSections(0x100, 0x02, std::nullopt, 10000, true, pmt);
    });
    // The graph starts only once the request is pending, so a PMT at the head of the file cannot
    // pass before anyone asks for it.
    ASSERT_TRUE(WaitFor([&] { return sections->PendingRequests() == 1; }, 5s));
    gst_element_set_state(g, GST_STATE_PLAYING);
    // get() waits for the reader thread to finish, so pmt is no longer being written when it is
    // checked below.
    EXPECT_EQ(answer.get(), S_OK);
    ASSERT_EQ(pmt.size(), 1u);
    // The shift binds tighter than the or: bytes 0x00 and 0x10 give 0 << 8 | 16, which is 16.
    EXPECT_EQ(pmt[0][3] << 8 | pmt[0][4], 16);  // program_number of tv.ts
    // GStreamer requires the NULL state before an element's last reference goes. This also ends
    // the streaming threads before the references below are dropped.
    gst_element_set_state(g, GST_STATE_NULL);
    gst_object_unref(file);
    elements.ReleaseAll();
    gst_object_unref(g);
}

// Each role's element is reported by its row of the role table, in the graph the build names.
TEST(RenderChain, EveryRoleIsReportedAsItsTableSays) {
    using graph::Role;
    // The graph column decides the first argument of each AddFilter text: Rendering gives
    // m_pGraphBuilderSource and Sink gives m_pGraphBuilderSink. The last three rows expect a
    // message for the user, which names no graph and has no closing newline.
    const struct {
        Role role;
        graph::GraphRole graph;
        const char* text;
    } cases[] = {
        {Role::Demux, graph::GraphRole::Rendering,
         "FAILED(hr=0x80040154) in AddFilter(m_pGraphBuilderSource, &m_pMpgDemux, "
         "CLSID_MPEG2Demultiplexer, L\"Demux\")\n"},
        {Role::AudioRender, graph::GraphRole::Rendering,
         "FAILED(hr=0x80040154) in AddFilter(m_pGraphBuilderSource, &m_pAudioRender, "
         "CLSID_AudioRender, L\"AudioRender\")\n"},
        {Role::VideoRender, graph::GraphRole::Rendering,
         "FAILED(hr=0x80040154) in AddFilter(m_pGraphBuilderSource, &m_pVideoRender, "
         "CLSID_VideoRenderer, L\"VideoRender\")\n"},
        {Role::LiveSection, graph::GraphRole::Rendering,
         "FAILED(hr=0x80040154) in AddFilter(m_pGraphBuilderSource, &m_pSectionFilter, "
         "CLSID_MPEG2DATA, L\"SectionFilter\")\n"},
        {Role::BufferSection, graph::GraphRole::Sink,
         "FAILED(hr=0x80040154) in AddFilter(m_pGraphBuilderSink, &m_pSectionFilter, "
         "CLSID_MPEG2DATA, L\"Section\")\n"},
        {Role::BufferSink, graph::GraphRole::Sink,
         "FAILED(hr=0x80040154) in AddFilter(m_pGraphBuilderSink, &m_pSink, "
         "CLSID_StreamBufferSink, L\"Sink\")\n"},
        {Role::Analyzer, graph::GraphRole::Sink,
         "FAILED(hr=0x80040154) in AddFilter(m_pGraphBuilderSink, &m_pVideoStreamAnalyzer, "
         "CLSID_Mpeg2VideoStreamAnalyzer, L\"Analyzer\")\n"},
        {Role::BufferSource, graph::GraphRole::Rendering,
         "FAILED(hr=0x80040154) in AddFilter(m_pGraphBuilderSource, &m_pSource, "
         "CLSID_StreamBufferSource, L\"Source\")\n"},
        {Role::Source, graph::GraphRole::Sink,
         "Unable to play live stream!\nYour installation may be corrupt."},
        {Role::VideoDecoder, graph::GraphRole::Rendering,
         "Unable to play video!\nReinstall the MPEG-2 decoder package."},
        {Role::AudioDecoder, graph::GraphRole::Rendering,
         "Unable to play audio!\nReinstall the MPEG-2 decoder package."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        // A new recorder for each case keeps earlier texts out, so the comparison below also
        // proves that exactly one message was shown.
        MessageRecorder messages;
        GstElement* g = gst_pipeline_new(nullptr);
        graph::CGraphElements elements;
        graph::CGraphBuild build(g, c.graph, elements);
        EXPECT_EQ(build.Add(c.role, "vorn-no-such-element"), REGDB_E_CLASSNOTREG);
        EXPECT_EQ(messages.Texts(), std::vector<std::string>{c.text});
        gst_object_unref(g);
    }

    // A connection names both elements as the table does; an element of the role gets the
    // role's name.
    MessageRecorder messages;
    GstElement* g = gst_pipeline_new(nullptr);
    graph::CGraphElements elements;
    graph::CGraphBuild build(g, graph::GraphRole::Sink, elements);
    // fakesink stands in for the analyzer because only the role's slot and name matter here, not
    // what the element does.
    ASSERT_EQ(build.Add(Role::Analyzer, "fakesink"), S_OK);
    EXPECT_STREQ(GST_OBJECT_NAME(elements[Role::Analyzer]), "Analyzer");
    // Both slots are empty here, while in the next call only the second is. Either way Connect
    // returns E_FAIL, the 0x80004005 in the texts, and still names both sides.
    EXPECT_EQ(build.Connect(Role::Source, Role::Demux), E_FAIL);
    EXPECT_EQ(build.Connect(Role::Analyzer, Role::BufferSink), E_FAIL);
    EXPECT_EQ(messages.Texts(),
              (std::vector<std::string>{
                  "FAILED(hr=0x80004005) in Connect(m_pGraphBuilderSink, m_pMpgSource, "
                  "m_pMpgDemux)\n",
                  "FAILED(hr=0x80004005) in Connect(m_pGraphBuilderSink, m_pVideoStreamAnalyzer, "
                  "m_pSink)\n"}));
    // ReleaseAll also clears the slots, so the table keeps no pointer to an element that goes with
    // the pipeline.
    elements.ReleaseAll();
    EXPECT_EQ(elements[Role::Analyzer], nullptr);
    gst_object_unref(g);
}
