// libdvbpsi as an independent decoder: the same generated packets through both, and what our
// parsers keep of PAT, PMT and SDT must agree with what libdvbpsi decodes.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

#include <dvbpsi/dvbpsi.h>
#include <dvbpsi/demux.h>
#include <dvbpsi/descriptor.h>
#include <dvbpsi/pat.h>
#include <dvbpsi/pmt.h>
#include <dvbpsi/psi.h>
#include <dvbpsi/sdt.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "channels/ChannelRecordBuilder.h"
#include "si/SiParser.h"
#include "tests/si/SiTestUtil.h"
#include "tools/tsgen/TsGenerator.h"
#include "tests/common/TempFolder.h"

using namespace sitest;

namespace {

// Decodes one generated transport stream twice, with libdvbpsi and with CSiParser, and compares
// the results service by service. The libdvbpsi callbacks run while packets are pushed and collect
// their values in one Decoded, reached through the void pointer passed at attach time. Its maps
// are keyed by program number or service id, so the order in which PAT, PMT and SDT complete does
// not matter. The test then scans the same packets with CSiParser and looks up each parsed service
// in those maps.
struct Decoded {
    std::map<std::uint16_t, std::uint16_t> pmtPid;                      // program -> PMT PID
    std::map<std::uint16_t, std::vector<std::pair<int, int>>> streams;  // program -> (type, PID)
    std::map<std::uint16_t, std::string> language;  // program -> first audio language
    std::map<std::uint16_t, std::pair<int, std::string>> service;  // id -> (type, name)
    std::map<std::uint16_t, bool> scrambled;
};

void OnPat(void* d, dvbpsi_pat_t* pat) {
    // Program number 0 in a PAT announces the network PID, not a service. Keeping it would upset
    // the later comparison of pmtPid.size() with the number of services.
    for (auto* p = pat->p_first_program; p; p = p->p_next)
        if (p->i_number) static_cast<Decoded*>(d)->pmtPid[p->i_number] = p->i_pid;
    // The callback owns the table libdvbpsi hands it, so it frees it after copying the values out.
    dvbpsi_pat_delete(pat);
}
void OnPmt(void* d, dvbpsi_pmt_t* pmt) {
    auto* out = static_cast<Decoded*>(d);
    for (auto* es = pmt->p_first_es; es; es = es->p_next) {
        out->streams[pmt->i_program_number].emplace_back(es->i_type, es->i_pid);
        // Types 3 and 4 are MPEG audio. The count check makes the first audio stream with a
        // language descriptor win; a length above 3 means the three-letter code and its audio type
        // byte are both there.
        if ((es->i_type == 3 || es->i_type == 4) && !out->language.count(pmt->i_program_number))
            for (auto* dr = es->p_first_descriptor; dr; dr = dr->p_next)
                if (dr->i_tag == 0x0A && dr->i_length > 3)
                    out->language[pmt->i_program_number] =
                        std::string(reinterpret_cast<char*>(dr->p_data), 3);
    }
    dvbpsi_pmt_delete(pmt);
}
void OnSdt(void* d, dvbpsi_sdt_t* sdt) {
    auto* out = static_cast<Decoded*>(d);
    for (auto* s = sdt->p_first_service; s; s = s->p_next) {
        out->scrambled[s->i_service_id] = s->b_free_ca;
        for (auto* dr = s->p_first_descriptor; dr; dr = dr->p_next) {
            // A service descriptor (0x48) holds type, provider length, provider, name length and
            // name, so even with both texts empty it takes 3 bytes.
            if (dr->i_tag != 0x48 || dr->i_length < 3) continue;
            const std::uint8_t* b = dr->p_data;
            const int provider = b[1];
            // The name length sits behind the provider text: with a 3-byte provider it is b[5] and
            // the name starts at b[6].
            const int nameLength = b[2 + provider];
            out->service[s->i_service_id] = {
                b[0], std::string(reinterpret_cast<const char*>(b + 3 + provider), nameLength)};
        }
    }
    dvbpsi_sdt_delete(sdt);
}
void OnNewTable(dvbpsi_t* h, std::uint8_t table, std::uint16_t ext, void* d) {
    // The demux reports each new table id and extension on its PID. Only 0x42, the SDT of the
    // actual stream, gets a decoder.
    if (table == 0x42) dvbpsi_sdt_attach(h, table, ext, OnSdt, d);
}

}  // namespace

