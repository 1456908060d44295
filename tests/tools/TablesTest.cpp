// The tables the generator writes, decoded by libdvbpsi (and libdvbv5 for the CA identifier),
// come out as described.
#include <gtest/gtest.h>

#include <dvbpsi/dvbpsi.h>
#include <dvbpsi/demux.h>
#include <dvbpsi/descriptor.h>
#include <dvbpsi/dr_0a.h>
#include <dvbpsi/dr_48.h>
#include <dvbpsi/dr_4d.h>
#include <dvbpsi/dr_4e.h>
#include <dvbpsi/dr_58.h>
#include <dvbpsi/eit.h>
#include <dvbpsi/pat.h>
#include <dvbpsi/pmt.h>
#include <dvbpsi/psi.h>
#include <dvbpsi/sdt.h>
#include <dvbpsi/tot.h>
#include <libdvbv5/desc_ca_identifier.h>
#include <libdvbv5/descriptors.h>
#include <libdvbv5/dvb-fe.h>
#include <libdvbv5/sdt.h>

#include <filesystem>
#include <map>
#include <string>
#include <tuple>

#include "TsTestUtil.h"
#include "tools/tsgen/Crc32.h"
#include "tools/tsgen/DescriptionFile.h"
#include "tools/tsgen/TsGenerator.h"

using namespace tsgen;
using tstest::Bytes;

namespace {

// In UTC this is 20440 whole days after 1970 plus 15 hours, so the MJD/BCD time field that starts
// the TOT should hold day 61027 and 15:00:00, that is 0xEE63150000.
constexpr std::int64_t kStart = 1766070000;  // 2025-12-18 15:00:00 UTC

// One descriptor detached from libdvbpsi: the body is the payload alone, without the tag and
// length bytes, so it can be passed to dvbpsi_NewDescriptor again or compared byte by byte.
struct Desc {
    int tag;
    Bytes body;
};
// Deep-copies a linked descriptor list in broadcast order. The callbacks delete their table before
// returning, so keeping the pointers would leave them dangling. A null list gives an empty vector.
std::vector<Desc> CopyDescriptors(dvbpsi_descriptor_t* d) {
    std::vector<Desc> out;
    for (; d; d = d->p_next)
        out.push_back(Desc{d->i_tag, Bytes(d->p_data, d->p_data + d->i_length)});
    return out;
}

struct PmtEs {
    int type, pid;
    std::vector<Desc> descriptors;
};
// A program of -1 marks an entry not filled yet. Real program numbers are 16-bit and never
// negative, and OnPmt relies on this to tell a fresh map entry from a filled one.
struct PmtInfo {
    int program = -1, pcr = -1;
    std::vector<PmtEs> es;
};
// The callback fills this positionally, so the member order must match the initialiser in OnSdt;
// swapping two of these ints would still compile.
struct SdtService {
    int id, running, free_ca, schedule, pf;
    std::vector<Desc> descriptors;
};
// Times are plain numbers, converted from the broadcast form by OnEit: start in UTC seconds since
// 1970 and duration in seconds, so a BCD duration of 0x013000 is stored as 5400.
struct EventInfo {
    int id, running, free_ca;
    std::int64_t start;
    int duration;
    std::vector<Desc> descriptors;
};

// Collects what the decoders report and owns their handles. The callbacks get its address as their
// data pointer, so it has to stay in place while packets are pushed, and a copy would delete the
// same handles twice.
struct Oracle {
    dvbpsi_t* pat = nullptr;
    std::map<std::uint16_t, dvbpsi_t*> pmts;  // PID -> handle
    dvbpsi_t* sdt = nullptr;
    dvbpsi_t* eit = nullptr;
    dvbpsi_t* tot = nullptr;

    // The have flags separate a table that never arrived from one that arrived empty. The -1
    // defaults lie outside the 16-bit and 5-bit ranges of the real fields, so a missing table
    // cannot match an expected value.
    bool havePat = false;
    int patTsid = -1, patVersion = -1;
    std::vector<std::pair<int, int>> programs;
    std::map<int, PmtInfo> pmt;
    bool haveSdt = false;
    int sdtTsid = -1, sdtOnid = -1;
    std::vector<SdtService> services;
    std::map<int, std::vector<EventInfo>> events;  // by service_id, first complete table
    bool haveTot = false;
    std::int64_t totUtc = 0;
    std::vector<Desc> totDescriptors;

