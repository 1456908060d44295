// The PAT and PMT kept from a live graph's stream and handed to the next graph of the service.
#include "graph/PsiPrefill.h"

#include <gst/app/gstappsrc.h>
#include <gst/gst.h>
#include <gtest/gtest.h>

#include <cstring>
#include <mutex>
#include <vector>

#include "base/Crc32.h"
#include "graph/ThreadHandOff.h"
#include "si/PmtLookup.h"
#include "si/SectionAssembler.h"

using graph::CPsiPrefill;
using graph::PsiKey;
using Bytes = std::vector<std::uint8_t>;

namespace {

// The second value is the programme number that the tables below must carry for this key: the PAT
// has to list 0x101 and the PMT has to name it.
constexpr PsiKey kKey{474000, 0x101};

// Takes the section by value and returns it with the CRC of its bytes so far appended, so the
// section must be complete, its length field included, before the call.
Bytes WithCrc(Bytes s) {
    const std::uint32_t crc = Crc32Mpeg(s.data(), s.size());
    // Shifts of 24, 16, 8 and 0 put the most significant byte first, the order in which MPEG
    // sections carry their CRC.
    for (int shift = 24; shift >= 0; shift -= 8)
        s.push_back(static_cast<std::uint8_t>(crc >> shift));
    return s;
}

Bytes Pat(std::vector<std::pair<std::uint16_t, std::uint16_t>> programs) {
    // The length field counts what follows it: 5 bytes of header, 4 for each programme and 4 of
    // CRC. Two programmes give 5 + 8 + 4 = 17, a section of 20 bytes with the three in front.
    const std::size_t length = 5 + 4 * programs.size() + 4;
    Bytes s{0x00,
            static_cast<std::uint8_t>(0xB0 | (length >> 8)),
            static_cast<std::uint8_t>(length),
            0x00,
            0x01,
            0xC1,
            0x00,
            0x00};
    for (auto [number, pid] : programs) {
        s.push_back(static_cast<std::uint8_t>(number >> 8));
        s.push_back(static_cast<std::uint8_t>(number));
        // A PID has 13 bits; the three reserved bits above it are set, so 0x100 is written as E1
        // 00 and 0x1FFE as FF FE.
        s.push_back(static_cast<std::uint8_t>(0xE0 | (pid >> 8)));
        s.push_back(static_cast<std::uint8_t>(pid));
    }
    return WithCrc(s);
}

// A PMT with a single stream, whose PID also carries the PCR. The fixed length 18 is 9 bytes of
// header, 5 for the stream entry and 4 of CRC; another stream or a descriptor would need it
// changed.
Bytes Pmt(std::uint16_t program, std::uint16_t video) {
    Bytes s{0x02,
            0xB0,
            18,
            static_cast<std::uint8_t>(program >> 8),
            static_cast<std::uint8_t>(program),
            0xC1,
            0x00,
            0x00,
            static_cast<std::uint8_t>(0xE0 | (video >> 8)),
            static_cast<std::uint8_t>(video),
            0xF0,
            0x00,
            0x02,
            static_cast<std::uint8_t>(0xE0 | (video >> 8)),
            static_cast<std::uint8_t>(video),
            0xF0,
            0x00};
    return WithCrc(s);
}

Bytes Packets(std::uint16_t pid, const Bytes& section) {
    Bytes out;
    graph::AppendSectionPackets(out, pid, section);
    return out;
}

// A packet with payload only on PID 0x210 (02 10 in the header), the video PID of most PMTs here.
// SectionsOf() for PID 0 or 0x100 therefore does not pick it up.
Bytes VideoPacket() {
    Bytes p(188, 0xAB);
    p[0] = 0x47;
    p[1] = 0x02;
    p[2] = 0x10;
    p[3] = 0x10;
    return p;
}

// The sections of `pid` in `stream`.
std::vector<Bytes> SectionsOf(const Bytes& stream, std::uint16_t pid) {
    // One assembler takes all packets in order, since a section may span several of them.
    CSectionAssembler assembler(pid);
    std::vector<Bytes> sections;
    for (std::size_t at = 0; at + 188 <= stream.size(); at += 188)
        for (int i = 0, n = assembler.PushPacket(stream.data() + at); i < n; ++i)
            sections.emplace_back(assembler.Section(i).begin(), assembler.Section(i).end());
    return sections;
}

// Runs `buffers` through appsrc ! fakesink with the prefill on the sink's pad; the bytes the
// sink got, per buffer.
std::vector<Bytes> RunThrough(CPsiPrefill& prefill, PsiKey key, const std::vector<Bytes>& buffers) {
    GstElement* pipeline = gst_parse_launch(
        "appsrc name=in format=bytes ! fakesink name=out signal-handoffs=true sync=false", nullptr);
    GstElement* in = gst_bin_get_by_name(GST_BIN(pipeline), "in");
    GstElement* out = gst_bin_get_by_name(GST_BIN(pipeline), "out");
    GstPad* pad = gst_element_get_static_pad(out, "sink");
    // Attached before the pipeline plays, so that the very first buffer already meets the prefill.
    prefill.Attach(pad, key);
    gst_object_unref(pad);
    // Written on the streaming thread, read here after the end of stream.
    struct Got {
        std::mutex lock;
        std::vector<Bytes> buffers;
    } got;
    g_signal_connect(out, "handoff",
                     G_CALLBACK(+[](GstElement*, GstBuffer* buffer, GstPad*, gpointer data) {
                         GstMapInfo map;
                         if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return;
                         const graph::HandOffScope handOff;
                         auto* g = static_cast<Got*>(data);
                         std::lock_guard<std::mutex> guard(g->lock);
                         // Copied here because the mapped bytes may not be used after the unmap.
                         g->buffers.emplace_back(map.data, map.data + map.size);
                         gst_buffer_unmap(buffer, &map);
                     }),
                     &got);
    graph::HandOffRelease();
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    // Each entry becomes one buffer with its own copy of the bytes, and appsrc takes over the
    // reference, so nothing is released here.
    for (const Bytes& b : buffers)
        gst_app_src_push_buffer(GST_APP_SRC(in), gst_buffer_new_memdup(b.data(), b.size()));
    gst_app_src_end_of_stream(GST_APP_SRC(in));
    GstBus* bus = gst_element_get_bus(pipeline);
    // The sink posts the end of stream after its last buffer, so the result is complete by then.
    // The 10 seconds bound a pipeline that hangs; an error or a timeout is not reported here and
    // shows only in the buffers returned.
    GstMessage* message = gst_bus_timed_pop_filtered(
        bus, 10 * GST_SECOND, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    if (message) gst_message_unref(message);
    gst_object_unref(bus);
    // Stops the streaming thread, so no handoff can write to the local `got` once this function
    // returns.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(in);
    gst_object_unref(out);
    gst_object_unref(pipeline);
    std::lock_guard<std::mutex> guard(got.lock);
    return got.buffers;
}

Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

class PsiPrefillTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { gst_init(nullptr, nullptr); }
};

}  // namespace

