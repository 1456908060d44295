// The `vornmpeg2` element as the viewer uses it: loaded from vornts.so, driven through
// ITsSourceControl, in small pipelines ending in an appsink or fakesink.
#include <gtest/gtest.h>

#include <gst/base/gstbasesrc.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <thread>

#include "device/DeviceIo.h"
#include "emu/EmulatedModule.h"
#include "tests/filter/FilterTestEnv.h"
#include "base/TsPacket.h"

using namespace filtertest;

namespace {

// EXPECT is used because a helper that returns a pointer cannot use ASSERT, which returns from a
// void function. The caller still receives the null and has to test it; otherwise it owns the
// buffer and must unref it.
GstBuffer* PullOrFail(Pipeline& p) {
    GstBuffer* buffer = p.Pull();
    EXPECT_NE(buffer, nullptr);
    return buffer;
}

// ---------------------------------------------------------------------------------------------
// Registration

TEST(filter_Element, FactoryTemplatePadAndPages) {
    GstElementFactory* factory = gst_element_factory_find(kTsSourceFactoryName);
    ASSERT_NE(factory, nullptr);
    // Rank NONE keeps autopluggers from choosing the element, so it has to be created by its
    // factory name, as these tests do.
    EXPECT_EQ(gst_plugin_feature_get_rank(GST_PLUGIN_FEATURE(factory)), GST_RANK_NONE);
    EXPECT_STREQ(gst_element_factory_get_metadata(factory, GST_ELEMENT_METADATA_LONGNAME),
                 "VornMpeg2");
    const GList* templates = gst_element_factory_get_static_pad_templates(factory);
    // g_list_length takes a non-const list though it just reads it, hence the cast. The list
    // belongs to the factory and is not freed here.
    ASSERT_EQ(g_list_length(const_cast<GList*>(templates)), 1u);
    auto* templ = static_cast<GstStaticPadTemplate*>(templates->data);
    EXPECT_STREQ(templ->name_template, "TS");
    EXPECT_EQ(templ->direction, GST_PAD_SRC);
    // An ALWAYS pad exists as soon as the element does, so p.Pad() below can fetch it without
    // waiting for a pad-added signal.
    EXPECT_EQ(templ->presence, GST_PAD_ALWAYS);
    GstCaps* caps = gst_static_caps_get(&templ->static_caps);
    GstCaps* expected =
        gst_caps_from_string("video/mpegts, systemstream=(boolean)true, packetsize=(int)188");
    // Equality is stricter than the intersection a link needs: a missing, extra or different field
    // fails here. `expected` stays alive to be compared with the pad's query result further down.
    EXPECT_TRUE(gst_caps_is_equal(caps, expected));
    gst_caps_unref(caps);
    gst_object_unref(factory);

    Pipeline p;
    ASSERT_NE(p.source, nullptr);
    ASSERT_NE(p.control, nullptr);
    GstPad* pad = p.Pad();
    ASSERT_NE(pad, nullptr);
    EXPECT_EQ(g_list_length(GST_ELEMENT(p.source)->srcpads), 1u);
    // This call returns a new reference, so the template is unreffed after the name check.
    GstPadTemplate* padTemplate = gst_pad_get_pad_template(pad);
    ASSERT_NE(padTemplate, nullptr);
    EXPECT_STREQ(GST_PAD_TEMPLATE_NAME_TEMPLATE(padTemplate), "TS");
    gst_object_unref(padTemplate);
    // The caps query gives the one media type.
    GstCaps* offered = gst_pad_query_caps(pad, nullptr);
    EXPECT_TRUE(gst_caps_is_equal(offered, expected));
    gst_caps_unref(offered);
    gst_caps_unref(expected);

    gchar** pages = nullptr;
    // g_object_get hands out a copy of the string array, which the test frees with g_strfreev.
    g_object_get(p.source, "property-pages", &pages, nullptr);
    ASSERT_NE(pages, nullptr);
    ASSERT_EQ(g_strv_length(pages), 1u);
    EXPECT_STREQ(pages[0], kTsSourcePageTypeName);
    // g_type_from_name finds types that are already registered and registers nothing itself, so
    // the page type has to exist by now without the test having created a page.
    EXPECT_NE(g_type_from_name(pages[0]), G_TYPE_INVALID);
    g_strfreev(pages);

    // An element that is not the source gives null, and so does a null element, so a caller can
    // ask about an arbitrary element and just test the result.
    EXPECT_EQ(TsSourceControlOf(p.sink), nullptr);
    EXPECT_EQ(TsSourceControlOf(nullptr), nullptr);
}

// Checks the media type at two points: when two elements are linked, and when the source pad is
// asked about complete caps.
TEST(filter_Element, CapsRefusal) {
    struct Case {
        const char* downstream;
        bool links;
    };
    const Case cases[] = {{"video/mpegts", true},
                          {"video/mpegts, systemstream=(boolean)true", true},
                          {"video/mpeg, mpegversion=(int)2", false},
                          {"video/x-raw", false}};
    for (const Case& c : cases) {
        GstElement* source = gst_element_factory_make(kTsSourceFactoryName, nullptr);
        GstElement* filter = gst_element_factory_make("capsfilter", nullptr);
        GstElement* bin = gst_pipeline_new(nullptr);
        GstCaps* caps = gst_caps_from_string(c.downstream);
        g_object_set(filter, "caps", caps, nullptr);
        gst_caps_unref(caps);
        // The bin takes over the floating references of both elements, so the single unref of the
        // bin at the end of the round frees them too. A new pair for each case keeps a link made
        // in one round out of the next.
        gst_bin_add_many(GST_BIN(bin), source, filter, nullptr);
        // Linking needs caps that intersect, not equal ones: "video/mpegts" leaves systemstream
        // and packetsize open and still matches. "video/mpeg" is a different media type name and
        // has no intersection with it. Comparing with FALSE turns the gboolean into the bool
        // stored in the table.
        EXPECT_EQ(gst_element_link(source, filter) != FALSE, c.links) << c.downstream;
        gst_object_unref(bin);
    }
    Pipeline p;
    struct Accept {
        const char* caps;
        bool accepted;
    };
    // The second entry carries the right systemstream field under the wrong media type name, so a
    // matching field alone must not be enough.
    const Accept accepts[] = {
        {"video/mpegts, systemstream=(boolean)true, packetsize=(int)188", true},
        {"video/mpeg, systemstream=(boolean)true", false},
        {"audio/mpeg", false}};
    for (const Accept& a : accepts) {
        GstCaps* caps = gst_caps_from_string(a.caps);
        EXPECT_EQ(gst_pad_query_accept_caps(p.Pad(), caps) != FALSE, a.accepted) << a.caps;
        gst_caps_unref(caps);
    }
}

// ---------------------------------------------------------------------------------------------
// Playback

TEST(filter_Element, PlaybackFileSizes) {
    struct Case {
        std::uint32_t extra;  // bytes after 10000 whole packets
        std::size_t samples;
        std::size_t lastSize;
    };
    // With 100 extra bytes the file has 10000 * 188 + 100 = 1,880,100 bytes: 10000 full samples,
    // then one of 100 bytes. A tail shorter than a packet is delivered as it is, neither dropped
    // nor padded.
    const Case cases[] = {{0, 10000, 188}, {100, 10001, 100}};
    for (const Case& c : cases) {
        CTempDir dir;
        const std::vector<std::uint8_t> bytes = MakeStream(10000, 0x100, c.extra);
        ASSERT_EQ(bytes.size(), 1'880'000u + c.extra);
        WriteFile(dir.File("play.ts"), bytes);
        Pipeline p;
        // A null device is a valid setting and returns S_OK; playback takes its data from the
        // file.
        ASSERT_EQ(p.control->SetDevice(nullptr), S_OK);
        ASSERT_EQ(p.control->SetPlaybackFile(dir.File("play.ts").c_str()), S_OK);

        gint64 duration = -1;
        // The duration is asked for before the test starts the pipeline, so it must be known once
        // SetPlaybackFile has succeeded. In packets it counts whole ones: 1,880,100 / 188 gives
        // 10000, and the 100 bytes left over show up in the byte duration alone.
        ASSERT_TRUE(gst_element_query_duration(p.source, kTsPacketFormat, &duration));
        EXPECT_EQ(duration, 10000);
        gint64 bytesDuration = -1;
        ASSERT_TRUE(gst_element_query_duration(p.source, GST_FORMAT_BYTES, &bytesDuration));
        EXPECT_EQ(bytesDuration, static_cast<gint64>(bytes.size()));

        ASSERT_TRUE(p.SetState(GST_STATE_PLAYING));
        std::vector<std::uint8_t> received;
        std::size_t samples = 0, lastSize = 0;
        bool allPackets = true;
        // A null from Pull ends the loop. The EOS check after it tells a real end of stream from a
        // pull that came back empty for another reason.
        while (GstBuffer* buffer = p.Pull()) {
            ++samples;
            lastSize = gst_buffer_get_size(buffer);
            // The counter has already been raised, so samples 1 to 10000 must hold 188 bytes,
            // while sample 10001, the short tail, is exempt.
            if (samples <= 10000 && lastSize != 188) allPackets = false;
            std::vector<std::uint8_t> data = BufferBytes(buffer);
            received.insert(received.end(), data.begin(), data.end());
            gst_buffer_unref(buffer);
        }
        EXPECT_TRUE(gst_app_sink_is_eos(GST_APP_SINK(p.sink)));
        EXPECT_TRUE(allPackets);
        EXPECT_EQ(samples, c.samples);
        EXPECT_EQ(lastSize, c.lastSize);
        EXPECT_TRUE(received == bytes);
    }
}

TEST(filter_Element, MissingPlaybackFileLeavesLiveModeWithoutFile) {
    CTempDir dir;
    Pipeline p;
    EXPECT_EQ(p.control->SetPlaybackFile(dir.File("missing.ts").c_str()), E_FAIL);
    // Null also returns E_FAIL, although it is how a caller leaves playback mode. The return value
    // therefore does not say that nothing changed, and the checks below read the mode itself.
    EXPECT_EQ(p.control->SetPlaybackFile(nullptr), E_FAIL);
    EXPECT_TRUE(gst_base_src_is_live(GST_BASE_SRC(p.source)));
    // Starts as TRUE so that a property read that writes nothing fails the check instead of
    // passing it by chance.
    gboolean recording = TRUE;
    g_object_get(p.source, "recording", &recording, nullptr);
    EXPECT_FALSE(recording);
    // Live with no device: the stream ends at once.
    ASSERT_NE(gst_element_set_state(p.pipeline, GST_STATE_PLAYING), GST_STATE_CHANGE_FAILURE);
    // Waiting for errors as well as EOS lets a failure end the wait at once; the type check below
    // then reports it, instead of five seconds passing without a message.
    GstMessage* message =
        p.WaitMessage(static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR), 5000);
    ASSERT_NE(message, nullptr);
    EXPECT_EQ(GST_MESSAGE_TYPE(message), GST_MESSAGE_EOS);
    gst_message_unref(message);
}

