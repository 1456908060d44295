// Streams written by the project's generator, played through the direct reader on virtual
// time: tight packing of every table, and every kind of section fault on every table, never
// crash and keep what can be kept.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/Crc32.h"
#include "channels/ChannelRecordBuilder.h"
#include "si/SiParser.h"
#include "tests/common/TempFolder.h"
#include "tests/si/SiTestUtil.h"
#include "tools/tsgen/Crc32.h"
#include "tools/tsgen/TsGenerator.h"

using namespace sitest;

namespace {

struct TempDir {
    vorn_test::CTempFolder folder{"si-gen"};
    const std::string path = folder.Path();
};

tsgen::MuxDesc Example() {
    tsgen::MuxDesc mux;
    mux.media = false;
    mux.duration_s = 2;
    mux.start_utc = 1766070000;
    mux.repetition.sdt_ms = 300;
    mux.services.push_back(tsgen::ServiceDesc::Tv(0x0101, "Vorn Eins", 0x100, 0x110, 0x120, "deu"));
    mux.services.push_back(tsgen::ServiceDesc::Tv(0x0102, "Vorn Zwei", 0x200, 0x210, 0x220, "eng"));
    mux.services.push_back(tsgen::ServiceDesc::Radio(0x0103, "Vorn Radio", 0x300, 0x320, "deu"));
    return mux;
}

// The file's packets from its first sync byte on, as a driver hands them out.
std::vector<Packet> ReadPackets(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in),
                                          std::istreambuf_iterator<char>()};
    std::size_t start = 0;
    while (start + 188 < bytes.size() && !(bytes[start] == 0x47 && bytes[start + 188] == 0x47))
        ++start;
    std::vector<Packet> packets;
    for (std::size_t at = start; at + 188 <= bytes.size(); at += 188) {
        Packet p;
        std::copy(bytes.begin() + static_cast<long>(at),
                  bytes.begin() + static_cast<long>(at + 188), p.begin());
        packets.push_back(p);
    }
    return packets;
}

std::size_t Scan(const tsgen::MuxDesc& mux, const std::string& dir, ChannelList& channels) {
    const std::string file = dir + "/mux.ts";
    const auto r = tsgen::TsGenerator::Write(mux, file, dir);
    EXPECT_TRUE(r.ok) << r.error;
    CFakePacketSource source;
    source.packets = ReadPackets(file);
    CSiParser parser;
    parser.StartScan(&source);
    parser.ScanFrequency(474000, 21, 8);
    BuildRecords(parser.Entries(), channels);
    return channels.size();
}

}  // namespace

// The viewer's table-driven section CRC against the generator's bitwise one: the check value,
// every length up to a long section over two byte patterns, and single-bit changes, which
// each CRC must see.
TEST(GeneratedStream, TheViewersCrcAgreesWithTheGeneratorsBitwiseCrc) {
    const std::string check = "123456789";
    const auto* c = reinterpret_cast<const std::uint8_t*>(check.data());
    EXPECT_EQ(Crc32Mpeg(c, check.size()), 0x0376E6E7u);
    EXPECT_EQ(tsgen::Crc32Mpeg2(c, check.size()), 0x0376E6E7u);
    EXPECT_EQ(Crc32Mpeg(c, 0), 0xFFFFFFFFu);
    for (unsigned seed : {7u, 0xA5u}) {
        std::vector<std::uint8_t> data(4096);
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::uint8_t>(i * 131 + seed * (i >> 8));
        for (std::size_t n = 0; n <= data.size(); n += n < 300 ? 1 : 37)
            ASSERT_EQ(Crc32Mpeg(data.data(), n), tsgen::Crc32Mpeg2(data.data(), n)) << n;
        const std::uint32_t whole = Crc32Mpeg(data.data(), 1024);
        for (std::size_t bit = 0; bit < 1024 * 8; bit += 61) {
            data[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
            const std::uint32_t changed = Crc32Mpeg(data.data(), 1024);
            EXPECT_NE(changed, whole) << bit;
            EXPECT_EQ(changed, tsgen::Crc32Mpeg2(data.data(), 1024)) << bit;
            data[bit / 8] ^= static_cast<std::uint8_t>(1u << (bit % 8));
        }
    }
}

TEST(GeneratedStream, EveryPackingFindsAllServices) {
    TempDir dir;
    for (auto packing : {tsgen::Packing::Packed, tsgen::Packing::OnePerPacket}) {
        for (auto psi : {tsgen::Packing::Packed, tsgen::Packing::OnePerPacket}) {
            tsgen::MuxDesc mux = Example();
            mux.packing = packing;
            mux.pat_pmt_packing = psi;
            ChannelList channels;
            EXPECT_EQ(Scan(mux, dir.path, channels), 3u);
        }
    }
}

TEST(GeneratedStream, SectionFaultsNeverCrashAndKeepWhatCanBeKept) {
    TempDir dir;
    using Kind = tsgen::SectionFault::Kind;
    // Only the first repetition is faulty. A bad CRC is not checked, an overlong section
    // swallows stuffing or the next section's bytes, a pointer past the packet loses that
    // repetition only: all three services are found. A cut section is handled as it came (its
    // number counts as received), so the services it no longer lists, or whose audio stream it
    // cut off, are lost; a descriptor claiming bytes beyond its loop is not read, so that SDT
    // service has no type.
    struct Case {
        Kind kind;
        std::size_t pat, pmt, sdt;
    };
    const Case cases[] = {{Kind::BadCrc, 3, 3, 3},
                          {Kind::SectionLengthShort, 1, 0, 2},
                          {Kind::SectionLengthLong, 3, 3, 3},
                          {Kind::DescriptorOverrun, 3, 3, 2},
                          {Kind::PointerPastPacket, 3, 3, 3}};
    for (const Case& c : cases) {
        for (tsgen::Table table : {tsgen::Table::Pat, tsgen::Table::Pmt, tsgen::Table::Sdt}) {
            tsgen::MuxDesc mux = Example();
            mux.packing = tsgen::Packing::Packed;
            mux.pat_pmt_packing = tsgen::Packing::Packed;
            tsgen::SectionFault fault;
            fault.kind = c.kind;
            fault.table = table;
            fault.count = 1;
            mux.section_faults.push_back(fault);
            ChannelList channels;
            const std::size_t found = Scan(mux, dir.path, channels);
            const std::size_t expected = table == tsgen::Table::Pat   ? c.pat
                                         : table == tsgen::Table::Pmt ? c.pmt
                                                                      : c.sdt;
            EXPECT_EQ(found, expected) << "fault " << int(c.kind) << " table " << int(table);
            for (const auto& r : channels) {
                EXPECT_GE(r->audio_pid, 33);
                EXPECT_LE(r->ServiceName().size(), 255u);
            }
        }
    }
}

TEST(GeneratedStream, ContinuityGapsAndLeadingGarbage) {
    TempDir dir;
    tsgen::MuxDesc mux = Example();
    mux.packing = tsgen::Packing::Packed;
    mux.cc_gaps.push_back({0x11, 0, 3, 1});
    mux.cc_gaps.push_back({0x100, 0, 2, 1});
    mux.leading_garbage_bytes = 77;
    ChannelList channels;
    EXPECT_LE(Scan(mux, dir.path, channels), 3u);
    tsgen::MuxDesc stuffing = Example();
    stuffing.stuffing_only = true;
    ChannelList none;
    EXPECT_EQ(Scan(stuffing, dir.path, none), 0u);
}