TEST_F(PsiPrefillTest, TablesSeenOnceGoInFrontOfTheNextGraphsFirstBuffer) {
    const Bytes pat = Pat({{0x101, 0x100}, {0x102, 0x200}});
    const Bytes pmt = Pmt(0x101, 0x210);
    CPsiPrefill prefill;
    // The PAT in one buffer, the PMT in the next: kept once both have passed.
    const Bytes stream = Concat({Packets(0, pat), Packets(0x100, pmt), VideoPacket()});
    // Both tables fit in a packet each, so the cut at 188 falls exactly between the PAT and the
    // PMT.
    const std::vector<Bytes> first = RunThrough(
        prefill, kKey,
        {Bytes(stream.begin(), stream.begin() + 188), Bytes(stream.begin() + 188, stream.end())});
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(first[0], Bytes(stream.begin(), stream.begin() + 188)) << "nothing kept before";
    EXPECT_EQ(prefill.Count(), 1u);

    // The same prefill object on a new pipeline stands for the next graph of the service.
    const std::vector<Bytes> second = RunThrough(prefill, kKey, {VideoPacket(), VideoPacket()});
    ASSERT_EQ(second.size(), 2u);
    const Bytes& front = second[0];
    ASSERT_EQ(front.size() % 188, 0u);
    EXPECT_GE(front.size(), 9u * 188) << "tables and null packets, then the stream's packet";
    EXPECT_EQ(Bytes(front.end() - 188, front.end()), VideoPacket());
    // Comparing with a list of one also fails if the assembler returns the table twice or a stray
    // section beside it.
    EXPECT_EQ(SectionsOf(front, 0), std::vector<Bytes>{pat});
    EXPECT_EQ(SectionsOf(front, 0x100), std::vector<Bytes>{pmt});
    EXPECT_EQ(second[1], VideoPacket()) << "only the first buffer";

    // Another service of the multiplex has nothing kept yet.
    const std::vector<Bytes> other = RunThrough(prefill, {474000, 0x102}, {VideoPacket()});
    ASSERT_EQ(other.size(), 1u);
    EXPECT_EQ(other[0], VideoPacket());
}