TEST(filter_Element, SeekToPacket) {
    CTempDir dir;
    WriteFile(dir.File("play.ts"), MakeStream(10000));
    Pipeline p;
    ASSERT_EQ(p.control->SetPlaybackFile(dir.File("play.ts").c_str()), S_OK);
    // Having a playback file makes the source non-live. That is what lets PAUSED preroll a buffer
    // below, since a live source produces no data until PLAYING.
    EXPECT_FALSE(gst_base_src_is_live(GST_BASE_SRC(p.source)));
    ASSERT_TRUE(p.SetState(GST_STATE_PAUSED));

    GstQuery* seeking = gst_query_new_seeking(kTsPacketFormat);
    ASSERT_TRUE(gst_element_query(p.source, seeking));
    gboolean seekable = FALSE;
    gint64 earliest = -1, latest = -1;
    gst_query_parse_seeking(seeking, nullptr, &seekable, &earliest, &latest);
    gst_query_unref(seeking);
    EXPECT_TRUE(seekable);
    EXPECT_EQ(earliest, 0);
    // The range ends at the packet count, one past the last packet's index of 9999.
    EXPECT_EQ(latest, 10000);

    // Prerolled on packet 0; seek to packet 5000 through the pad, as the playback graph does.
    // The sink holds the first sample after the seek, so exactly one fill has happened: the
    // position reads 5001.
    ASSERT_TRUE(gst_pad_send_event(
        p.Pad(), gst_event_new_seek(1.0, kTsPacketFormat, GST_SEEK_FLAG_FLUSH, GST_SEEK_TYPE_SET,
                                    5000, GST_SEEK_TYPE_NONE, -1)));
    // The flush discards the old preroll, and the sink prerolls again from the streaming thread.
    // Waiting for the state change to settle, up to 5 seconds, keeps the checks below from running
    // before the first fill after the seek.
    ASSERT_NE(gst_element_get_state(p.pipeline, nullptr, nullptr, 5 * GST_SECOND),
              GST_STATE_CHANGE_FAILURE);
    GstBuffer* preroll = p.PullPreroll();
    ASSERT_NE(preroll, nullptr);
    // The buffer offset is in bytes although the seek was in packets: 5000 * 188 = 940000.
    EXPECT_EQ(GST_BUFFER_OFFSET(preroll), 940000u);
    std::vector<std::uint8_t> data = BufferBytes(preroll);
    ASSERT_EQ(data.size(), 188u);
    // The index is read from the packet's own bytes, so this proves where the file was read,
    // independently of the offset stamped on the buffer.
    EXPECT_EQ(PacketIndex(data.data()), 5000u);
    gst_buffer_unref(preroll);
    gint64 position = -1;
    ASSERT_TRUE(gst_element_query_position(p.source, kTsPacketFormat, &position));
    EXPECT_EQ(position, 5001);

    // A byte seek lands on the packet holding that byte; past the end the stream ends.
    ASSERT_TRUE(
        gst_element_seek_simple(p.source, GST_FORMAT_BYTES, GST_SEEK_FLAG_FLUSH, 188 * 7000 + 50));
    ASSERT_NE(gst_element_get_state(p.pipeline, nullptr, nullptr, 5 * GST_SECOND),
              GST_STATE_CHANGE_FAILURE);
    preroll = p.PullPreroll();
    ASSERT_NE(preroll, nullptr);
    data = BufferBytes(preroll);
    // The target was byte 188 * 7000 + 50 = 1,316,050. Dividing by 188 gives 7000 with 50 left
    // over, and the remainder is dropped so that reading stays on packet boundaries.
    EXPECT_EQ(PacketIndex(data.data()), 7000u);
    gst_buffer_unref(preroll);

    // Sinks post their EOS message in PLAYING, so the pipeline has to leave PAUSED before the seek
    // that ends the stream.
    ASSERT_TRUE(p.SetState(GST_STATE_PLAYING));
    // 10001 lies beyond the reported end of 10000, yet the seek itself succeeds. The end shows in
    // the next fill, which finds nothing to read, and so arrives as EOS and not as a refused seek.
    ASSERT_TRUE(gst_element_seek_simple(p.source, kTsPacketFormat, GST_SEEK_FLAG_FLUSH, 10001));
    GstMessage* eos = p.WaitMessage(GST_MESSAGE_EOS, 5000);
    EXPECT_NE(eos, nullptr);
    if (eos) gst_message_unref(eos);

    // A live source is not seekable.
    EXPECT_EQ(p.control->SetPlaybackFile(nullptr), E_FAIL);
    EXPECT_FALSE(gst_pad_send_event(
        p.Pad(), gst_event_new_seek(1.0, kTsPacketFormat, GST_SEEK_FLAG_FLUSH, GST_SEEK_TYPE_SET,
                                    10, GST_SEEK_TYPE_NONE, -1)));
    // The call above goes to the pad, this one to the element; a live source has to refuse both
    // routes.
    EXPECT_FALSE(gst_element_seek_simple(p.source, kTsPacketFormat, GST_SEEK_FLAG_FLUSH, 10));
}

