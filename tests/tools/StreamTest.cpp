// Transport-level properties of generated files: packing modes, constant bit rate and PCR,
// table repetition, and each fault option producing exactly its fault.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <map>
#include <set>

#include "TsTestUtil.h"
#include "tools/tsgen/TsGenerator.h"

using namespace tsgen;
using tstest::Bytes;
using tstest::TsView;

namespace {

// Stream start in UTC seconds. It is fixed so that the tables, and with them the file bytes, do
// not depend on when the test runs.
constexpr std::int64_t kStart = 1766070000;

// Service i gets id and PMT PID 0x100 + i, video PID 0x200 + 2i and audio PID 0x201 + 2i; for i =
// 1 these are 0x101, 0x202 and 0x203. The tests use these numbers directly. From 257 services on,
// a PMT PID would run into the first video PID.
MuxDesc ManyServices(int count) {
    MuxDesc m;
    m.media = false;
    m.duration_s = 5;
    m.start_utc = kStart;
    for (int i = 0; i < count; ++i) {
        auto s = ServiceDesc::Tv(
            static_cast<std::uint16_t>(0x100 + i), "Vorn Programm " + std::to_string(i),
            static_cast<std::uint16_t>(0x100 + i), static_cast<std::uint16_t>(0x200 + 2 * i),
            static_cast<std::uint16_t>(0x201 + 2 * i));
        s.provider_name = "Vorn Rundfunkanstalt";
        // Began a minute before the stream and lasts an hour, so it is the present event
        // throughout.
        s.present = EventDesc::Make(static_cast<std::uint16_t>(i + 1), kStart - 60, 3600,
                                    "E" + std::to_string(i));
        m.services.push_back(s);
    }
    return m;
}

// Goes through a real file, so tests see what is on disk. A second call with the same folder and
// name overwrites the first, which is why comparisons pass two names. The check is EXPECT because
// ASSERT needs a void function.
TsView Generate(const MuxDesc& m, const std::string& dir, const std::string& name = "x.ts",
                std::size_t skip = 0) {
    const std::string path = dir + "/" + name;
    const WriteResult r = TsGenerator::Write(m, path);
    EXPECT_TRUE(r.ok) << r.error;
    return TsView(tstest::ReadFile(path), skip);
}

bool CrcOk(const Bytes& s) {
    // Running the MPEG CRC over a section together with its stored CRC leaves 0 if they agree.
    return tstest::ReferenceCrc(s.data(), s.size()) == 0;
}
int SectionLength(const Bytes& s) {
    // The 12-bit length counts the bytes after itself, so the whole section is three bytes longer.
    return (s[1] & 0x0F) << 8 | s[2];
}

// Packets of pid that start a section, with their pointer_field.
std::vector<std::pair<std::size_t, int>> Starts(const TsView& ts, std::uint16_t pid) {
    std::vector<std::pair<std::size_t, int>> out;
    for (std::size_t i = 0; i < ts.Count(); ++i) {
        const auto* p = ts.Packet(i);
        // A negative offset means the packet has no payload. The pointer_field is the first
        // payload byte, which holds for PIDs that carry sections only, not PES.
        if (tstest::Pid(p) == pid && tstest::Pusi(p) && tstest::PayloadOffset(p) >= 0)
            out.emplace_back(i, p[tstest::PayloadOffset(p)]);
    }
    return out;
}

}  // namespace