    // Handles are null until Decode creates them, so an Oracle that was never used is destroyed
    // without touching libdvbpsi.
    ~Oracle() {
        for (dvbpsi_t* h : {pat, sdt, eit, tot}) {
            if (h) Detach(h);
        }
        // PMT handles had their decoder attached directly, not through a demux, so they need the
        // PMT detach call. Detaching goes before deleting because the decoder still hangs on the
        // handle.
        for (auto& [pid, h] : pmts) {
            dvbpsi_pmt_detach(h);
            dvbpsi_delete(h);
        }
    }
    // Picks the detach call that matches how Decode attached the handle: the PAT decoder directly,
    // the SDT, EIT and TOT ones through a demux that also holds their subtable decoders. The
    // handle must not be null.
    void Detach(dvbpsi_t* h) {
        if (h == pat)
            dvbpsi_pat_detach(h);
        else
            dvbpsi_DetachDemux(h);
        dvbpsi_delete(h);
    }
};

// Keeps the first PAT and only frees later ones, so a repeat cannot append its programs a second
// time. The table belongs to the callback and is deleted on both paths.
void OnPat(void* data, dvbpsi_pat_t* pat) {
    auto* o = static_cast<Oracle*>(data);
    if (!o->havePat) {
        o->havePat = true;
        o->patTsid = pat->i_ts_id;
        o->patVersion = pat->i_version;
        for (dvbpsi_pat_program_t* p = pat->p_first_program; p; p = p->p_next)
            o->programs.emplace_back(p->i_number, p->i_pid);
    }
    dvbpsi_pat_delete(pat);
}

struct PmtContext {
    Oracle* oracle;
};
// One callback serves every PMT decoder, so the program number in the table decides which entry is
// filled.
void OnPmt(void* data, dvbpsi_pmt_t* pmt) {
    auto* o = static_cast<Oracle*>(data);
    // operator[] creates the entry with program -1 when the number is new; a later table for the
    // same program finds it filled and changes nothing.
    PmtInfo& info = o->pmt[pmt->i_program_number];
    if (info.program < 0) {
        info.program = pmt->i_program_number;
        info.pcr = pmt->i_pcr_pid;
        for (dvbpsi_pmt_es_t* es = pmt->p_first_es; es; es = es->p_next)
            info.es.push_back(
                PmtEs{es->i_type, es->i_pid, CopyDescriptors(es->p_first_descriptor)});
    }
    dvbpsi_pmt_delete(pmt);
}

// Runs once the sections of a subtable are complete, so services split over several sections
// arrive here as one list. The first table wins, as in OnPat.
void OnSdt(void* data, dvbpsi_sdt_t* sdt) {
    auto* o = static_cast<Oracle*>(data);
    if (!o->haveSdt) {
        o->haveSdt = true;
        // For an SDT the table id extension is the transport_stream_id; the original network id is
        // a field of its own.
        o->sdtTsid = sdt->i_extension;
        o->sdtOnid = sdt->i_network_id;
        for (dvbpsi_sdt_service_t* s = sdt->p_first_service; s; s = s->p_next)
            o->services.push_back(SdtService{s->i_service_id, s->i_running_status, s->b_free_ca,
                                             s->b_eit_schedule, s->b_eit_present,
                                             CopyDescriptors(s->p_first_descriptor)});
    }
    dvbpsi_sdt_delete(sdt);
}

void OnEit(void* data, dvbpsi_eit_t* eit) {
    auto* o = static_cast<Oracle*>(data);
    // For an EIT the extension is the service_id. Looking up with count and then creating the
    // entry means that even a table without events marks its service as seen.
    if (!o->events.count(eit->i_extension)) {
        auto& list = o->events[eit->i_extension];
        for (dvbpsi_eit_event_t* e = eit->p_first_event; e; e = e->p_next)
            list.push_back(EventInfo{e->i_event_id, e->i_running_status, e->b_free_ca,
                                     tstest::UtcFromMjdBcd(e->i_start_time),
                                     tstest::SecondsFromBcd24(e->i_duration),
                                     CopyDescriptors(e->p_first_descriptor)});
    }
    dvbpsi_eit_delete(eit);
}

// The time is stored as UTC seconds. Only the first TOT counts, which is what lets the test
// compare it with the start of the stream.
void OnTot(void* data, dvbpsi_tot_t* tot) {
    auto* o = static_cast<Oracle*>(data);
    if (!o->haveTot) {
        o->haveTot = true;
        o->totUtc = tstest::UtcFromMjdBcd(tot->i_utc_time);
        o->totDescriptors = CopyDescriptors(tot->p_first_descriptor);
    }
    dvbpsi_tot_delete(tot);
}

// The demux calls this when it meets a table id and extension it has no decoder for, and the
// decoder attached here then receives those sections. 0x42 is the SDT of the actual stream, 0x4E
// its present/following EIT and 0x73 the TOT. Other table ids get no decoder and are passed over,
// for example a TDT (0x70) on the TOT's PID.
void OnNewSubtable(dvbpsi_t* h, uint8_t table_id, uint16_t extension, void* data) {
    if (table_id == 0x42)
        dvbpsi_sdt_attach(h, table_id, extension, OnSdt, data);
    else if (table_id == 0x4E)
        dvbpsi_eit_attach(h, table_id, extension, OnEit, data);
    else if (table_id == 0x73)
        dvbpsi_tot_attach(h, table_id, extension, OnTot, data);
}

// Message callback that drops its input, so the library's diagnostics stay out of the test output;
// the tests judge the decoded tables alone.
void Quiet(dvbpsi_t*, const dvbpsi_msg_level_t, const char*) {}

// Feeds a whole file through libdvbpsi: PAT first, then the PMTs it lists.
void Decode(const tstest::TsView& ts, Oracle& o) {
    // The four fixed-PID decoders are set up before the first packet. PMT decoders cannot be, as
    // their PIDs are known only from the PAT.
    o.pat = dvbpsi_new(Quiet, DVBPSI_MSG_NONE);
    dvbpsi_pat_attach(o.pat, OnPat, &o);
    o.sdt = dvbpsi_new(Quiet, DVBPSI_MSG_NONE);
    dvbpsi_AttachDemux(o.sdt, OnNewSubtable, &o);
    o.eit = dvbpsi_new(Quiet, DVBPSI_MSG_NONE);
    dvbpsi_AttachDemux(o.eit, OnNewSubtable, &o);
    o.tot = dvbpsi_new(Quiet, DVBPSI_MSG_NONE);
    dvbpsi_AttachDemux(o.tot, OnNewSubtable, &o);
    for (std::size_t i = 0; i < ts.Count(); ++i) {
        // dvbpsi_packet_push takes a non-const pointer, hence the cast on the view's packet.
        auto* p = const_cast<std::uint8_t*>(ts.Packet(i));
        const std::uint16_t pid = tstest::Pid(p);
        if (pid == 0) {
            dvbpsi_packet_push(o.pat, p);
            // OnPat runs inside the push above, so o.programs is already filled when the PAT's
            // last packet returns. The loop runs after each PAT packet, and the count check keeps
            // it from creating a second handle for a PID. PMT packets that come before the first
            // complete PAT match no branch and are skipped.
            for (const auto& [program, pmtPid] : o.programs) {
                // Program 0 names the network PID, not a PMT, so it gets no decoder. The split
                // test has such an entry, {0, 0x10}.
                if (program != 0 && !o.pmts.count(static_cast<std::uint16_t>(pmtPid))) {
                    dvbpsi_t* h = dvbpsi_new(Quiet, DVBPSI_MSG_NONE);
                    dvbpsi_pmt_attach(h, static_cast<std::uint16_t>(program), OnPmt, &o);
                    o.pmts[static_cast<std::uint16_t>(pmtPid)] = h;
                }
            }
        } else if (o.pmts.count(pid)) {
            dvbpsi_packet_push(o.pmts[pid], p);
        } else if (pid == 0x11) {
            dvbpsi_packet_push(o.sdt, p);
        } else if (pid == 0x12) {
            dvbpsi_packet_push(o.eit, p);
        } else if (pid == 0x14) {
            dvbpsi_packet_push(o.tot, p);
        }
    }
}

// Takes an explicit length because descriptor strings have no terminator and may hold a zero byte,
// as the TV service name does in its table selector.
std::string Str(const std::uint8_t* p, int n) {
    return std::string(reinterpret_cast<const char*>(p), static_cast<std::size_t>(n));
}

// Gives each of its three services something different to prove: the TV service has many streams
// and long texts, the radio has the schedule flag and a single event, and the data service has
// scrambling, CA ids and no events. The tests below repeat these values as literals, so change
// both together.
MuxDesc RichMux() {
    MuxDesc m;
    m.media = false;
    m.duration_s = 6;
    m.start_utc = kStart;
    m.transport_stream_id = 0x0042;
    m.original_network_id = 0x2101;
    m.pat_version = 3;
    // Minus with 90 minutes should come out as polarity 1 and BCD 0x0130; the next offset of 30
    // minutes as 0x0030, valid from one day after the start.
    m.tot.polarity_minus = true;
    m.tot.offset_minutes = 90;
    m.tot.country = "FRA";
    m.tot.region = 3;
    m.tot.next_offset_minutes = 30;
    m.tot.time_of_change_utc = kStart + 86400;

    // The length is passed because the second byte is zero, where a string built from the bare
    // literal would end.
    ServiceDesc tv = ServiceDesc::Tv(0x0101, std::string("\x10\x00\x05Vorn\x86 Eins\x87", 13),
                                     0x100, 0x110, 0x120, "deu");
    tv.provider_name = "Vorn Rundfunk";
    // None of the service's streams uses this PID, so the PMT test can tell that the PCR PID is
    // taken from the description and not from the video stream.
    tv.pcr_pid = 0x11F;
    tv.streams.push_back(StreamDesc::Audio(0x121, "eng"));
    tv.streams.push_back(StreamDesc::Ac3(0x122));
    tv.streams.push_back(StreamDesc::Teletext(0x123, "deu"));
    tv.streams.push_back(StreamDesc::Subtitling(0x124, "fra"));
    // Ten words of 6 bytes and ninety of 7 make 690 bytes. At 249 bytes a descriptor that is 249 +
    // 249 + 192, so the text needs three extended event descriptors.
    std::string longText;
    for (int i = 0; i < 100; ++i) longText += "Text" + std::to_string(i) + " ";
    // Began 300 s before the stream and lasts 5400 s, so it is on air at kStart and ends at kStart
    // + 5100, exactly where the following event begins.
    tv.present = EventDesc::Make(0x1001, kStart - 300, 5400, "Nachrichten", "Heute", longText);
    tv.following = EventDesc::Make(0x1002, kStart + 5100, 1800, "Wetter");
    tv.following->running_status = 1;

    ServiceDesc radio = ServiceDesc::Radio(0x0102, "Vorn Radio", 0x101, 0x130, "fra");
    radio.eit_schedule = true;
    // With no following event the second section of the present/following table has nothing to
    // carry; the EIT test expects one event in total.
    radio.present = EventDesc::Make(0x2001, kStart - 60, 3600, "Musik");

    ServiceDesc data;
    data.service_id = 0x0103;
    data.pmt_pid = 0x102;
    data.service_type = kServiceData;
    data.service_name = "Vorn Daten";
    data.free_ca_mode = true;
    data.running_status = 2;
    data.ca_system_ids = {0x0B00, 0x1702};
    StreamDesc dsm;
    dsm.pid = 0x140;
    dsm.stream_type = 0x0B;
    data.streams.push_back(dsm);

    m.services = {tv, radio, data};
    return m;
}

// Uses EXPECT because gtest's ASSERT macros need a function returning void. After a failed write
// the error is recorded and the read still goes ahead.
tstest::TsView WriteAndRead(const MuxDesc& m, const std::string& name) {
    const std::string dir = tstest::MakeTempDir();
    const std::string path = dir + "/" + name;
    const WriteResult r = TsGenerator::Write(m, path);
    EXPECT_TRUE(r.ok) << r.error;
    return tstest::TsView(tstest::ReadFile(path));
}

}  // namespace