// Stop then Run: the playback goes on from where the file was; times and position restart.
TEST(filter_Element, StopAndRunContinueFromTheFilePosition) {
    CTempDir dir;
    WriteFile(dir.File("play.ts"), MakeStream(1000));
    Pipeline p;
    // With room for one buffer, the sink blocks the streaming thread until the test pulls. The
    // file is then read just slightly ahead of the pulls, which the upper bound on the packet
    // index below depends on.
    g_object_set(p.sink, "max-buffers", 1u, nullptr);
    ASSERT_EQ(p.control->SetPlaybackFile(dir.File("play.ts").c_str()), S_OK);
    ASSERT_TRUE(p.SetState(GST_STATE_PLAYING));
    // These pulls consume packets 0, 1 and 2, so a run that continues must start at packet 3 or
    // later.
    for (int i = 0; i < 3; ++i) {
        GstBuffer* buffer = PullOrFail(p);
        if (buffer) gst_buffer_unref(buffer);
    }
    // READY ends the streaming without clearing the playback file, so the second PLAYING starts a
    // new run on the file that is still set.
    ASSERT_TRUE(p.SetState(GST_STATE_READY));
    ASSERT_TRUE(p.SetState(GST_STATE_PLAYING));
    // The appsink may still hand out a sample queued before the stop; the first of the new run
    // is the one that starts at time 0 again.
    std::uint32_t index = 0;
    bool found = false;
    for (int i = 0; i < 4 && !found; ++i) {
        GstBuffer* buffer = PullOrFail(p);
        if (!buffer) break;
        std::vector<std::uint8_t> data = BufferBytes(buffer);
        // The first run's sample with time 0 was among the three already pulled, so another one
        // with time 0 must come from the new run.
        found = GST_BUFFER_PTS(buffer) == 0 && data.size() == 188;
        if (found) index = PacketIndex(data.data());
        gst_buffer_unref(buffer);
    }
    ASSERT_TRUE(found);
    EXPECT_GE(index, 3u);   // not rewound
    EXPECT_LT(index, 20u);  // only the few samples the sink queue took were read ahead
    gint64 position = -1;
    ASSERT_TRUE(gst_element_query_position(p.source, kTsPacketFormat, &position));
    // The position counts fills since the streaming start and not the place in the file, so it is
    // small even though the file was not rewound. It is a bound because the streaming thread may
    // fill further samples before the query.
    EXPECT_LT(position, 10);
}