TEST(Packing, PackedPutsSeveralSectionsInAPacketAndSpansPackets) {
    const std::string dir = tstest::MakeTempDir();
    MuxDesc m = ManyServices(12);
    for (std::size_t i = 0; i < m.services.size(); i += 2)
        m.services[i].present->extended_text = std::string(200, 'x');  // longer than a packet
    const TsView ts = Generate(m, dir);
    // SDT of 12 services is longer than one packet.
    const auto sdt = tstest::Sections(ts, 0x11);
    ASSERT_FALSE(sdt.empty());
    // 184 bytes is the most payload a packet can hold, so this section has to continue in another
    // one.
    EXPECT_GT(sdt[0].bytes.size(), 184u);
    EXPECT_TRUE(CrcOk(sdt[0].bytes));
    // EIT p/f sections (two per service, sent together) share packets: some start at pointer > 0.
    const auto starts = Starts(ts, 0x12);
    // A pointer above 0 means the packet opens with the tail of an earlier section.
    EXPECT_TRUE(std::any_of(starts.begin(), starts.end(), [](auto& s) { return s.second > 0; }));
    const auto eit = tstest::Sections(ts, 0x12);
    std::map<std::size_t, int> perPacket;
    for (const auto& s : eit) {
        EXPECT_TRUE(CrcOk(s.bytes));
        // Counted by the packet in which a section begins. Starts() cannot show this, as a packet
        // has one pointer however many sections begin in it.
        ++perPacket[s.packet];
    }
    EXPECT_TRUE(
        std::any_of(perPacket.begin(), perPacket.end(), [](auto& kv) { return kv.second >= 2; }));
}

TEST(Packing, OnePerPacketStartsEverySectionAtPointerZero) {
    const std::string dir = tstest::MakeTempDir();
    MuxDesc m = ManyServices(12);
    m.packing = Packing::OnePerPacket;
    const TsView ts = Generate(m, dir);
    // One PID for each table kind: PAT, SDT, EIT, TOT and the PMT of the first service.
    for (std::uint16_t pid : {0x00, 0x11, 0x12, 0x14, 0x100}) {
        SCOPED_TRACE(pid);
        const auto starts = Starts(ts, pid);
        ASSERT_FALSE(starts.empty());
        for (const auto& s : starts) EXPECT_EQ(s.second, 0);
        const auto sections = tstest::Sections(ts, pid);
        std::set<std::size_t> packets;
        for (const auto& s : sections) {
            EXPECT_TRUE(CrcOk(s.bytes));
            EXPECT_TRUE(packets.insert(s.packet).second)
                << "two sections start in packet " << s.packet;
        }
    }
}

// With the packing left at its default, PAT and PMT still begin right behind the pointer, unlike
// the EIT in the packed test above.
TEST(Packing, PatAndPmtStartAtPointerZeroByDefault) {
    const std::string dir = tstest::MakeTempDir();
    const TsView ts = Generate(ManyServices(3), dir);
    for (std::uint16_t pid : {0x000, 0x100, 0x101, 0x102}) {
        for (const auto& s : Starts(ts, pid)) {
            EXPECT_EQ(s.second, 0) << pid;
        }
    }
}