TEST(Crc32, MatchesTheCheckValueAndTheTableDrivenReference) {
    const std::string check = "123456789";
    // 0x0376E6E7 is the published check value of CRC-32/MPEG-2 for these nine digits, the CRC that
    // closes PSI and SI sections.
    EXPECT_EQ(Crc32Mpeg2(reinterpret_cast<const std::uint8_t*>(check.data()), check.size()),
              0x0376E6E7u);
    Bytes data(1000);
    // 131 is odd, so the pattern passes through all 256 byte values before it repeats; 1000 bytes
    // therefore reach each entry of a byte-indexed table.
    for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 131 + 7);
    EXPECT_EQ(Crc32Mpeg2(data.data(), data.size()), tstest::ReferenceCrc(data.data(), data.size()));
}

// gtest builds a new fixture for each test, so each one writes and decodes its own file. The
// description and the raw packets are kept beside the decoded result for tests that compare with
// the source text or read sections themselves.
class TablesDecode : public ::testing::Test {
protected:
    void SetUp() override {
        mux = RichMux();
        ts = std::make_unique<tstest::TsView>(WriteAndRead(mux, "rich.ts"));
        Decode(*ts, oracle);
    }
    MuxDesc mux;
    std::unique_ptr<tstest::TsView> ts;
    Oracle oracle;
};