TEST(filter_Element, SampleTimesAndQuality) {
    CTempDir dir;
    WriteFile(dir.File("play.ts"), MakeStream(100));
    Pipeline p;
    ASSERT_EQ(p.control->SetPlaybackFile(dir.File("play.ts").c_str()), S_OK);
    ASSERT_TRUE(p.SetState(GST_STATE_PAUSED));
    // While prerolled on the first sample, downstream reports it manages only half the rate
    // (GStreamer's proportion 2.0, the 500 of the quality rule: 1000 ms after the clamp), then
    // that it could take twice as much (0.5, the rule's 2000): the samples after it span 500 ms.
    ASSERT_TRUE(gst_pad_send_event(p.Pad(), gst_event_new_qos(GST_QOS_TYPE_OVERFLOW, 2.0, 0, 0)));
    // Each report works on the current duration, so their order matters. First 10000 * 1000 / 500
    // = 20000, clamped to 1000; then 1000 * 1000 / 2000 = 500. The other way round, both steps
    // would be clamped and the result would be 1000 ms.
    ASSERT_TRUE(gst_pad_send_event(p.Pad(), gst_event_new_qos(GST_QOS_TYPE_UNDERFLOW, 0.5, 0, 0)));
    ASSERT_TRUE(p.SetState(GST_STATE_PLAYING));
    GstBuffer* first = PullOrFail(p);
    GstBuffer* second = PullOrFail(p);
    GstBuffer* third = PullOrFail(p);
    ASSERT_TRUE(first && second && third);
    EXPECT_EQ(GST_BUFFER_PTS(first), 0u);
    // The first sample was filled before the reports and keeps the default of 10000 ms. The next
    // ones take the new 500 ms, and each starts where the one before it stops.
    EXPECT_EQ(GST_BUFFER_DURATION(first), 10 * GST_SECOND);
    EXPECT_EQ(GST_BUFFER_PTS(second), 10 * GST_SECOND);
    EXPECT_EQ(GST_BUFFER_DURATION(second), 500 * GST_MSECOND);
    EXPECT_EQ(GST_BUFFER_PTS(third), 10 * GST_SECOND + 500 * GST_MSECOND);
    // A buffer without the DELTA_UNIT flag is a sync point, a place where downstream may start.
    EXPECT_FALSE(GST_BUFFER_FLAG_IS_SET(first, GST_BUFFER_FLAG_DELTA_UNIT));
    gst_buffer_unref(first);
    gst_buffer_unref(second);
    gst_buffer_unref(third);
}

// A buffer pool that never grants more than 100000 bytes.
struct SmallPool {
    // GObject casts between a type and its parent by address, so the parent has to be the first
    // member, here and in the class struct.
    GstBufferPool parent;
};
struct SmallPoolClass {
    GstBufferPoolClass parent;
};
GType small_pool_get_type();
// The macro declares small_pool_init and small_pool_class_init, which must exist under these
// names, and defines small_pool_parent_class, through which set_config reaches the base
// implementation.
G_DEFINE_TYPE(SmallPool, small_pool, GST_TYPE_BUFFER_POOL)
static gboolean small_pool_set_config(GstBufferPool* pool, GstStructure* config) {
    GstCaps* caps = nullptr;
    guint size = 0, min = 0, max = 0;
    gst_buffer_pool_config_get_params(config, &caps, &size, &min, &max);
    if (size > 100000) {
        // This follows the buffer pool convention for a request that cannot be met: write the
        // possible values into the config and return FALSE, so that the caller can read them back
        // and decide. A request for 188000 bytes comes back as 100000; one of 100000 or less goes
        // on to the base class.
        gst_buffer_pool_config_set_params(config, caps, 100000, min, max);
        return FALSE;
    }
    return GST_BUFFER_POOL_CLASS(small_pool_parent_class)->set_config(pool, config);
}
static void small_pool_class_init(SmallPoolClass* klass) {
    GST_BUFFER_POOL_CLASS(klass)->set_config = small_pool_set_config;
}
static void small_pool_init(SmallPool*) {}