TEST(Timing, ConstantBitRatePcrAndRepetitionRates) {
    const std::string dir = tstest::MakeTempDir();
    MuxDesc m = ManyServices(2);
    m.bitrate = 2000000;
    m.duration_s = 12;
    // The first service keeps its clock on video PID 0x200, so the loop below covers a shared PCR
    // PID and a separate one.
    m.services[1].pcr_pid = 0x1FE;  // a PCR PID of its own
    const TsView ts = Generate(m, dir);
    // 1504 bits at 2 Mbit/s last 0.752 ms, so 12 s need 15957.4 packets, rounded up to 15958.
    const double packetTime = 188 * 8 / 2e6;
    EXPECT_EQ(ts.Count(), static_cast<std::size_t>(std::ceil(12 / packetTime)));
    EXPECT_EQ(ts.data.size() % 188, 0u);

    for (std::uint16_t pid : {0x200, 0x1FE}) {
        SCOPED_TRACE(pid);
        std::vector<std::pair<std::size_t, std::uint64_t>> pcrs;
        for (std::size_t i = 0; i < ts.Count(); ++i)
            if (tstest::Pid(ts.Packet(i)) == pid)
                if (auto pcr = tstest::Pcr27(ts.Packet(i))) pcrs.emplace_back(i, *pcr);
        // At no more than 40 ms apart, 12 s hold at least 300 clock values.
        ASSERT_GT(pcrs.size(), 300u);
        for (std::size_t k = 1; k < pcrs.size(); ++k) {
            // PCR counts at 27 MHz, so the division gives seconds.
            const double dt = static_cast<double>(pcrs[k].second - pcrs[k - 1].second) / 27e6;
            EXPECT_LE(dt, 0.040);
            // PCR advances exactly with the packet position at the stated bit rate.
            EXPECT_NEAR(dt, static_cast<double>(pcrs[k].first - pcrs[k - 1].first) * packetTime,
                        1e-6);
        }
    }

    // Shortest and longest time between repetitions of a table, measured in packets. An ext of
    // 0xFFFF accepts any table_id_extension. Only section 0 counts, so a table of several sections
    // is one repetition; a TOT has no section number, its byte 6 belongs to the time, hence the
    // exception for 0x73.
    auto interval = [&](std::uint16_t pid, std::uint8_t table, std::uint16_t ext) {
        std::vector<std::size_t> at;
        for (const auto& s : tstest::Sections(ts, pid))
            if (s.bytes[0] == table && (ext == 0xFFFF || (s.bytes[3] << 8 | s.bytes[4]) == ext) &&
                (s.bytes[0] == 0x73 || s.bytes[6] == 0))
                at.push_back(s.packet);
        double longest = 0, shortest = 1e9;
        for (std::size_t k = 1; k < at.size(); ++k) {
            const double dt = static_cast<double>(at[k] - at[k - 1]) * packetTime;
            longest = std::max(longest, dt);
            shortest = std::min(shortest, dt);
        }
        return std::make_pair(shortest, longest);
    };
    auto [patMin, patMax] = interval(0, 0x00, 0xFFFF);
    EXPECT_GT(patMin, 0.09);
    EXPECT_LT(patMax, 0.11);
    auto [pmtMin, pmtMax] = interval(0x100, 0x02, 0xFFFF);
    EXPECT_GT(pmtMin, 0.09);
    EXPECT_LT(pmtMax, 0.11);
    auto [sdtMin, sdtMax] = interval(0x11, 0x42, 0xFFFF);
    EXPECT_GT(sdtMin, 1.9);
    EXPECT_LT(sdtMax, 2.1);
    // Limited to the first service, because the sections of the other one share the PID and would
    // shorten the intervals.
    auto [eitMin, eitMax] = interval(0x12, 0x4E, 0x100);
    EXPECT_GT(eitMin, 1.9);
    EXPECT_LT(eitMax, 2.1);
    auto [totMin, totMax] = interval(0x14, 0x73, 0xFFFF);
    EXPECT_GT(totMin, 4.9);
    EXPECT_LT(totMax, 5.1);

    // The TOT counts on with the stream.
    const auto tot = tstest::Sections(ts, 0x14);
    ASSERT_GE(tot.size(), 3u);
    std::uint64_t f0 = 0, f2 = 0;
    for (int i = 3; i < 8; ++i) {
        f0 = f0 << 8 | tot[0].bytes[i];
        f2 = f2 << 8 | tot[2].bytes[i];
    }
    // Two intervals of 5 s lie between the first and the third TOT.
    EXPECT_EQ(tstest::UtcFromMjdBcd(f2) - tstest::UtcFromMjdBcd(f0), 10);
}