TEST_F(TablesDecode, PatListsEveryService) {
    ASSERT_TRUE(oracle.havePat);
    EXPECT_EQ(oracle.patTsid, 0x0042);
    EXPECT_EQ(oracle.patVersion, 3);
    // Pairs of program number and PMT PID. Comparing whole vectors also fixes the order and proves
    // that no program 0 entry is written when no network PID is set.
    const std::vector<std::pair<int, int>> want = {
        {0x0101, 0x100}, {0x0102, 0x101}, {0x0103, 0x102}};
    EXPECT_EQ(oracle.programs, want);
}

TEST_F(TablesDecode, PmtCarriesStreamsPcrAndDescriptors) {
    ASSERT_EQ(oracle.pmt.size(), 3u);
    const PmtInfo& tv = oracle.pmt[0x0101];
    EXPECT_EQ(tv.pcr, 0x11F);
    ASSERT_EQ(tv.es.size(), 6u);
    // AC-3, teletext and subtitling share stream type 0x06, private PES data, so only their
    // descriptors tell them apart: 0x6A, 0x56 and 0x59, checked further down.
    const int types[] = {0x02, 0x03, 0x03, 0x06, 0x06, 0x06};
    const int pids[] = {0x110, 0x120, 0x121, 0x122, 0x123, 0x124};
    for (int i = 0; i < 6; ++i) {
        EXPECT_EQ(tv.es[i].type, types[i]) << i;
        EXPECT_EQ(tv.es[i].pid, pids[i]) << i;
    }
    // Returns the three letters of the first ISO 639 language descriptor (0x0A), or an empty
    // string if the stream has none.
    auto lang = [](const PmtEs& es) {
        for (const auto& d : es.descriptors)
            if (d.tag == 0x0A && d.body.size() >= 3)
                return std::string(d.body.begin(), d.body.begin() + 3);
        return std::string();
    };
    EXPECT_EQ(lang(tv.es[1]), "deu");
    EXPECT_EQ(lang(tv.es[2]), "eng");
    ASSERT_FALSE(tv.es[3].descriptors.empty());
    EXPECT_EQ(tv.es[3].descriptors[0].tag, 0x6A);
    ASSERT_FALSE(tv.es[4].descriptors.empty());
    EXPECT_EQ(tv.es[4].descriptors[0].tag, 0x56);
    EXPECT_EQ(Str(tv.es[4].descriptors[0].body.data(), 3), "deu");
    ASSERT_FALSE(tv.es[5].descriptors.empty());
    EXPECT_EQ(tv.es[5].descriptors[0].tag, 0x59);
    EXPECT_EQ(Str(tv.es[5].descriptors[0].body.data(), 3), "fra");

    EXPECT_EQ(oracle.pmt[0x0102].pcr, 0x130);  // radio: PCR on its audio PID
    ASSERT_EQ(oracle.pmt[0x0103].es.size(), 1u);
    EXPECT_EQ(oracle.pmt[0x0103].es[0].type, 0x0B);
}

