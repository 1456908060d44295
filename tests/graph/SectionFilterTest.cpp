// The live graph's section source: whole tables, single sections, extension filter, versions,
// CRC, time-out and closing.
#include <gtest/gtest.h>

#include <future>
#include <thread>
#include <vector>

#include "graph/SectionFilter.h"
#include "base/Crc32.h"

using namespace std::chrono_literals;

namespace {
using Bytes = std::vector<std::uint8_t>;

// Builds a long-form section: 8 header bytes, a body counting up from 0, and a 4-byte CRC. Since
// bodies count up alike, tests tell sections apart by bodySize.
Bytes Section(int tableId, int ext, int version, int number, int last, int bodySize,
              bool goodCrc = true) {
    // The length field counts what follows it: 5 more header bytes, the body and the CRC. A body
    // of 300 gives 309 (0x135), so the bytes 0xB1 0x35 and 312 bytes in total.
    int length = 5 + bodySize + 4;
    Bytes s{static_cast<std::uint8_t>(tableId), static_cast<std::uint8_t>(0xB0 | (length >> 8)),
            static_cast<std::uint8_t>(length),  static_cast<std::uint8_t>(ext >> 8),
            static_cast<std::uint8_t>(ext),     static_cast<std::uint8_t>(0xC1 | (version << 1)),
            static_cast<std::uint8_t>(number),  static_cast<std::uint8_t>(last)};
    for (int i = 0; i < bodySize; ++i) s.push_back(static_cast<std::uint8_t>(i));
    std::uint32_t crc = Crc32Mpeg(s.data(), s.size());
    // One flipped bit is enough to make the checksum fail while the section stays well formed.
    if (!goodCrc) crc ^= 1;
    s.insert(s.end(), {static_cast<std::uint8_t>(crc >> 24), static_cast<std::uint8_t>(crc >> 16),
                       static_cast<std::uint8_t>(crc >> 8), static_cast<std::uint8_t>(crc)});
    return s;
}

// Packets of `pid` carrying the section (spanning packets when long).
Bytes Packets(int pid, const Bytes& section, int& cc) {
    Bytes out;
    std::size_t done = 0;
    bool first = true;
    while (done < section.size()) {
        // Filled with 0xFF beforehand, so whatever the section leaves free in its last packet is
        // stuffing.
        Bytes p(188, 0xFF);
        p[0] = 0x47;
        p[1] = static_cast<std::uint8_t>((first ? 0x40 : 0) | (pid >> 8));
        p[2] = static_cast<std::uint8_t>(pid);
        // 0x10 means payload without adaptation field. The caller's counter runs on across calls
        // and is cut to 4 bits here.
        p[3] = static_cast<std::uint8_t>(0x10 | (cc++ & 0x0F));
        std::size_t at = 4;
        // The pointer field, present only where a section starts: 0 says it begins right after.
        // The first packet thus holds 183 section bytes, later ones 184.
        if (first) p[at++] = 0;
        std::size_t n = std::min(section.size() - done, 188 - at);
        std::copy(section.begin() + done, section.begin() + done + n, p.begin() + at);
        done += n;
        first = false;
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

// Keeps one continuity counter for all its sends, whatever the PID. The filter is held by
// reference and must outlive it.
struct Feeder {
    CSectionFilter& filter;
    int cc = 0;
    void Send(int pid, const Bytes& section) {
        Bytes b = Packets(pid, section, cc);
        filter.Feed(b.data(), b.size());
    }
};

// Runs a request on another thread once it is registered.
std::future<std::pair<HRESULT, std::vector<Bytes>>> Ask(CSectionFilter& f, int pid, int table,
                                                        std::optional<std::uint16_t> ext,
                                                        bool whole, std::uint32_t timeout = 5000) {
    // The filter is captured by reference, so it must live until the future is done.
    auto fut = std::async(std::launch::async, [&f, pid, table, ext, whole, timeout] {
        std::vector<Bytes> sections;
        HRESULT hr =
            f.ReadSections(static_cast<std::uint16_t>(pid), static_cast<std::uint8_t>(table), ext,
                           timeout, whole, sections);
        return std::make_pair(hr, sections);
    });
    while (f.PendingRequests() == 0) std::this_thread::sleep_for(1ms);
    // The request is pending by now, so sections fed next are not missed. The loop accepts any
    // pending request, so call this only when none is waiting.
    return fut;
}
}  // namespace

TEST(SectionFilter, AWholeTableComesInSectionOrderOfOneVersion) {
    CSectionFilter f;
    Feeder feed{f};
    auto answer = Ask(f, 0x12, 0x4E, 0x0101, true);
    feed.Send(0x12, Section(0x4E, 0x0202, 1, 0, 1, 20));         // other service
    feed.Send(0x12, Section(0x4F, 0x0101, 1, 0, 1, 20));         // other table
    feed.Send(0x13, Section(0x4E, 0x0101, 1, 0, 1, 20));         // other PID
    feed.Send(0x12, Section(0x4E, 0x0101, 1, 1, 2, 300));        // spans two packets
    feed.Send(0x12, Section(0x4E, 0x0101, 1, 1, 2, 300));        // repeated
    // Version 2 has sections 0 and 1 only; section 1 of version 1 must not count towards it.
    feed.Send(0x12, Section(0x4E, 0x0101, 2, 0, 1, 30));         // new version: starts again
    feed.Send(0x12, Section(0x4E, 0x0101, 2, 1, 1, 31, false));  // bad CRC: ignored
    // Still waiting proves that neither the old section 1 nor the corrupt one completed the table.
    EXPECT_EQ(answer.wait_for(50ms), std::future_status::timeout);
    feed.Send(0x12, Section(0x4E, 0x0101, 2, 1, 1, 32));
    auto [hr, sections] = answer.get();
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(sections.size(), 2u);
    EXPECT_EQ(sections[0], Section(0x4E, 0x0101, 2, 0, 1, 30));
    // Body size 32, not 31: the good copy was taken.
    EXPECT_EQ(sections[1], Section(0x4E, 0x0101, 2, 1, 1, 32));
}

TEST(SectionFilter, OneSectionAndShortSections) {
    CSectionFilter f;
    Feeder feed{f};
    auto one = Ask(f, 0x11, 0x42, std::nullopt, false);
    // Number 3 of 0 to 5 answers at once because a single section was asked for, and without an
    // extension filter 7 matches.
    feed.Send(0x11, Section(0x42, 7, 0, 3, 5, 10));
    auto [hr, sections] = one.get();
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(sections.size(), 1u);
    EXPECT_EQ(sections[0][6], 3);

    // A time offset table is a short section: no extension, no numbering.
    auto tot = Ask(f, 0x14, 0x73, std::nullopt, true);
    // 0x70 leaves the syntax bit clear; length 7 plus the 3 leading bytes makes 10.
    Bytes s{0x73, 0x70, 0x07, 1, 2, 3, 4, 5, 0xF0, 0x00};
    feed.Send(0x14, s);
    auto [hr2, totSections] = tot.get();
    ASSERT_EQ(hr2, S_OK);
    EXPECT_EQ(totSections[0], s);
}

TEST(SectionFilter, TimeOutAndCloseFailWithNothing) {
    CSectionFilter f;
    auto start = std::chrono::steady_clock::now();
    std::vector<Bytes> sections;
    EXPECT_EQ(f.ReadSections(0x12, 0x4E, std::nullopt, 100, true, sections), E_FAIL);
    EXPECT_GE(std::chrono::steady_clock::now() - start, 90ms);
    EXPECT_TRUE(sections.empty());

    // The 60 s limit is far beyond the 1 s checked below, so only Close can end this wait in time.
    auto waiting = Ask(f, 0x12, 0x4E, std::nullopt, true, 60000);
    start = std::chrono::steady_clock::now();
    f.Close();
    auto [hr, got] = waiting.get();
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_TRUE(got.empty());
    EXPECT_LT(std::chrono::steady_clock::now() - start, 1s);
    EXPECT_EQ(f.ReadSections(0x12, 0x4E, std::nullopt, 1000, true, sections), E_FAIL);
}

// Buffers need not end on packet boundaries; garbage before a sync byte is skipped.
TEST(SectionFilter, PacketsSplitAcrossBuffersAreReassembled) {
    CSectionFilter f;
    auto answer = Ask(f, 0x12, 0x4E, std::nullopt, true);
    int cc = 0;
    // Two bytes that are not 0x47 shift every packet off the buffer grid.
    Bytes stream{0x00, 0x13};
    Bytes packets = Packets(0x12, Section(0x4E, 1, 0, 0, 0, 400), cc);
    stream.insert(stream.end(), packets.begin(), packets.end());
    // The 412-byte section takes three packets (183 + 184 + 45). With the two leading bytes that
    // is 566 bytes, fed as five pieces of 100 and one of 66.
    for (std::size_t off = 0; off < stream.size(); off += 100)
        f.Feed(stream.data() + off, std::min<std::size_t>(100, stream.size() - off));
    auto [hr, sections] = answer.get();
    ASSERT_EQ(hr, S_OK);
    EXPECT_EQ(sections[0].size(), 400u + 12);
}