// Follows the counter of every PID through the file and checks the start of each PID as well. A
// player that loops the file sees the counters jump, and the discontinuity flag on the first
// packets announces that.
TEST(Timing, ContinuityCountersRunWithoutGapsAndFirstPacketsMarkTheLoop) {
    const std::string dir = tstest::MakeTempDir();
    const TsView ts = Generate(ManyServices(2), dir);
    // The PIDs that carry sections for two services; everything else except null packets is PES or
    // PCR.
    const std::set<std::uint16_t> tables = {0x00, 0x100, 0x101, 0x11, 0x12, 0x14};
    std::map<std::uint16_t, int> last;
    std::set<std::uint16_t> seen;
    for (std::size_t i = 0; i < ts.Count(); ++i) {
        const auto* p = ts.Packet(i);
        const std::uint16_t pid = tstest::Pid(p);
        // Null packets have no defined counter.
        if (pid == 0x1FFF) continue;
        if (tables.count(pid)) {
            // Table packets: payload only, never an adaptation field.
            EXPECT_EQ(tstest::Afc(p), 1) << pid;
        } else if (seen.insert(pid).second) {
            // First packet of each PES/PCR PID: adaptation field with discontinuity_indicator.
            ASSERT_TRUE(tstest::Afc(p) & 2) << pid;
            EXPECT_TRUE(p[5] & 0x80) << pid;
        }
        // Bit 1 says that a payload is present. The counter advances with payload packets only.
        if (!(tstest::Afc(p) & 1)) {
            if (last.count(pid)) {
                EXPECT_EQ(tstest::Cc(p), last[pid])
                    << "adaptation-only packet repeats the counter, PID " << pid;
            }
            continue;
        }
        if (last.count(pid)) {
            // The counter has four bits, so 15 is followed by 0.
            EXPECT_EQ(tstest::Cc(p), (last[pid] + 1) & 0x0F) << "PID " << pid << " packet " << i;
        }
        last[pid] = tstest::Cc(p);
    }
}

// ---- Faults ----

namespace {

// One fault with the name it gets in the test list; PrintTo makes GoogleTest show that name
// instead of raw bytes.
struct FaultCase {
    const char* name;
    SectionFault fault;
};
void PrintTo(const FaultCase& c, std::ostream* os) {
    *os << c.name;
}

MuxDesc FaultMux() {
    MuxDesc m = ManyServices(2);
    m.duration_s = 3;
    m.packing = Packing::OnePerPacket;  // every section alone: its bytes are easy to compare
    // Leaves the flag off the first packets, so that the fault under test is the only irregularity
    // in the stream.
    m.mark_loop_discontinuity = false;
    return m;
}

// For PMT this is the PID of the first service, so a PMT case has to name service 0x100.
std::uint16_t PidOf(Table t) {
    switch (t) {
        case Table::Pat:
            return 0x00;
        case Table::Pmt:
            return 0x100;
        case Table::Sdt:
            return 0x11;
        case Table::Eit:
            return 0x12;
        case Table::Tot:
            return 0x14;
    }
    return 0;
}

}  // namespace

class SectionFaults : public ::testing::TestWithParam<FaultCase> {};