// Answers the allocation query in the sink's place. Other queries return OK and travel on to the
// pad, as negotiation still needs them; HANDLED stops this one and reports it as answered, with
// the pool in it.
GstPadProbeReturn ProposeSmallPool(GstPad*, GstPadProbeInfo* info, gpointer) {
    GstQuery* query = GST_PAD_PROBE_INFO_QUERY(info);
    if (GST_QUERY_TYPE(query) != GST_QUERY_ALLOCATION) return GST_PAD_PROBE_OK;
    GstBufferPool* pool = GST_BUFFER_POOL(g_object_new(small_pool_get_type(), nullptr));
    // The query takes its own reference to the pool, so the local one is dropped on the next line.
    // The numbers are the size, a minimum of one buffer and 0 for no maximum.
    gst_query_add_allocation_pool(query, pool, 100000, 1, 0);
    gst_object_unref(pool);
    return GST_PAD_PROBE_HANDLED;
}

TEST(filter_Element, AllocatorGrantingTooLittleFailsTheConnection) {
    CTempDir dir;
    WriteFile(dir.File("play.ts"), MakeStream(100));
    Pipeline p;
    ASSERT_EQ(p.control->SetPlaybackFile(dir.File("play.ts").c_str()), S_OK);
    GstPad* sinkPad = gst_element_get_static_pad(p.sink, "sink");
    // The probe has to be in place before the pipeline starts, because the allocation query is
    // sent during negotiation at the start of streaming.
    gst_pad_add_probe(sinkPad, GST_PAD_PROBE_TYPE_QUERY_DOWNSTREAM, ProposeSmallPool, nullptr,
                      nullptr);
    gst_object_unref(sinkPad);
    // The result is not checked: negotiation runs on the streaming thread, so its failure arrives
    // as an error message on the bus.
    gst_element_set_state(p.pipeline, GST_STATE_PLAYING);
    GstMessage* message = p.WaitMessage(GST_MESSAGE_ERROR, 5000);
    ASSERT_NE(message, nullptr);
    // The source itself must raise the error. It insists on room for a full 188000-byte live
    // sample even in playback, where a sample holds 188 bytes, so a grant of 100000 is refused.
    EXPECT_EQ(GST_MESSAGE_SRC(message), GST_OBJECT(p.source));
    GError* error = nullptr;
    gst_message_parse_error(message, &error, nullptr);
    EXPECT_TRUE(g_error_matches(error, GST_RESOURCE_ERROR, GST_RESOURCE_ERROR_SETTINGS));
    g_clear_error(&error);
    gst_message_unref(message);
    EXPECT_EQ(p.Pull(200), nullptr);
}

// ---------------------------------------------------------------------------------------------
// Live

TEST(filter_Element, LiveFillIsZeroCopyAndRecordingStopsOnNull) {
    CTempDir dir;
    auto port = std::make_shared<CFakeStreamPort>();
    CDeviceIo device(port);
    // Replaces the device's waits with nothing, so the test does not spend real time in them.
    device.SetSleepFunction([](int) {});
    ASSERT_TRUE(device.Open());
    // Forgets the requests made by Open, so the order checked at the end starts with the streaming
    // start.
    port->ClearCodes();

    Pipeline p;
    // The element is given a plain pointer. `p` is declared after `device` and is therefore
    // destroyed first, so the device outlives the pipeline that reads from it.
    ASSERT_EQ(p.control->SetDevice(&device), S_OK);
    // The recording is set before PLAYING so that it begins with the first sample; the comparison
    // below relies on both sequences having the same start.
    ASSERT_EQ(p.control->SetRecordFile(dir.File("rec.ts").c_str()), S_OK);
    gboolean recording = FALSE;
    g_object_get(p.source, "recording", &recording, nullptr);
    EXPECT_TRUE(recording);
    ASSERT_TRUE(p.SetState(GST_STATE_PLAYING));
    EXPECT_TRUE(gst_base_src_is_live(GST_BASE_SRC(p.source)));

    std::vector<std::uint8_t> delivered;
    bool zeroCopy = true;
    for (int i = 0; i < 5; ++i) {
        GstBuffer* buffer = PullOrFail(p);
        ASSERT_NE(buffer, nullptr);
        // A live sample is 1000 packets of 188 bytes.
        EXPECT_EQ(gst_buffer_get_size(buffer), 188000u);
        GstMapInfo map;
        ASSERT_TRUE(gst_buffer_map(buffer, &map, GST_MAP_READ));
        // The fake port keeps the addresses it was asked to read into. Finding the mapped address
        // among them shows that the pulled buffer is the memory the read filled, with no copy
        // between.
        const std::vector<const void*> targets = port->ReadTargets();
        if (std::find(targets.begin(), targets.end(), map.data) == targets.end()) zeroCopy = false;
        delivered.insert(delivered.end(), map.data, map.data + map.size);
        gst_buffer_unmap(buffer, &map);
        gst_buffer_unref(buffer);
    }
    EXPECT_TRUE(zeroCopy) << "the driver did not write into the delivered buffers";

    // Ending the recording writes what is still queued and closes the file before it returns, so
    // the file can be read right after it.
    EXPECT_EQ(p.control->SetRecordFile(nullptr), E_FAIL);
    const std::vector<std::uint8_t> recorded = ReadFile(dir.File("rec.ts"));
    // The sink queues up to 4 samples, so the first ones after the null were written before it.
    for (int i = 0; i < 20; ++i) {
        // Twenty pulls go well past what the sink can have queued, so some of these samples were
        // filled after the recording ended. Without them, delivered could not be relied on to be
        // longer than recorded.
        GstBuffer* buffer = PullOrFail(p);
        if (!buffer) break;
        std::vector<std::uint8_t> data = BufferBytes(buffer);
        delivered.insert(delivered.end(), data.begin(), data.end());
        gst_buffer_unref(buffer);
    }
    // Everything written was delivered, in order, and nothing was written after the null.
    EXPECT_GE(recorded.size(), 5u * 188000u);
    EXPECT_LT(recorded.size(), delivered.size());
    EXPECT_TRUE(std::equal(recorded.begin(), recorded.end(), delivered.begin()));
    // Reading the file again after those pulls shows that the later fills appended nothing.
    EXPECT_EQ(ReadFile(dir.File("rec.ts")).size(), recorded.size());

    ASSERT_TRUE(p.SetState(GST_STATE_NULL));
    // Streaming start restarted the device stream; stopping the element leaves it alone.
    std::vector<std::uint32_t> control;
    // Read requests are left out because their number depends on how far the streaming thread got;
    // the remaining control requests have a fixed order.
    for (std::uint32_t code : port->Codes())
        if (code != vorn_ioctl::kReadStream) control.push_back(code);
    const std::vector<std::uint32_t> order = {vorn_ioctl::kStopStream, vorn_ioctl::kFlushStream,
                                              vorn_ioctl::kStartStream};
    EXPECT_EQ(control, order);
}