TEST_F(TablesDecode, SdtCarriesNamesTypesFlagsAsBroadcast) {
    ASSERT_TRUE(oracle.haveSdt);
    EXPECT_EQ(oracle.sdtTsid, 0x0042);
    EXPECT_EQ(oracle.sdtOnid, 0x2101);
    ASSERT_EQ(oracle.services.size(), 3u);
    // Radio and data set no provider in RichMux, so the "Vorn" expected for them is the
    // description's default.
    struct Want {
        int id, type, running, free_ca, schedule;
        std::string provider, name;
    } want[] = {
        {0x0101, 1, 4, 0, 0, "Vorn Rundfunk", std::string("\x10\x00\x05Vorn\x86 Eins\x87", 13)},
        {0x0102, 2, 4, 0, 1, "Vorn", "Vorn Radio"},
        {0x0103, 0x0C, 2, 1, 0, "Vorn", "Vorn Daten"},
    };
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const SdtService& s = oracle.services[i];
        EXPECT_EQ(s.id, want[i].id);
        EXPECT_EQ(s.running, want[i].running);
        EXPECT_EQ(s.free_ca, want[i].free_ca);
        EXPECT_EQ(s.schedule, want[i].schedule);
        EXPECT_EQ(s.pf, 1);
        ASSERT_FALSE(s.descriptors.empty());
        // The service descriptor has to come first in each service's list. It is rebuilt from the
        // copied bytes because libdvbpsi decodes only its own descriptor objects.
        dvbpsi_descriptor_t* d =
            dvbpsi_NewDescriptor(0x48, static_cast<uint8_t>(s.descriptors[0].body.size()),
                                 const_cast<std::uint8_t*>(s.descriptors[0].body.data()));
        dvbpsi_service_dr_t* sd = dvbpsi_DecodeServiceDr(d);
        ASSERT_NE(sd, nullptr);
        EXPECT_EQ(sd->i_service_type, want[i].type);
        EXPECT_EQ(Str(sd->i_service_provider_name, sd->i_service_provider_name_length),
                  want[i].provider);
        EXPECT_EQ(Str(sd->i_service_name, sd->i_service_name_length), want[i].name);
        // Also frees the decoded structure sd points to, so it must follow the last use of sd.
        dvbpsi_DeleteDescriptors(d);
    }
}

TEST_F(TablesDecode, CaIdentifierDecodesWithLibdvbv5) {
    const auto sections = tstest::Sections(*ts, 0x11);
    ASSERT_FALSE(sections.empty());
    struct dvb_v5_fe_parms* parms = dvb_fe_dummy();
    // Must start as null: the init call then allocates the table instead of adding to an existing
    // one.
    struct dvb_table_sdt* sdt = nullptr;
    // One section is enough, since RichMux leaves its three services together; the service wanted
    // here is the last of them.
    const Bytes& s = sections.front().bytes;
    ASSERT_GT(dvb_table_sdt_init(parms, s.data(), static_cast<ssize_t>(s.size()), &sdt), 0);
    std::vector<std::uint16_t> caids;
    dvb_sdt_service_foreach(service, sdt) {
        if (service->service_id != 0x0103) continue;
        for (struct dvb_desc* d = service->descriptor; d; d = d->next)
            if (d->type == 0x53) {
                auto* ca = reinterpret_cast<struct dvb_desc_ca_identifier*>(d);
                // Copied out because the table, and the ids inside it, are freed before the
                // comparison.
                caids.assign(ca->caids, ca->caids + ca->caid_count);
            }
    }
    dvb_table_sdt_free(sdt);
    dvb_fe_close(parms);
    EXPECT_EQ(caids, (std::vector<std::uint16_t>{0x0B00, 0x1702}));
}