TEST(DvbpsiOracle, ParsersAgreeWithLibdvbpsi) {
    const vorn_test::CTempFolder folder("si-oracle");
    const std::string dir = folder.Path();
    tsgen::MuxDesc mux;
    mux.media = false;
    mux.duration_s = 2;
    mux.start_utc = 1766070000;
    mux.packing = tsgen::Packing::Packed;
    mux.pat_pmt_packing = tsgen::Packing::Packed;
    mux.repetition.sdt_ms = 300;
    for (int i = 0; i < 12; ++i) {
        // PMT PIDs lie 0x10 apart, so the streams at pmt + 1, + 2 and + 5 never meet the next
        // service's PIDs. Service 2, a radio one, has id 0x206 and PMT PID 0x120.
        const auto id = static_cast<std::uint16_t>(0x200 + i * 3);
        const auto pmt = static_cast<std::uint16_t>(0x100 + i * 0x10);
        auto s = i % 3 == 2 ? tsgen::ServiceDesc::Radio(id, "Radio " + std::to_string(i), pmt,
                                                        pmt + 2, "fra")
                            : tsgen::ServiceDesc::Tv(id, "Fernsehen " + std::to_string(i), pmt,
                                                     pmt + 1, pmt + 2, i % 2 ? "eng" : "deu");
        s.streams.push_back(tsgen::StreamDesc::Teletext(static_cast<std::uint16_t>(pmt + 5)));
        // Exactly one service is scrambled: i == 7, id 0x215. That leaves 11 of the 12 for the
        // channel list.
        s.free_ca_mode = (i == 7);
        mux.services.push_back(s);
    }
    const std::string file = dir + "/mux.ts";
    ASSERT_TRUE(tsgen::TsGenerator::Write(mux, file, dir).ok);
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
    // The division keeps whole 188-byte packets only.
    std::vector<Packet> packets(bytes.size() / 188);
    for (std::size_t i = 0; i < packets.size(); ++i)
        std::memcpy(packets[i].data(), bytes.data() + i * 188, 188);

    Decoded theirs;
    std::map<int, dvbpsi_t*> handles;
    handles[0] = dvbpsi_new(nullptr, DVBPSI_MSG_NONE);
    dvbpsi_pat_attach(handles[0], OnPat, &theirs);
    handles[0x11] = dvbpsi_new(nullptr, DVBPSI_MSG_NONE);
    dvbpsi_AttachDemux(handles[0x11], OnNewTable, &theirs);
    for (const auto& s : mux.services) {
        handles[s.pmt_pid] = dvbpsi_new(nullptr, DVBPSI_MSG_NONE);
        dvbpsi_pmt_attach(handles[s.pmt_pid], s.service_id, OnPmt, &theirs);
    }
    for (auto& p : packets) {
        // The PID is 13 bits wide; the mask removes the three flag bits above it. Bytes 0x41 0x70
        // give 0x170.
        const int pid = ((p[1] & 0x1F) << 8) | p[2];
        if (auto it = handles.find(pid); it != handles.end())
            dvbpsi_packet_push(it->second, p.data());
    }
    // A decoder has to be detached with the call matching its kind before dvbpsi_delete, hence the
    // separate treatment of PIDs 0 and 0x11.
    dvbpsi_pat_detach(handles[0]);
    dvbpsi_DetachDemux(handles[0x11]);
    for (auto& [pid, h] : handles) {
        if (pid != 0 && pid != 0x11) dvbpsi_pmt_detach(h);
        dvbpsi_delete(h);
    }

    CFakePacketSource source;
    source.packets = packets;
    ChannelList channels;
    CSiParser parser;
    parser.StartScan(&source);
    parser.ScanFrequency(474000, 21, 8);
    BuildRecords(parser.Entries(), channels);

    // Fatal checks, because the loop below would prove little if either side had lost services.
    ASSERT_EQ(theirs.pmtPid.size(), mux.services.size());
    const TransportStreamEntry& entry = *parser.Entries().at(0);
    ASSERT_EQ(entry.services.size(), mux.services.size());
    for (const auto& s : entry.services) {
        SCOPED_TRACE(s->service_id);
        EXPECT_EQ(s->pmt_pid, theirs.pmtPid.at(s->service_id));
        int video = 0, audio = 0;
        for (auto [type, pid] : theirs.streams.at(s->service_id)) {
            // Only the first video PID counts, in PMT order. Audio PIDs are compared up to
            // audio_count, which keeps the index within the filled slots; the check after the loop
            // fails if libdvbpsi saw fewer.
            if ((type == 1 || type == 2) && !video) video = pid;
            if ((type == 3 || type == 4) && audio < s->audio_count) {
                EXPECT_EQ(s->audio_pids[audio++], pid);
            }
            if (type == 6) {
                EXPECT_EQ(s->teletext_pid, pid);
            }
        }
        EXPECT_EQ(s->video_pid, video);
        EXPECT_EQ(audio, s->audio_count);
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(s->audio_languages[0].data())),
                  theirs.language.at(s->service_id));
        EXPECT_EQ(s->service_type, theirs.service.at(s->service_id).first);
        EXPECT_EQ(s->service_name.value_or(""), theirs.service.at(s->service_id).second);
        EXPECT_EQ(s->scrambled, theirs.scrambled.at(s->service_id));
    }
    EXPECT_EQ(channels.size(), mux.services.size() - 1);  // the scrambled one is not stored
}