TEST(filter_Element, RecordingWriteErrorKeepsWholePacketsAndEndsTheRecording) {
    CTempDir dir;
    auto port = std::make_shared<CFakeStreamPort>();
    CDeviceIo device(port);
    device.SetSleepFunction([](int) {});
    ASSERT_TRUE(device.Open());
    Pipeline p;
    p.control->SetDevice(&device);
    ASSERT_EQ(p.control->SetRecordFile(dir.File("rec.ts").c_str()), S_OK);

    // The file may grow to one sample and 100 bytes: the second write is cut short.
    struct rlimit old {};
    getrlimit(RLIMIT_FSIZE, &old);
    struct rlimit limit = old;
    // The first sample fits exactly. Of the second, 100 bytes fit, which is not a whole packet, so
    // the file has to be cut back to 188000.
    limit.rlim_cur = 188000 + 100;
    // SIGXFSZ ends the process by default. While it is ignored, a write beyond the limit fails
    // with an error that the recording can handle.
    void (*oldHandler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limit), 0);
    ASSERT_TRUE(p.SetState(GST_STATE_PLAYING));
    std::vector<std::uint8_t> delivered;
    for (int i = 0; i < 4; ++i) {
        GstBuffer* buffer = PullOrFail(p);
        if (!buffer) break;
        std::vector<std::uint8_t> data = BufferBytes(buffer);
        delivered.insert(delivered.end(), data.begin(), data.end());
        gst_buffer_unref(buffer);
    }
    GstMessage* warning = p.WaitMessage(GST_MESSAGE_WARNING, 5000);
    // The limit and the signal apply to the whole process, so both are put back before the
    // assertions that may leave the test early, but after the warning has shown that the limit was
    // hit.
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);

    ASSERT_NE(warning, nullptr);
    GError* error = nullptr;
    gst_message_parse_warning(warning, &error, nullptr);
    EXPECT_EQ(error->domain, GST_RESOURCE_ERROR);
    EXPECT_NE(std::string(error->message).find("rec.ts"), std::string::npos) << error->message;
    g_clear_error(&error);
    gst_message_unref(warning);

    gboolean recording = TRUE;
    g_object_get(p.source, "recording", &recording, nullptr);
    EXPECT_FALSE(recording);
    const std::vector<std::uint8_t> recorded = ReadFile(dir.File("rec.ts"));
    EXPECT_EQ(recorded.size(), 188000u);  // cut back to the last whole packet
    // Fatal because std::equal below reads as many bytes from delivered as recorded holds.
    ASSERT_GE(delivered.size(), recorded.size());
    EXPECT_TRUE(std::equal(recorded.begin(), recorded.end(), delivered.begin()));
    // The programme goes on without the recording.
    GstBuffer* more = PullOrFail(p);
    if (more) gst_buffer_unref(more);
}