TEST_F(TablesDecode, EitPresentFollowingCarriesEventsAndTexts) {
    // Checked with count first, since operator[] would quietly add an empty entry for a missing
    // service.
    ASSERT_TRUE(oracle.events.count(0x0101));
    const auto& tv = oracle.events[0x0101];
    // libdvbpsi gathers both sections of the p/f table.
    ASSERT_EQ(tv.size(), 2u);
    EXPECT_EQ(tv[0].id, 0x1001);
    EXPECT_EQ(tv[0].start, kStart - 300);
    EXPECT_EQ(tv[0].duration, 5400);
    EXPECT_EQ(tv[0].running, 4);
    EXPECT_EQ(tv[1].id, 0x1002);
    EXPECT_EQ(tv[1].start, kStart + 5100);
    EXPECT_EQ(tv[1].duration, 1800);
    EXPECT_EQ(tv[1].running, 1);

    std::string name, text, extended;
    int extendedCount = 0;
    for (const auto& d : tv[0].descriptors) {
        dvbpsi_descriptor_t* dr =
            dvbpsi_NewDescriptor(static_cast<uint8_t>(d.tag), static_cast<uint8_t>(d.body.size()),
                                 const_cast<std::uint8_t*>(d.body.data()));
        if (d.tag == 0x4D) {
            dvbpsi_short_event_dr_t* se = dvbpsi_DecodeShortEventDr(dr);
            ASSERT_NE(se, nullptr);
            EXPECT_EQ(Str(se->i_iso_639_code, 3), "deu");
            name = Str(se->i_event_name, se->i_event_name_length);
            text = Str(se->i_text, se->i_text_length);
        } else if (d.tag == 0x4E) {
            dvbpsi_extended_event_dr_t* ee = dvbpsi_DecodeExtendedEventDr(dr);
            ASSERT_NE(ee, nullptr);
            // Descriptor numbers start at 0 and rise by one, so the count of those seen so far is
            // the number expected next. This also proves they arrive in order, which joining the
            // texts relies on.
            EXPECT_EQ(ee->i_descriptor_number, extendedCount);
            EXPECT_EQ(ee->i_entry_count, 0);
            extended += Str(ee->i_text, ee->i_text_length);
            ++extendedCount;
        }
        dvbpsi_DeleteDescriptors(dr);
    }
    EXPECT_EQ(name, "Nachrichten");
    EXPECT_EQ(text, "Heute");
    EXPECT_EQ(extended, mux.services[0].present->extended_text);
    EXPECT_EQ(extendedCount, 3);  // > 2 x 249 bytes

    ASSERT_TRUE(oracle.events.count(0x0102));
    ASSERT_EQ(oracle.events[0x0102].size(), 1u);  // section 1 sent empty
    EXPECT_EQ(oracle.events[0x0102][0].id, 0x2001);
    EXPECT_FALSE(oracle.events.count(0x0103));  // no events: no EIT
}

TEST_F(TablesDecode, TotCarriesTimeAndLocalTimeOffset) {
    ASSERT_TRUE(oracle.haveTot);
    // The first TOT may carry the start time or the second after it, so a one-second window is
    // accepted.
    EXPECT_GE(oracle.totUtc, kStart);
    EXPECT_LE(oracle.totUtc, kStart + 1);
    ASSERT_EQ(oracle.totDescriptors.size(), 1u);
    const Desc& d = oracle.totDescriptors[0];
    ASSERT_EQ(d.tag, 0x58);
    dvbpsi_descriptor_t* dr = dvbpsi_NewDescriptor(0x58, static_cast<uint8_t>(d.body.size()),
                                                   const_cast<std::uint8_t*>(d.body.data()));
    dvbpsi_local_time_offset_dr_t* lto = dvbpsi_DecodeLocalTimeOffsetDr(dr);
    ASSERT_NE(lto, nullptr);
    ASSERT_EQ(lto->i_local_time_offsets_number, 1);
    // Points into the decoded descriptor, so dr may be deleted only after the last check on e.
    const dvbpsi_local_time_offset_t& e = lto->p_local_time_offset[0];
    EXPECT_EQ(Str(e.i_country_code, 3), "FRA");
    EXPECT_EQ(e.i_country_region_id, 3);
    EXPECT_EQ(e.i_local_time_offset_polarity, 1);
    EXPECT_EQ(e.i_local_time_offset, 0x0130);  // BCD 01:30
    EXPECT_EQ(tstest::UtcFromMjdBcd(e.i_time_of_change), kStart + 86400);
    EXPECT_EQ(e.i_next_time_offset, 0x0030);
    dvbpsi_DeleteDescriptors(dr);
}