TEST_F(PsiPrefillTest, WhatIsNotTheServicesWholeTablesIsNotKept) {
    Bytes corrupted = Pmt(0x101, 0x210);
    // Byte 12 is the stream type, changed from 2 to 3 after the CRC was computed, so the section
    // stays well formed but its CRC no longer fits.
    corrupted[12] ^= 0x01;
    // Tables are kept only for a key with a frequency, when a PAT listing the programme is
    // followed, on the PID it gives, by an intact PMT of that programme. The table cases each
    // break one of these conditions; the PMT ahead of the PAT comes before its PID is known.
    const struct {
        const char* what;
        PsiKey key;
        Bytes stream;
    } cases[] = {
        {"a PMT whose CRC does not match", kKey,
         Concat({Packets(0, Pat({{0x101, 0x100}})), Packets(0x100, corrupted)})},
        {"the PMT of another programme on the PID", kKey,
         Concat({Packets(0, Pat({{0x101, 0x100}})), Packets(0x100, Pmt(0x105, 0x210))})},
        {"a PAT without the programme", kKey,
         Concat({Packets(0, Pat({{0x102, 0x100}})), Packets(0x100, Pmt(0x101, 0x210))})},
        {"the PMT before the PAT only", kKey,
         Concat({Packets(0x100, Pmt(0x101, 0x210)), Packets(0, Pat({{0x101, 0x100}}))})},
        {"no frequency",
         {0, 0x101},
         Concat({Packets(0, Pat({{0x101, 0x100}})), Packets(0x100, Pmt(0x101, 0x210))})},
        {"bytes that are not packets", kKey, Bytes(2 * 188, 0x00)},
    };
    for (const auto& c : cases) {
        // A fresh prefill for each case, so a count of 0 cannot be blurred by an earlier one.
        CPsiPrefill prefill;
        const std::vector<Bytes> got = RunThrough(prefill, c.key, {c.stream});
        EXPECT_EQ(prefill.Count(), 0u) << c.what;
        ASSERT_EQ(got.size(), 1u) << c.what;
        EXPECT_EQ(got[0], c.stream) << c.what << ": the stream passes unchanged";
    }
}

TEST_F(PsiPrefillTest, SectionsCutIntoPacketsComeBackWholeAndTheOldestServiceGoesFirst) {
    // Section sizes around a packet's payload (184 bytes less the pointer field).
    const struct {
        // The first packet holds 183 section bytes after the pointer field, later ones 184. So 183
        // bytes fit in one packet, 184 need two, and 1021 need six: 183 + 4 * 184 = 919 leaves 102
        // for the last.
        std::size_t size;
        std::size_t packets;
    } sizes[] = {{16, 1}, {183, 1}, {184, 2}, {1021, 6}};
    for (const auto& s : sizes) {
        Bytes section(s.size);
        for (std::size_t i = 0; i < s.size; ++i) section[i] = static_cast<std::uint8_t>(i * 7);
        section[0] = 0x02;
        // The header must state the real length, because the assembler finds the section's end by
        // it: 1021 - 3 = 1018 is written as 33 FA.
        section[1] = static_cast<std::uint8_t>(0x30 | ((s.size - 3) >> 8));
        section[2] = static_cast<std::uint8_t>(s.size - 3);
        const Bytes packets = Packets(0x100, section);
        EXPECT_EQ(packets.size(), s.packets * 188) << s.size;
        EXPECT_EQ(SectionsOf(packets, 0x100), std::vector<Bytes>{section}) << s.size;
    }

    const Bytes pat = Pat({{0x101, 0x100}});
    // Programme 0 in a PAT gives the network PID, so it is never returned as a PMT PID, even when
    // asked for. The PAT cut by 5 bytes loses its CRC and half of its only PID, and gives 0 as
    // well.
    const struct {
        Bytes pat;
        std::uint16_t program;
        std::uint16_t pmtPid;  // 0: none
    } pats[] = {
        {Pat({{0x101, 0x100}, {0x102, 0x1FFE}}), 0x102, 0x1FFE},
        {Pat({{0x0000, 0x0010}, {0x101, 0x100}}), 0x101, 0x100},
        {Pat({{0x0000, 0x0010}}), 0x0000, 0},
        {Bytes(pat.begin(), pat.end() - 5), 0x101, 0},
        {Bytes{0x02, 0xB0, 0x09, 0, 1, 0xC1, 0, 0, 0, 0, 0, 0}, 0x101, 0},
    };
    for (const auto& p : pats) EXPECT_EQ(PmtPidIn(p.pat, p.program), p.pmtPid);

    CPsiPrefill prefill;
    // The loop runs once more than the limit, so the last Keep() pushes out the first service,
    // 474000, while 474001 stays.
    for (std::uint32_t k = 0; k <= CPsiPrefill::kMaxServices; ++k)
        prefill.Keep({474000 + k, 0x101}, pat, Pmt(0x101, 0x210));
    EXPECT_EQ(prefill.Count(), CPsiPrefill::kMaxServices);
    EXPECT_TRUE(prefill.PacketsFor({474000, 0x101}).empty());
    EXPECT_FALSE(prefill.PacketsFor({474000 + 1, 0x101}).empty());
    // Kept again: the newer tables replace the older ones.
    const Bytes newer = Pmt(0x101, 0x220);
    // Both PMTs carry version 0, so the replacement goes by the key and not by a higher version
    // number.
    prefill.Keep({474000 + 1, 0x101}, pat, newer);
    EXPECT_EQ(SectionsOf(prefill.PacketsFor({474000 + 1, 0x101}), 0x100),
              std::vector<Bytes>{newer});
}