// The emulated module behind the device: the recording holds exactly the packets the PID filter
// let through and the element delivered.
TEST(filter_Element, LiveFromTheEmulatedModuleRecordsWhatWasDelivered) {
    CTempDir dir;
    // A multiplex of two interleaved PIDs; only 0x100 is in the PID table.
    std::vector<std::uint8_t> mux(20000 * 188);
    // Even packets go to 0x100 and odd ones to 0x200, which gives 10000 packets of each. The
    // packet number i is stored in both.
    for (std::uint32_t i = 0; i < 20000; ++i)
        MakePacket(mux.data() + static_cast<std::size_t>(i) * 188, (i % 2) ? 0x200 : 0x100, i);
    WriteFile(dir.File("mux.ts"), mux);
    EmuConfig config;
    EmuMux m;
    m.name = "ch21";
    m.frequencyKHz = 474000;
    m.bandwidthMHz = 8;
    m.file = dir.File("mux.ts");
    m.bitrate = 8'000'000;
    config.muxes.push_back(m);
    std::shared_ptr<CEmulatedModule> module = MakeEmulatedModule(config);
    // At the configured 8,000,000 bits per second, the 30000 packets pulled below (45,120,000
    // bits) would take more than five seconds.
    module->SetUnpaced(true);
    CDeviceIo device(module);
    ASSERT_TRUE(device.Open());
    ASSERT_TRUE(device.Tune(474000, 21, 8));
    // The zero entries let nothing else through here, since the multiplex carries just 0x100 and
    // 0x200.
    std::uint16_t pids[8] = {0, 0x100, 0, 0, 0, 0, 0, 0};
    ASSERT_TRUE(device.SetPidFilter(pids));

    Pipeline p;
    p.control->SetDevice(&device);
    ASSERT_EQ(p.control->SetRecordFile(dir.File("rec.ts").c_str()), S_OK);
    ASSERT_TRUE(p.SetState(GST_STATE_PLAYING));
    std::vector<std::uint8_t> delivered;
    // The file holds 10000 packets of the chosen PID, so 30000 can be reached only when the module
    // plays it repeatedly. The recording then covers the wrap from its end to its start as well.
    while (delivered.size() < 30000u * 188u) {
        GstBuffer* buffer = PullOrFail(p);
        if (!buffer) break;
        std::vector<std::uint8_t> data = BufferBytes(buffer);
        delivered.insert(delivered.end(), data.begin(), data.end());
        gst_buffer_unref(buffer);
    }
    EXPECT_EQ(p.control->SetRecordFile(nullptr), E_FAIL);
    const std::vector<std::uint8_t> recorded = ReadFile(dir.File("rec.ts"));
    ASSERT_GE(recorded.size(), 30000u * 188u);
    // Fatal because the loop below steps 188 bytes at a time and reads a packet header at each
    // step.
    ASSERT_EQ(recorded.size() % 188, 0u);
    // The element records a buffer before it pushes it: beyond what was pulled, the appsink
    // holds up to four buffers and a fifth may wait in the push.
    ASSERT_LE(recorded.size(), delivered.size() + 5u * 188000u);
    // The recording is the start of what was delivered (the sink may still hold later samples).
    const std::size_t common = std::min(recorded.size(), delivered.size());
    EXPECT_TRUE(std::equal(recorded.begin(), recorded.begin() + common, delivered.begin()));
    bool onlyMappedPid = true;
    for (std::size_t at = 0; at < recorded.size(); at += 188) {
        const std::uint16_t pid = ts::PacketPid(&recorded[at]);
        // 0x47 is the sync byte that starts a transport packet. Testing it with the PID also
        // catches a recording that has slipped off the packet boundaries.
        if (recorded[at] != 0x47 || pid != 0x100) onlyMappedPid = false;
    }
    EXPECT_TRUE(onlyMappedPid);
    p.SetState(GST_STATE_NULL);
    EXPECT_EQ(module->CountRequests(vorn_ioctl::kStartStream) >= 1u, true);
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// Into the demultiplexer and the decoders

namespace {

// A 3-second clip (MPEG-2 video, MPEG audio) made by ffmpeg; empty when ffmpeg is missing.
std::string MakeClip(const CTempDir& dir) {
    const std::string path = dir.File("clip.ts");
    // The path is quoted for the shell, and stdin comes from /dev/null so that ffmpeg cannot read
    // the test's own input.
    const std::string command =
        "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=352x288:rate=25 "
        "-f lavfi -i sine=frequency=1000:sample_rate=48000 -t 3 -c:v mpeg2video -b:v 1M "
        "-c:a mp2 -b:a 128k -f mpegts '" +
        path + "' </dev/null";
    // A missing ffmpeg and a failed encode both give a non-zero status, and the empty path makes
    // the caller skip the test.
    if (std::system(command.c_str()) != 0) return {};
    return path;
}

// The counters are atomic because pad probes raise them on streaming threads while the test thread
// reads them. The probes hold a plain pointer, so the object has to outlive the pipeline.
struct DecodeCount {
    std::atomic<int> frames{0};
    std::atomic<int> audio{0};
};

// Runs for each pad the demultiplexer adds, once it has found a stream. A video or audio pad gets
// its own decoder branch whose output is counted; another pad stays unlinked.
void LinkDecoder(GstElement* demux, GstPad* pad, gpointer data) {
    // Returns a new reference, so both ways out of the function have to drop it.
    GstElement* pipeline = GST_ELEMENT(gst_element_get_parent(demux));
    auto* count = static_cast<DecodeCount*>(data);
    const std::string name = GST_PAD_NAME(pad);
    const bool video = name.rfind("video", 0) == 0;
    if (!video && name.rfind("audio", 0) != 0) {
        gst_object_unref(pipeline);
        return;
    }
    // TRUE gives the bin a ghost pad for the queue's open input, fetched below as "sink". The
    // queue runs the branch on its own thread, and sync=false lets the sink take pictures without
    // waiting for the clock.
    GstElement* bin = gst_parse_bin_from_description(
        video ? "queue ! mpegvideoparse ! avdec_mpeg2video ! fakesink name=out sync=false"
              : "queue ! mpegaudioparse ! avdec_mp2float ! fakesink name=out sync=false",
        TRUE, nullptr);
    gst_bin_add(GST_BIN(pipeline), bin);
    GstElement* out = gst_bin_get_by_name(GST_BIN(bin), "out");
    GstPad* outPad = gst_element_get_static_pad(out, "sink");
    // The unary plus turns each lambda into a plain function pointer; the two lambdas have
    // different types, and the conditional needs a common one. The probe sits behind the decoder,
    // so it counts decoded buffers and not packets.
    gst_pad_add_probe(
        outPad, GST_PAD_PROBE_TYPE_BUFFER,
        video ? +[](GstPad*, GstPadProbeInfo*, gpointer d) {
            static_cast<DecodeCount*>(d)->frames++;
            return GST_PAD_PROBE_OK;
        }
              : +[](GstPad*, GstPadProbeInfo*, gpointer d) {
                    static_cast<DecodeCount*>(d)->audio++;
                    return GST_PAD_PROBE_OK;
                },
        count, nullptr);
    gst_object_unref(outPad);
    gst_object_unref(out);
    // A bin added to a running pipeline stays in its old state until told otherwise. It is brought
    // up before the pad is linked, so no data reaches an inactive branch.
    gst_element_sync_state_with_parent(bin);
    GstPad* sinkPad = gst_element_get_static_pad(bin, "sink");
    gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
    gst_object_unref(pipeline);
}

// The caller owns the returned pipeline. `*source` is borrowed from it and must not be used after
// the pipeline has been released.
GstElement* DemuxPipeline(GstElement** source, DecodeCount* count) {
    GstElement* pipeline = gst_pipeline_new(nullptr);
    *source = gst_element_factory_make(kTsSourceFactoryName, "Source");
    GstElement* demux = gst_element_factory_make("tsdemux", "Demux");
    gst_bin_add_many(GST_BIN(pipeline), *source, demux, nullptr);
    gst_element_link(*source, demux);
    // The demultiplexer's output pads appear only once data flows, so the handler is connected
    // here, before the caller starts the pipeline.
    g_signal_connect(demux, "pad-added", G_CALLBACK(LinkDecoder), count);
    return pipeline;
}

}  // namespace

TEST(filter_Element, PlaybackAndLiveFeedTheDemuxAndDecoders) {
    // LinkDecoder names these two decoders in its branch descriptions, so the test is skipped when
    // either is absent.
    if (!gst_element_factory_find("avdec_mpeg2video") ||
        !gst_element_factory_find("avdec_mp2float"))
        GTEST_SKIP() << "no MPEG-2 decoders";
    CTempDir dir;
    const std::string clip = MakeClip(dir);
    if (clip.empty()) GTEST_SKIP() << "ffmpeg could not make the clip";

    {  // Playback: one packet per sample, to the end of the file.
        DecodeCount count;
        GstElement* source = nullptr;
        GstElement* pipeline = DemuxPipeline(&source, &count);
        ASSERT_EQ(TsSourceControlOf(source)->SetPlaybackFile(clip.c_str()), S_OK);
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        GstBus* bus = gst_element_get_bus(pipeline);
        // The pipeline posts EOS once its sinks have reached it, so both branches have drained by
        // then. An error ends the wait early and fails the type check.
        GstMessage* message = gst_bus_timed_pop_filtered(
            bus, 20 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        ASSERT_NE(message, nullptr);
        EXPECT_EQ(GST_MESSAGE_TYPE(message), GST_MESSAGE_EOS);
        gst_message_unref(message);
        gst_object_unref(bus);
        // Going to NULL stops the streaming threads, which GStreamer requires before the last
        // unref and which makes the counts below final.
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        // 3 seconds at 25 pictures a second make 75; the bound leaves room for five that do not
        // come out.
        EXPECT_GE(count.frames.load(), 70);  // 75 pictures in the clip
        EXPECT_GT(count.audio.load(), 0);
    }
    {  // Live from the emulated module, paced at the clip's rate.
        EmuConfig config;
        EmuMux m;
        m.name = "ch21";
        m.frequencyKHz = 474000;
        m.file = clip;
        config.muxes.push_back(m);
        std::shared_ptr<CEmulatedModule> module = MakeEmulatedModule(config);
        CDeviceIo device(module);
        ASSERT_TRUE(device.Open());
        ASSERT_TRUE(device.Tune(474000, 21, 8));
        // PID 0 carries the PAT, which leads to the PMT on 0x1000, which in turn lists the video
        // on 0x100 and the audio on 0x101, as ffmpeg numbers them by default. Without the two
        // tables the demultiplexer would not find the streams and would add no pads.
        std::uint16_t pids[8] = {0, 0x1000, 0x100, 0x101, 0, 0, 0, 0};
        ASSERT_TRUE(device.SetPidFilter(pids));
        DecodeCount count;
        GstElement* source = nullptr;
        GstElement* pipeline = DemuxPipeline(&source, &count);
        TsSourceControlOf(source)->SetDevice(&device);
        // A live source: the pipeline does not wait for a preroll on the way to PAUSED.
        EXPECT_EQ(gst_element_set_state(pipeline, GST_STATE_PAUSED), GST_STATE_CHANGE_NO_PREROLL);
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        // Until both decoders have output, with a generous bound for a loaded machine.
        for (int i = 0; i < 600 && (count.frames < 25 || count.audio == 0); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        // The live part does not wait for an end of stream: the test stops the pipeline itself,
        // after at most 600 * 50 ms = 30 seconds of polling.
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
        // 25 pictures are one second of the clip, the same number that ends the polling loop.
        EXPECT_GE(count.frames.load(), 25);
        EXPECT_GT(count.audio.load(), 0);
    }
}