TEST(TablesDecodeSplit, PatAndSdtSplitOverSectionsStillDecode) {
    MuxDesc m = RichMux();
    // Three services at one per section need three PAT sections, numbered 0 to 2; the SDT splits
    // into two services and one. The network entry shares a section with a service, or a fourth
    // would be needed.
    m.pat_services_per_section = 1;
    m.sdt_services_per_section = 2;
    m.pat_network_pid = 0x10;
    const tstest::TsView ts = WriteAndRead(m, "split.ts");
    Oracle o;
    Decode(ts, o);
    ASSERT_TRUE(o.havePat);
    const std::vector<std::pair<int, int>> want = {
        {0, 0x10}, {0x0101, 0x100}, {0x0102, 0x101}, {0x0103, 0x102}};
    EXPECT_EQ(o.programs, want);
    ASSERT_TRUE(o.haveSdt);
    EXPECT_EQ(o.services.size(), 3u);
    // Section numbers as written.
    const auto pat = tstest::Sections(ts, 0);
    ASSERT_GE(pat.size(), 3u);
    // Byte 6 of a section is section_number and byte 7 last_section_number. The PAT is repeated in
    // the stream, so only the first three sections are looked at.
    EXPECT_EQ(pat[0].bytes[6], 0);
    EXPECT_EQ(pat[2].bytes[6], 2);
    EXPECT_EQ(pat[2].bytes[7], 2);
}

namespace {

// Services as broadcast today: HEVC with AAC in LATM and E-AC-3, H.264 with AC-3 and AAC, an AAC
// radio; the same written from a description file.
MuxDesc CodecMux() {
    MuxDesc m;
    m.media = false;
    m.duration_s = 2;
    m.start_utc = kStart;
    ServiceDesc hevc;
    hevc.service_id = 0x0601;
    hevc.pmt_pid = 0x100;
    hevc.service_type = kServiceHevc;
    hevc.service_name = "HEVC";
    hevc.streams = {StreamDesc::Video(0x110, Codec::Hevc),
                    StreamDesc::Audio(0x111, "deu", 0, Codec::AacLatm),
                    StreamDesc::Audio(0x112, "eng", 0, Codec::Eac3)};
    // Starts as a copy to keep the common defaults; each field set for the HEVC service is set
    // again here.
    ServiceDesc h264 = hevc;
    h264.service_id = 0x0602;
    h264.pmt_pid = 0x101;
    h264.service_type = kServiceH264Hd;
    h264.service_name = "H264";
    h264.streams = {StreamDesc::Video(0x120, Codec::H264),
                    StreamDesc::Audio(0x121, "eng", 0, Codec::Ac3),
                    StreamDesc::Audio(0x122, "rus", 0, Codec::AacAdts)};
    ServiceDesc radio = ServiceDesc::Radio(0x0603, "AAC", 0x102, 0x131, "ell");
    radio.service_type = kServiceAdvancedRadio;
    radio.streams[0] = StreamDesc::Audio(0x131, "ell", 0, Codec::AacAdts);
    m.services = {hevc, h264, radio};
    return m;
}

// Must describe the same mux as CodecMux, because both go through the same expectations. JSON has
// no hexadecimal numbers, so these are written as strings.
const char* kCodecMuxJson = R"({"duration_s": 2, "media": false, "start_utc": 1766070000,
  "services": [
    {"service_id": "0x0601", "pmt_pid": "0x100", "service_type": "0x1F", "service_name": "HEVC",
     "streams": [{"pid": "0x110", "type": "video", "codec": "hevc"},
                 {"pid": "0x111", "type": "audio", "codec": "aac_latm", "language": "deu"},
                 {"pid": "0x112", "type": "audio", "codec": "eac3", "language": "eng"}]},
    {"service_id": "0x0602", "pmt_pid": "0x101", "service_type": "0x19", "service_name": "H264",
     "streams": [{"pid": "0x120", "type": "video", "codec": "h264"},
                 {"pid": "0x121", "type": "audio", "codec": "ac3", "language": "eng"},
                 {"pid": "0x122", "type": "audio", "codec": "aac", "language": "rus"}]},
    {"service_id": "0x0603", "pmt_pid": "0x102", "service_type": "0x0A", "service_name": "AAC",
     "streams": [{"pid": "0x131", "type": "audio", "codec": "aac", "language": "ell"}]}]})";

}  // namespace

