// How long the direct reader may hold a scan: the PMT reads of one multiplex share one deadline,
// and a stop request ends the read in progress. On virtual time (1 ms per packet read).
#include <gtest/gtest.h>

#include <atomic>

#include "channels/ChannelRecordBuilder.h"
#include "si/SiParser.h"
#include "tests/si/LogCapture.h"
#include "tests/si/SiTestUtil.h"

using namespace sitest;

namespace {

// Counts the PID filters programmed and raises a stop flag before read number `stopAt`.
class CWatchedSource : public CFakePacketSource {
public:
    std::atomic<bool> stop{false};
    std::uint64_t stopAt = 0;  // 0: never
    std::vector<std::uint16_t> filters;

    int SetPidFilter(std::uint16_t* pids) override {
        filters.push_back(pids[0]);
        return CFakePacketSource::SetPidFilter(pids);
    }
    std::uint32_t ReadStream(std::uint8_t* buffer, std::int32_t size) override {
        if (stopAt != 0 && reads + 1 >= stopAt) stop.store(true);
        return CFakePacketSource::ReadStream(buffer, size);
    }
    bool Filtered(std::uint16_t pid) const {
        return std::find(filters.begin(), filters.end(), pid) != filters.end();
    }
};

// One TV service 0x101 (PMT 0x100, SDT) listed first (or after them: tvLast), and `missing`
// programmes whose PMTs (0x1000 on) are never sent; the PAT split into sections of
// `perSection` entries.
std::vector<Packet> MuxWithMissingPmts(int missing, int perSection, bool tvLast = false) {
    std::vector<PatEntry> entries;
    if (!tvLast) entries.push_back({0x101, 0x100});
    for (int i = 0; i < missing; ++i)
        entries.push_back(
            {static_cast<std::uint16_t>(0x1000 + i), static_cast<std::uint16_t>(0x1000 + i)});
    if (tvLast) entries.push_back({0x101, 0x100});
    const int sections = (static_cast<int>(entries.size()) + perSection - 1) / perSection;
    std::vector<Bytes> pat;
    for (int n = 0; n < sections; ++n) {
        Bytes body;
        for (int i = n * perSection;
             i < (n + 1) * perSection && i < static_cast<int>(entries.size()); ++i) {
            Put16(body, entries[i].program);
            Put16(body, 0xE000u | entries[i].pmtPid);
        }
        pat.push_back(LongSection(0x00, 1, 0, n, sections - 1, body));
    }
    int ccPat = 0, ccPmt = 0, ccSdt = 0;
    std::vector<Packet> out = Packetize(0, pat, false, ccPat);
    const auto pmt =
        Packetize(0x100, {Pmt(0x101, 0x110, {{0x02, 0x110, {}}, {0x03, 0x120, Language("deu")}})},
                  false, ccPmt);
    const auto sdt = Packetize(0x11, {Sdt(1, {{0x101, ServiceDescriptor(1, "Vorn", "Vorn Eins")}})},
                               false, ccSdt);
    out.insert(out.end(), pmt.begin(), pmt.end());
    out.insert(out.end(), sdt.begin(), sdt.end());
    return out;
}

std::size_t Count(const std::string& text, const std::string& what) {
    std::size_t n = 0;
    for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

}  // namespace

// A PAT of hundreds of programmes without PMTs costs one PMT time-out, not one each: the first
// eleven missing PMTs get their short first try of 1 s each, which uses up the shared 11 s, and
// the others are not read at all. In one section (253 programmes) the PAT still completes and
// the SDT is read (the listed service is kept); 500 programmes in two sections run into the
// PAT's own time-out as before.
TEST(SiParser, PmtReadsOfOneMultiplexShareOneDeadline) {
    struct Case {
        int missing;
        int perSection;  // a PAT section holds at most 253 programmes
        bool kept;
        int unread;
    };
    for (const Case c : {Case{252, 253, true, 252}, Case{499, 250, false, 249}}) {
        LogPath();
        const std::size_t logStart = LogText().size();
        CWatchedSource source;
        source.packets = MuxWithMissingPmts(c.missing, c.perSection);
        CSiParser parser;
        ChannelList channels;
        parser.StartScan(&source);
        const std::uint32_t start = source.now;
        parser.ScanFrequency(474000, 21, 8);
        BuildRecords(parser.Entries(), channels);
        const std::uint32_t spent = source.now - start;
        EXPECT_GE(spent, 11000u) << c.perSection;
        EXPECT_LE(spent, 12000u) << c.perSection;

        const ServiceEntry* tv = parser.FindService(0x101);
        ASSERT_NE(tv, nullptr);
        EXPECT_EQ(tv->video_pid, 0x110);  // its PMT came first and was read
        EXPECT_EQ(parser.Current()->services.size(), static_cast<std::size_t>(c.perSection));
        EXPECT_EQ(channels.size(), c.kept ? 1u : 0u) << c.perSection;
        EXPECT_EQ(source.Filtered(0x11), c.kept) << c.perSection;
        EXPECT_TRUE(source.Filtered(0x1000));
        EXPECT_TRUE(source.Filtered(0x100A));
        EXPECT_FALSE(source.Filtered(0x100B));
        const std::string log = LogText().substr(logStart);
        // Only the PAT of two sections times out; the short tries write no time-out line.
        EXPECT_EQ(Count(log, "\n*** TIME OUT ON PID: 0x"), c.kept ? 0u : 1u) << log.substr(0, 2000);
        EXPECT_NE(log.find("(" + std::to_string(c.unread) +
                           ")PMTs not read: the multiplex's PMT time is used up\n"),
                  std::string::npos);
    }
}

// A missing PMT listed first does not cost the programme after it its PMT: it gets its short
// try, the present PMT is read, and then the missing one waits for the rest of the 11 s (with
// its time-out line), so the multiplex takes about one PMT time-out as before.
TEST(SiParser, AMissingPmtListedFirstLeavesTheNextProgrammesTheirPmts) {
    LogPath();
    const std::size_t logStart = LogText().size();
    CWatchedSource source;
    source.packets = MuxWithMissingPmts(2, 10, true);
    CSiParser parser;
    ChannelList channels;
    parser.StartScan(&source);
    const std::uint32_t start = source.now;
    parser.ScanFrequency(474000, 21, 8);
    BuildRecords(parser.Entries(), channels);
    const std::uint32_t spent = source.now - start;
    EXPECT_GE(spent, 11000u);
    EXPECT_LE(spent, 12500u);
    const ServiceEntry* tv = parser.FindService(0x101);
    ASSERT_NE(tv, nullptr);
    EXPECT_EQ(tv->video_pid, 0x110);
    EXPECT_EQ(channels.size(), 1u);
    const std::string log = LogText().substr(logStart);
    EXPECT_EQ(Count(log, "\n*** TIME OUT ON PID: 0x1000\n"), 1u) << log.substr(0, 2000);
    // The second missing one found the time used up.
    EXPECT_EQ(Count(log, "\n*** TIME OUT ON PID: 0x1001\n"), 0u);
    EXPECT_NE(log.find("(1)PMTs not read: the multiplex's PMT time is used up\n"),
              std::string::npos);
}

// The deadline belongs to one multiplex: the next frequency's PMTs get the full time again.
TEST(SiParser, EachMultiplexHasItsOwnPmtDeadline) {
    LogPath();
    CWatchedSource source;
    source.packets = MuxWithMissingPmts(3, 10);
    CSiParser parser;
    ChannelList channels;
    parser.StartScan(&source);
    parser.ScanFrequency(474000, 21, 8);
    const std::uint32_t start = source.now;
    source.filters.clear();
    source.pos = 0;
    parser.ScanFrequency(482000, 22, 8);
    BuildRecords(parser.Entries(), channels);
    // Read again: 0x101's PMT, then the first missing one waits the whole 11 s.
    EXPECT_GE(source.now - start, 11000u);
    EXPECT_TRUE(source.Filtered(0x100));
    EXPECT_TRUE(source.Filtered(0x1000));
    EXPECT_EQ(channels.size(), 2u);
}

// A stop request ends the read in progress at its next packet, without the time-out line, and
// no other read starts: neither the remaining PMTs nor the SDT.
TEST(SiParser, StopEndsTheReadInProgressAndStartsNoOther) {
    LogPath();
    const std::size_t logStart = LogText().size();
    CWatchedSource source;
    source.packets = MuxWithMissingPmts(5, 10);
    source.stopAt = 500;  // inside the first try of PMT 0x1000
    CSiParser parser;
    parser.SetStopFlag(&source.stop);
    parser.StartScan(&source);
    parser.ScanFrequency(474000, 21, 8);
    EXPECT_EQ(source.reads, 500u);
    EXPECT_FALSE(source.streaming);
    EXPECT_EQ(source.filters.back(), 0x1000);
    EXPECT_FALSE(source.Filtered(0x11));
    const std::string log = LogText().substr(logStart);
    EXPECT_EQ(log.find("TIME OUT"), std::string::npos);
    EXPECT_EQ(log.find("PMTs not read"), std::string::npos);
    // While the flag stays set nothing is read and the device is not touched.
    const std::size_t filters = source.filters.size();
    SectionContext ctx{};
    parser.SetTimeout(11000);
    EXPECT_FALSE(parser.ReadTable(0x0000, 0x00, ctx, 0));
    EXPECT_EQ(source.reads, 500u);
    EXPECT_EQ(source.filters.size(), filters);
}