// Generates the same multiplex with and without the fault and compares packet by packet. This
// works only while a fault changes bytes in place and does not move or add packets, which the
// count and position checks assert.
TEST_P(SectionFaults, ProduceExactlyTheDescribedFault) {
    const FaultCase& c = GetParam();
    const std::string dir = tstest::MakeTempDir();
    MuxDesc clean = FaultMux();
    MuxDesc faulty = clean;
    faulty.section_faults.push_back(c.fault);
    const TsView a = Generate(clean, dir, "clean.ts");
    const TsView b = Generate(faulty, dir, "faulty.ts");
    ASSERT_EQ(a.Count(), b.Count());
    const std::uint16_t pid = PidOf(c.fault.table);
    // Both count repetitions of the affected section, not packets. A negative count means all
    // repetitions from first on.
    const int first = c.fault.first;
    const int count = c.fault.count;

    // Every other PID is byte-identical.
    for (std::size_t i = 0; i < a.Count(); ++i) {
        if (tstest::Pid(a.Packet(i)) != pid) {
            ASSERT_EQ(0, std::memcmp(a.Packet(i), b.Packet(i), 188)) << "packet " << i;
        }
    }

    // Per repetition (one packet start per repetition for PMT/PAT/SDT/TOT here; EIT has two
    // sections).
    const auto sa = Starts(a, pid);
    const auto sb = Starts(b, pid);
    ASSERT_EQ(sa.size(), sb.size());
    // Raised before use, so the first affected section is repetition 0.
    int rep = -1;
    int checked = 0;
    for (std::size_t k = 0; k < sa.size(); ++k) {
        // Four header bytes and the pointer_field come before the section.
        const std::uint8_t* cleanStart = a.Packet(sa[k].first) + 5;
        // EIT: only section 0 of the named service carries a descriptor; others stay clean.
        bool target = true;
        if (c.fault.table == Table::Eit)
            target =
                (cleanStart[3] << 8 | cleanStart[4]) == c.fault.service_id && cleanStart[6] == 0;
        // Sections of other services or events do not advance the count and have to stay
        // identical.
        if (target) ++rep;
        // With first 1 and count 2, repetitions 1 and 2 are hit while 0 and 3 must be clean.
        const bool hit = target && rep >= first && (count < 0 || rep < first + count);
        const auto* pa = a.Packet(sa[k].first);
        const auto* pb = b.Packet(sb[k].first);
        ASSERT_EQ(sa[k].first, sb[k].first);
        if (!hit) {
            EXPECT_EQ(0, std::memcmp(pa, pb, 188)) << "repetition " << rep << " should be clean";
            continue;
        }
        ++checked;
        const std::uint8_t* sA = pa + 5;  // pointer_field 0 in the clean file
        ASSERT_EQ(pa[4], 0);
        const int lenA = (sA[1] & 0x0F) << 8 | sA[2];
        const Bytes cleanSection(sA, sA + 3 + lenA);
        switch (c.fault.kind) {
            case SectionFault::Kind::BadCrc: {
                ASSERT_EQ(pb[4], 0);
                // Cut by the length from the clean file. In the two length cases below the field
                // in the faulty section is the thing being changed.
                const Bytes s(pb + 5, pb + 5 + 3 + lenA);
                EXPECT_FALSE(CrcOk(s));
                EXPECT_TRUE(std::equal(s.begin(), s.end() - 4,
                                       cleanSection.begin()));  // only the CRC differs
                break;
            }
            case SectionFault::Kind::SectionLengthShort: {
                // The section really ends 8 bytes earlier, with a CRC that is correct for the
                // shorter form. Comparison starts at byte 3 because the length field before it
                // differs, and stops before the CRC.
                const Bytes s(pb + 5, pb + 5 + 3 + lenA - 8);
                EXPECT_EQ(SectionLength(s), lenA - 8);
                EXPECT_TRUE(CrcOk(s));
                EXPECT_TRUE(std::equal(s.begin() + 3, s.end() - 4, cleanSection.begin() + 3));
                EXPECT_EQ(pb[5 + 3 + lenA - 8], 0xFF);  // stuffing right after the cut section
                break;
            }
            case SectionFault::Kind::SectionLengthLong: {
                // As many bytes are sent as in the clean file; only the length field claims 16
                // more.
                const Bytes s(pb + 5, pb + 5 + 3 + lenA);
                EXPECT_EQ(SectionLength(s), lenA + 16);
                EXPECT_TRUE(CrcOk(s));  // over the bytes actually sent
                EXPECT_TRUE(std::equal(s.begin() + 3, s.end() - 4, cleanSection.begin() + 3));
                break;
            }
            case SectionFault::Kind::DescriptorOverrun: {
                // The section keeps its size and has a valid CRC, so a reader can notice the fault
                // only while walking the descriptors.
                const Bytes s(pb + 5, pb + 5 + 3 + lenA);
                EXPECT_TRUE(CrcOk(s));
                int diffs = 0, at = -1;
                // Searches from behind the length field up to the CRC, which has to differ as well
                // and is left out.
                for (int i = 3; i < 3 + lenA - 4; ++i)
                    if (s[i] != cleanSection[i]) {
                        ++diffs;
                        at = i;
                    }
                ASSERT_EQ(diffs, 1);
                EXPECT_EQ(s[at], cleanSection[at] + 10);  // one length byte, 10 larger
                break;
            }
            case SectionFault::Kind::PointerPastPacket:
                // Only 183 bytes follow the pointer, so 200 points outside the packet. The section
                // bytes themselves are unchanged.
                EXPECT_EQ(pb[4], 200);
                EXPECT_EQ(0, std::memcmp(pa + 5, pb + 5, 183));
                break;
        }
    }
    // Without this, a case whose table or service id matches nothing would pass by finding every
    // packet clean.
    EXPECT_GT(checked, 0);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, SectionFaults,
    ::testing::Values(
        FaultCase{"BadCrcSdt", {SectionFault::Kind::BadCrc, Table::Sdt}},
        FaultCase{"BadCrcPatOnlySecondAndThird",
                  {SectionFault::Kind::BadCrc, Table::Pat, 0, 0, 1, 2}},
        FaultCase{"ShortPmt", {SectionFault::Kind::SectionLengthShort, Table::Pmt, 0x100}},
        FaultCase{"LongSdt", {SectionFault::Kind::SectionLengthLong, Table::Sdt}},
        FaultCase{"OverrunSdt", {SectionFault::Kind::DescriptorOverrun, Table::Sdt}},
        FaultCase{"OverrunPmt", {SectionFault::Kind::DescriptorOverrun, Table::Pmt, 0x100}},
        FaultCase{"OverrunEit", {SectionFault::Kind::DescriptorOverrun, Table::Eit, 0x100}},
        FaultCase{"OverrunTot", {SectionFault::Kind::DescriptorOverrun, Table::Tot}},
        FaultCase{"PointerPat", {SectionFault::Kind::PointerPastPacket, Table::Pat}}),
    [](const auto& info) { return std::string(info.param.name); });