TEST(CodecTables, PmtAndSdtCarryEachCodecsStreamTypeDescriptorLanguageAndServiceType) {
    MuxDesc fromJson;
    std::string error;
    ASSERT_TRUE(DescriptionFile::ParseMux(kCodecMuxJson, 0, fromJson, error)) << error;
    // Running both sources through one table shows that the parser and the C++ helpers lead to the
    // same stream.
    for (const MuxDesc& mux : {CodecMux(), fromJson}) {
        const tstest::TsView ts = WriteAndRead(mux, "codecs.ts");
        Oracle o;
        Decode(ts, o);
        struct Want {
            int program, pcr, type;
            // An empty language or a tag of 0 means that no such descriptor is expected.
            std::vector<std::tuple<int, int, std::string, int>> es;  // type, pid, language, tag
        } want[] = {
            {0x0601,
             0x110,
             0x1F,
             {{0x24, 0x110, "", 0}, {0x11, 0x111, "deu", 0}, {0x06, 0x112, "eng", 0x7A}}},
            {0x0602,
             0x120,
             0x19,
             {{0x1B, 0x120, "", 0}, {0x06, 0x121, "eng", 0x6A}, {0x0F, 0x122, "rus", 0}}},
            {0x0603, 0x131, 0x0A, {{0x0F, 0x131, "ell", 0}}},
        };
        ASSERT_EQ(o.pmt.size(), 3u);
        ASSERT_EQ(o.services.size(), 3u);
        for (int i = 0; i < 3; ++i) {
            const Want& w = want[i];
            SCOPED_TRACE(w.program);
            const PmtInfo& p = o.pmt[w.program];
            EXPECT_EQ(p.pcr, w.pcr);  // H.264 and HEVC carry the PCR as MPEG-2 video does
            ASSERT_EQ(p.es.size(), w.es.size());
            for (std::size_t k = 0; k < w.es.size(); ++k) {
                const auto& [type, pid, language, tag] = w.es[k];
                EXPECT_EQ(p.es[k].type, type) << k;
                EXPECT_EQ(p.es[k].pid, pid) << k;
                std::string lang;
                std::vector<int> tags;
                for (const auto& d : p.es[k].descriptors) {
                    tags.push_back(d.tag);
                    if (d.tag == 0x0A && d.body.size() == 4) lang = Str(d.body.data(), 3);
                }
                EXPECT_EQ(lang, language) << k;
                // Builds the complete list of tags in order, so a surplus descriptor fails too.
                // The E-AC-3 stream must give exactly 0x0A, 0x7A, and the video streams nothing.
                std::vector<int> wantTags;
                if (!language.empty()) wantTags.push_back(0x0A);
                if (tag) wantTags.push_back(tag);
                EXPECT_EQ(tags, wantTags) << k;
            }
            const SdtService& s = o.services[i];
            ASSERT_FALSE(s.descriptors.empty());
            ASSERT_GE(s.descriptors[0].body.size(), 1u);
            // The first byte of a service descriptor's body is the service type.
            EXPECT_EQ(s.descriptors[0].body[0], w.type);
        }
    }
}

TEST(CodecTables, WhatCannotBeCodedIsRefused) {
    MuxDesc mixed = CodecMux();
    mixed.media = true;
    // This service already has an ADTS stream on 0x122, so adding LATM puts both AAC forms in one
    // service.
    mixed.services[1].streams.push_back(StreamDesc::Audio(0x123, "deu", 0, Codec::AacLatm));
    EXPECT_NE(ValidateMux(mixed).find("ADTS and in LATM"), std::string::npos) << ValidateMux(mixed);
    mixed.media = false;  // listed only: nothing to code
    // An empty string means the description is valid. The same streams pass once no media has to
    // be produced.
    EXPECT_EQ(ValidateMux(mixed), "");

    MuxDesc wrong = CodecMux();
    wrong.services[0].streams[0].codec = Codec::Ac3;
    EXPECT_NE(ValidateMux(wrong).find("does not code video"), std::string::npos);
    // Each case starts from a fresh CodecMux, so only the one changed field can cause the refusal.
    wrong = CodecMux();
    wrong.services[0].streams[0].interlaced = true;
    EXPECT_NE(ValidateMux(wrong).find("progressive"), std::string::npos);
    wrong = CodecMux();
    wrong.services[0].streams[0].width = 1921;
    EXPECT_NE(ValidateMux(wrong).find("picture size"), std::string::npos);

    MuxDesc m;
    std::string error;
    // An audio codec on a video stream, a codec name the parser does not know, and a codec on a
    // stream that takes none.
    const char* bad[] = {
        R"({"services": [{"streams": [{"pid": 16, "type": "video", "codec": "aac"}]}]})",
        R"({"services": [{"streams": [{"pid": 16, "type": "audio", "codec": "vp9"}]}]})",
        R"({"services": [{"streams": [{"pid": 16, "type": "teletext", "codec": "h264"}]}]})",
    };
    for (const char* json : bad) EXPECT_FALSE(DescriptionFile::ParseMux(json, 0, m, error)) << json;
}
