// The PID probe of recordings: hand-made packets for the edge cases, the ffmpeg streams for the
// ordinary ones.
#include <gtest/gtest.h>

#include <algorithm>

#include <unistd.h>

#include <fstream>
#include <vector>

#include "graph/PidProbe.h"
#include "tests/common/FifoWatchdog.h"
#include "tests/graph/GraphTestSupport.h"

using namespace graphtest;

namespace {
using Bytes = std::vector<std::uint8_t>;

// One packet carrying one section from byte 5 (pointer_field 0), stuffed with 0xFF.
Bytes Packet(int pid, const Bytes& section) {
    Bytes p(188, 0xFF);
    p[0] = 0x47;
    p[1] = static_cast<std::uint8_t>(0x40 | (pid >> 8));
    p[2] = static_cast<std::uint8_t>(pid);
    p[3] = 0x10;
    p[4] = 0;
    std::copy(section.begin(), section.end(), p.begin() + 5);
    return p;
}

// A section with the header fields the probe reads; body after byte 8 (CRC left as zeros).
Bytes Section(int tableId, int extension, const Bytes& body) {
    int length = static_cast<int>(body.size()) + 5 + 4;
    // Made at its full size: header, body, four CRC bytes.
    Bytes s(8 + body.size() + 4, 0);
    s[0] = static_cast<std::uint8_t>(tableId);
    s[1] = static_cast<std::uint8_t>(0xB0 | (length >> 8));
    s[2] = static_cast<std::uint8_t>(length);
    s[3] = static_cast<std::uint8_t>(extension >> 8);
    s[4] = static_cast<std::uint8_t>(extension);
    s[5] = 0xC1;
    std::copy(body.begin(), body.end(), s.begin() + 8);
    return s;
}

Bytes Pat(std::vector<std::pair<int, int>> programs) {
    Bytes body;
    for (auto [number, pid] : programs)
        body.insert(body.end(),
                    {static_cast<std::uint8_t>(number >> 8), static_cast<std::uint8_t>(number),
                     static_cast<std::uint8_t>(0xE0 | (pid >> 8)), static_cast<std::uint8_t>(pid)});
    return Packet(0, Section(0x00, 1, body));
}

Bytes Pmt(int pmtPid, int program, std::vector<std::pair<int, int>> streams) {
    Bytes body{0xE1, 0x00, 0xF0, 0x00};  // PCR PID, program_info_length 0
    for (auto [type, pid] : streams)
        body.insert(body.end(),
                    {static_cast<std::uint8_t>(type), static_cast<std::uint8_t>(0xE0 | (pid >> 8)),
                     static_cast<std::uint8_t>(pid), 0xF0, 0x00});
    return Packet(pmtPid, Section(0x02, program, body));
}

Bytes Stuffing(int count) {
    Bytes out;
    for (int i = 0; i < count; ++i) {
        Bytes p(188, 0xFF);
        p[0] = 0x47;
        p[1] = 0x1F;
        p[2] = 0xFF;
        p[3] = 0x10;
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

Bytes With(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

std::string Write(const TempDir& dir, const std::string& name, const std::vector<Bytes>& parts,
                  int leading = 0) {
    std::string path = dir.File(name);
    std::ofstream out(path, std::ios::binary);
    for (int i = 0; i < leading; ++i) out.put(0);
    for (const Bytes& b : parts) out.write(reinterpret_cast<const char*>(b.data()), b.size());
    return path;
}
}  // namespace

TEST(PidProbe, Cases) {
    TempDir dir;
    struct Case {
        const char* name;
        std::vector<Bytes> parts;
        int leading;
        bool found;
        int audio, video;
    } cases[] = {
        {"tv",
         {Stuffing(3), Pat({{0, 0x10}, {5, 0x100}}),
          Pmt(0x100, 5, {{0x02, 0x200}, {0x03, 0x201}, {0x04, 0x202}})},
         0,
         true,
         0x201,
         0x200},
        {"radio",
         {Pat({{6, 0x110}}), Pmt(0x110, 6, {{0x04, 0x300}}), Stuffing(20)},
         0,
         true,
         0x300,
         0x300},
        {"stuffing", {Stuffing(2000)}, 0, false, -1, -1},
        {"unaligned",
         {Pat({{5, 0x100}}), Pmt(0x100, 5, {{0x02, 0x200}, {0x03, 0x201}})},
         1,
         false,
         -1,
         -1},
        {"ac3 first",
         {Pat({{5, 0x100}}), Pmt(0x100, 5, {{0x06, 0x210}, {0x02, 0x200}, {0x03, 0x211}})},
         0,
         true,
         0x211,
         0x200},
        {"video only", {Pat({{5, 0x100}}), Pmt(0x100, 5, {{0x01, 0x200}})}, 0, false, -1, 0x200},
        // PSI PIDs and the null PID are no audio or video PIDs: the next usable stream is taken.
        {"psi and null pids",
         {Pat({{5, 0x100}}), Pmt(0x100, 5,
                                 {{0x02, 0x1FFF},
                                  {0x03, 0x12},
                                  {0x04, 0x1FFF},
                                  {0x02, 0x11},
                                  {0x02, 0x200},
                                  {0x03, 0x20},
                                  {0x03, 0x201}})},
         0,
         true,
         0x201,
         0x200},
        // A PMT before its PAT is not looked at; the next one is.
        {"pmt first",
         {Pmt(0x100, 5, {{0x03, 0x299}}), Pat({{5, 0x100}}), Pmt(0x100, 5, {{0x03, 0x201}})},
         0,
         true,
         0x201,
         0x201},
    };
    for (const Case& c : cases) {
        std::int32_t audio = 0, video = 0;
        CPidProbe probe(&audio, &video);
        EXPECT_EQ(probe.ProbeFile(Write(dir, std::string(c.name) + ".ts", c.parts, c.leading)),
                  c.found)
            << c.name;
        EXPECT_EQ(audio, c.audio) << c.name;
        EXPECT_EQ(video, c.video) << c.name;
    }
}

TEST(PidProbe, MissingFileAndTheGeneratedStreams) {
    std::int32_t audio = 0, video = 0;
    CPidProbe probe(&audio, &video);
    EXPECT_FALSE(probe.ProbeFile("/nonexistent/x.ts"));
    EXPECT_EQ(audio, -1);
    // A named pipe chosen as a recording is refused at once, as a missing file is.
    TempDir dir;
    const std::string fifo = dir.File("pipe.ts");
    ASSERT_TRUE(vorn_test::MakeFifo(fifo));
    bool probed = true;
    EXPECT_TRUE(vorn_test::EndsWithoutWaiting(fifo, [&] { probed = probe.ProbeFile(fifo); }));
    EXPECT_FALSE(probed);
    EXPECT_EQ(audio, -1);
    EXPECT_TRUE(probe.ProbeFile(Fixture("tv.ts")));
    EXPECT_EQ(audio, 0x201);
    EXPECT_EQ(video, 0x200);
    EXPECT_EQ(probe.ProgramNumber(), 16);
    EXPECT_TRUE(probe.ProbeFile(Fixture("radio.ts")));
    EXPECT_EQ(audio, 0x300);
    EXPECT_EQ(video, 0x300);
}

// Lengths that point past the packet are read only as far as the packet; a section_length
// beyond what a PAT or PMT may declare (1021) makes the section malformed: it is ignored.
TEST(PidProbe, OverlongLengthsStopAtThePacketEnd) {
    for (int length : {1022, 0xFFF}) {
        const auto high = static_cast<std::uint8_t>(0xB0 | (length >> 8));
        const auto low = static_cast<std::uint8_t>(length);
        std::int32_t audio = 0, video = 0;
        CPidProbe probe(&audio, &video);
        Bytes pat = Pat({{5, 0x100}});
        pat[5 + 1] = high;
        pat[5 + 2] = low;
        probe.WalkPackets(pat.data(), pat.size());
        EXPECT_TRUE(probe.PmtPids().empty()) << length;
        Bytes all = Pat({{5, 0x100}});
        Bytes pmt = Pmt(0x100, 5, {{0x03, 0x201}});
        pmt[5 + 1] = high;
        pmt[5 + 2] = low;
        all.insert(all.end(), pmt.begin(), pmt.end());
        probe.WalkPackets(all.data(), all.size());
        EXPECT_EQ(audio, 0) << length;  // untouched
    }
    std::int32_t audio = 0, video = 0;
    CPidProbe probe(&audio, &video);
    Bytes pat = Pat({{5, 0x100}});
    pat[5 + 1] = 0xB3;  // section_length 1021: allowed, and past the packet's end
    pat[5 + 2] = 0xFD;
    Bytes pmt = Pmt(0x100, 5, {{0x03, 0x201}});
    pmt[5 + 1] = 0xB3;
    pmt[5 + 2] = 0xFD;
    pmt[5 + 10] = 0xF0;  // program_info_length 0xFF: past the packet
    pmt[5 + 11] = 0xFF;
    Bytes all = pat;
    all.insert(all.end(), pmt.begin(), pmt.end());
    probe.WalkPackets(all.data(), all.size());
    EXPECT_EQ(audio, 0);  // untouched
    ASSERT_FALSE(probe.PmtPids().empty());
    EXPECT_EQ(probe.PmtPids()[0], 0x100);
}

// Reading ends after the first 64 MiB as at the end of the file: tables behind that are not
// seen, those just before it are.
TEST(PidProbe, ReadsAtMostTheFirst64MiB) {
    TempDir dir;
    const std::vector<Bytes> tables = {Pat({{5, 0x100}}),
                                       Pmt(0x100, 5, {{0x03, 0x201}, {0x02, 0x200}})};
    struct Case {
        const char* name;
        std::uint64_t lead;  // bytes of zeros (skipped packets) in front of the tables
        bool found;
    } cases[] = {
        {"before", CPidProbe::kMaxProbeBytes - 188 * 188, true},
        {"behind", CPidProbe::kMaxProbeBytes + 188 * 10, false},
    };
    for (const Case& c : cases) {
        const std::string path = dir.File(std::string(c.name) + ".ts");
        {
            std::ofstream(path, std::ios::binary).close();
            ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(c.lead / 188 * 188)), 0);
            std::ofstream out(path, std::ios::binary | std::ios::app);
            for (const Bytes& b : tables)
                out.write(reinterpret_cast<const char*>(b.data()), b.size());
            out.write(reinterpret_cast<const char*>(Stuffing(400).data()), 400 * 188);
        }
        std::int32_t audio = 0, video = 0;
        CPidProbe probe(&audio, &video);
        EXPECT_EQ(probe.ProbeFile(path), c.found) << c.name;
        EXPECT_EQ(audio, c.found ? 0x201 : -1) << c.name;
    }
}

// The probe knows the streams of every codec the scan keeps: of a PMT's sound its first MPEG
// stream, else its first stream of another codec; a private stream is sound with an (E-)AC-3
// descriptor only.
TEST(PidProbe, EveryCodecOfTheScanIsFoundWithItsCodec) {
    struct Stream {
        int type, pid;
        Bytes descriptors;
    };
    auto pmt = [](const std::vector<Stream>& streams) {
        Bytes body{0xE1, 0x00, 0xF0, 0x00};
        for (const Stream& s : streams) {
            body.insert(body.end(), {static_cast<std::uint8_t>(s.type),
                                     static_cast<std::uint8_t>(0xE0 | (s.pid >> 8)),
                                     static_cast<std::uint8_t>(s.pid), 0xF0,
                                     static_cast<std::uint8_t>(s.descriptors.size())});
            body.insert(body.end(), s.descriptors.begin(), s.descriptors.end());
        }
        return Packet(0x100, Section(0x02, 5, body));
    };
    const Bytes ac3{0x6A, 0x01, 0x00}, eac3{0x7A, 0x01, 0x00}, deu{0x0A, 0x04, 'd', 'e', 'u', 0};
    const Bytes teletext{0x56, 0x05, 'd', 'e', 'u', 0x09, 0x00};
    struct Case {
        const char* name;
        std::vector<Stream> streams;
        int audio, video;
        VideoCodec videoCodec;
        AudioCodec audioCodec;
    };
    const Case cases[] = {
        {"h264 aac",
         {{0x1B, 0x200, {}}, {0x0F, 0x201, deu}},
         0x201,
         0x200,
         VideoCodec::H264,
         AudioCodec::Aac},
        {"hevc eac3 then latm",
         {{0x24, 0x200, {}}, {0x06, 0x201, eac3}, {0x11, 0x202, {}}},
         0x201,
         0x200,
         VideoCodec::Hevc,
         AudioCodec::Eac3},
        {"mpeg sound wins",
         {{0x24, 0x200, {}}, {0x11, 0x201, {}}, {0x03, 0x202, {}}},
         0x202,
         0x200,
         VideoCodec::Hevc,
         AudioCodec::Mpeg},
        {"ac3 after teletext",
         {{0x02, 0x200, {}}, {0x06, 0x201, teletext}, {0x06, 0x202, With(deu, ac3)}},
         0x202,
         0x200,
         VideoCodec::Mpeg2,
         AudioCodec::Ac3},
        {"latm radio", {{0x11, 0x300, deu}}, 0x300, 0x300, VideoCodec::Mpeg2, AudioCodec::HeAac},
    };
    TempDir dir;
    for (const Case& c : cases) {
        std::int32_t audio = 0, video = 0;
        CPidProbe probe(&audio, &video);
        EXPECT_TRUE(probe.ProbeFile(
            Write(dir, std::string(c.name) + ".ts", {Pat({{5, 0x100}}), pmt(c.streams)})))
            << c.name;
        EXPECT_EQ(audio, c.audio) << c.name;
        EXPECT_EQ(video, c.video) << c.name;
        EXPECT_EQ(probe.FoundVideoCodec(), c.videoCodec) << c.name;
        EXPECT_EQ(probe.FoundAudioCodec(), c.audioCodec) << c.name;
        EXPECT_EQ(probe.ProgramNumber(), 5) << c.name;
    }
    // Streams of unknown types only, and private streams without a sound descriptor: no sound.
    std::int32_t audio = 0, video = 0;
    CPidProbe probe(&audio, &video);
    EXPECT_FALSE(probe.ProbeFile(Write(
        dir, "unknown.ts",
        {Pat({{5, 0x100}}),
         pmt({{0x80, 0x200, {}}, {0x06, 0x201, teletext}, {0x06, 0x202, deu}, {0x87, 0x203, {}}}),
         Stuffing(100)})));
    EXPECT_EQ(audio, -1);
    EXPECT_EQ(video, -1);
}