// Walks the PAT packets with a payload and notes at which of them the counter jumps. n counts from
// 0, as the description of the gap does.
TEST(StreamFaults, ContinuityGapOnlyWhereDescribed) {
    const std::string dir = tstest::MakeTempDir();
    MuxDesc m = FaultMux();
    m.cc_gaps.push_back(CcGap{0x00, 5, 10, 3});  // PAT: at payload packet 5, then every 10
    const TsView ts = Generate(m, dir);
    int last = -1, n = 0;
    std::vector<int> gapsAt;
    for (std::size_t i = 0; i < ts.Count(); ++i) {
        const auto* p = ts.Packet(i);
        if (tstest::Pid(p) != 0 || !(tstest::Afc(p) & 1)) continue;
        if (last >= 0 && tstest::Cc(p) != ((last + 1) & 0x0F)) {
            // The jump is 3 on top of the normal step: after counter 4 the packet carries 8
            // instead of 5. Later packets count on from there.
            EXPECT_EQ(tstest::Cc(p), (last + 1 + 3) & 0x0F);
            gapsAt.push_back(n);
        }
        last = tstest::Cc(p);
        ++n;
    }
    // The third gap is at packet 25, so at least 26 packets are needed to see it.
    ASSERT_GT(n, 25);
    EXPECT_EQ(gapsAt, (std::vector<int>{5, 15, 25}));
}

TEST(StreamFaults, LeadingGarbageShiftsEveryPacket) {
    const std::string dir = tstest::MakeTempDir();
    MuxDesc m = FaultMux();
    const TsView clean = Generate(m, dir, "clean.ts");
    m.leading_garbage_bytes = 100;
    // The comma expression writes the file first, drops the packet view and passes the path on.
    // The raw bytes are needed here because the packets no longer start at offset 0.
    const Bytes data = tstest::ReadFile((Generate(m, dir, "garbage.ts"), dir + "/garbage.ts"));
    ASSERT_EQ(data.size(), clean.data.size() + 100);
    // The garbage holds no sync byte, so the first 0x47 in the file is the start of a real packet.
    EXPECT_EQ(std::count(data.begin(), data.begin() + 100, 0x47), 0);
    EXPECT_TRUE(std::equal(data.begin() + 100, data.end(), clean.data.begin()));
}

TEST(StreamFaults, StuffingOnlyFileHoldsNullPacketsOnly) {
    const std::string dir = tstest::MakeTempDir();
    MuxDesc m = FaultMux();
    m.stuffing_only = true;
    const TsView ts = Generate(m, dir);
    ASSERT_GT(ts.Count(), 100u);
    for (std::size_t i = 0; i < ts.Count(); ++i) {
        ASSERT_EQ(ts.Packet(i)[0], 0x47);
        ASSERT_EQ(tstest::Pid(ts.Packet(i)), 0x1FFF);
    }
}

// The overrides replace the computed length fields only. The CRC is made over the replaced value
// and stays valid.
TEST(StreamFaults, LoopLengthOverridesAreWrittenAsGiven) {
    const std::string dir = tstest::MakeTempDir();
    MuxDesc m = FaultMux();
    m.services[0].sdt_loop_length = 0;
    m.services[0].present->loop_length = 500;
    const TsView ts = Generate(m, dir);
    const auto sdt = tstest::Sections(ts, 0x11);
    ASSERT_FALSE(sdt.empty());
    const Bytes& s = sdt[0].bytes;
    EXPECT_TRUE(CrcOk(s));
    // An SDT service entry has the id in two bytes and a flags byte, so its loop length is in
    // bytes 3 and 4.
    EXPECT_EQ((s[11 + 3] & 0x0F) << 8 | s[11 + 4], 0);  // first service entry at byte 11
    const auto eit = tstest::Sections(ts, 0x12);
    ASSERT_FALSE(eit.empty());
    // The first event starts at byte 14. Id, start time and duration take ten bytes, which puts
    // the loop length in bytes 10 and 11 of the event.
    EXPECT_EQ((eit[0].bytes[14 + 10] & 0x0F) << 8 | eit[0].bytes[14 + 11], 500);
}

TEST(Api, ExtraTablesInMemoryAndValidation) {
    MuxDesc m = FaultMux();
    ExtraTable nit;
    nit.pid = 0x10;
    nit.interval_ms = 500;
    // NIT actual: network_id 0x2101, no descriptors, no transport streams.
    nit.sections.push_back(
        Bytes{0x40, 0xF0, 0x00, 0x21, 0x01, 0xC1, 0x00, 0x00, 0xF0, 0x00, 0xF0, 0x00});
    // The section is handed over without CRC and with length 0. The generator appends four bytes
    // to the 12 given and sets the length to 16 - 3 = 13, as checked below.
    m.extra_tables.push_back(nit);
    Bytes data;
    const WriteResult r = TsGenerator::Generate(m, data);
    ASSERT_TRUE(r.ok) << r.error;
    EXPECT_EQ(data.size(), static_cast<std::size_t>(r.packets) * 188);
    const auto sections = tstest::Sections(TsView(data), 0x10);
    ASSERT_EQ(sections.size(), 6u);  // 3 s at 500 ms
    EXPECT_EQ(sections[0].bytes.size(), 16u);
    EXPECT_EQ(SectionLength(sections[0].bytes), 13);
    EXPECT_TRUE(CrcOk(sections[0].bytes));

    // The same description written to a file gives the same bytes.
    const std::string dir = tstest::MakeTempDir();
    EXPECT_EQ(Generate(m, dir).data, data);

    MuxDesc bad = FaultMux();
    // An extended event descriptor holds 249 text bytes, so this fills the 16 that its four-bit
    // number allows. At 257 bytes each they take 4112 bytes, more than the 4096 of an EIT section.
    bad.services[0].present->extended_text = std::string(16 * 249, 'x');
    EXPECT_NE(ValidateMux(bad).find("EIT"), std::string::npos);
    // Generate refuses the same description by itself, so a caller does not have to validate
    // first.
    EXPECT_FALSE(TsGenerator::Generate(bad, data).ok);
    // Starts again from a valid description, so the duration is the only thing wrong.
    bad = FaultMux();
    bad.duration_s = 0;
    EXPECT_FALSE(ValidateMux(bad).empty());
}
