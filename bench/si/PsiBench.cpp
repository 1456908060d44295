// Section assembly and PSI parsing throughput, side by side with libdvbpsi on the same
// packets, in one run:
//  A. a steady multiplex written by the stream generator (PAT, PMT, SDT, EIT, TOT, PCR and
//     null packets; tables unchanged): packet routing by PID, section assembly, bookkeeping and
//     one decode per table. libdvbpsi checks every section's CRC here; our reader does not
//     (it is shown both ways).
//  B. every repetition a new table version (sections from the generator's section writer,
//     packed tightly): every table is decoded every time.
//  Both sets are measured at two service counts, and the growth of the time from the smaller to
//  the larger (the PSI per service and second stays the same, so linear work grows by the
//  ratio of the counts) is compared with libdvbpsi's. A third, largest count runs over as many
//  service-seconds as the larger one (a tenth of the seconds for ten times the services), so
//  linear work takes the same time at both. Printed last: libdvbpsi's time / ours (CRC
//  checked) on the steady multiplex at the larger count.
// Usage: bench_si_psi [seconds of multiplex, default 30] [services, default 40]
//                     [more services, default 400] [most services, default 4000]
#include <unistd.h>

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

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "si/ByteReader.h"
#include "si/SectionAssembler.h"
#include "si/SectionContext.h"
#include "si/SiParser.h"
#include "tools/tsgen/SectionWriter.h"
#include "tools/tsgen/TsGenerator.h"
#include "base/TsPacket.h"

namespace {

using Clock = std::chrono::steady_clock;
using Packet = std::array<std::uint8_t, 188>;

tsgen::MuxDesc BenchMux(int services, double seconds) {
    tsgen::MuxDesc mux;
    mux.media = false;
    mux.duration_s = seconds;
    mux.start_utc = 1766070000;
    // 150 kbit/s per service (6 Mbit/s for 40): the PMTs of every service fit at any count.
    mux.bitrate = std::max(6000000, 150000 * services);
    mux.packing = tsgen::Packing::Packed;
    mux.pat_pmt_packing = tsgen::Packing::Packed;
    mux.repetition.pat_ms = 25;
    mux.repetition.pmt_ms = 25;
    mux.repetition.sdt_ms = 100;
    // A table has at most 256 sections: 10 services per SDT section up to 2,560 services.
    mux.sdt_services_per_section = std::max(10, (services + 199) / 200);
    // A PAT section holds at most 253 programmes.
    mux.pat_services_per_section = 100;
    for (int i = 0; i < services; ++i) {
        const auto id = static_cast<std::uint16_t>(0x101 + i);
        // A PMT PID of its own per service from 0x20 and a video (PCR) PID from 0x1000, up
        // to 4,000 services; the audio and teletext PIDs carry nothing here (no media), so
        // every service names the same three.
        const auto pmt = static_cast<std::uint16_t>(0x20 + i);
        auto s = tsgen::ServiceDesc::Tv(id, "Vorn Service " + std::to_string(i), pmt,
                                        static_cast<std::uint16_t>(0x1000 + i), 0x1FC0, "deu");
        s.streams.push_back(tsgen::StreamDesc::Audio(0x1FC1, "eng"));
        s.streams.push_back(tsgen::StreamDesc::Teletext(0x1FC2));
        s.present = tsgen::EventDesc::Make(1, mux.start_utc - 300, 3600, "News", "Short text");
        mux.services.push_back(s);
    }
    return mux;
}

std::vector<Packet> ReadPackets(const std::string& file) {
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in),
                                  std::istreambuf_iterator<char>()};
    // Null packets left out: neither side looks at them, and 4,000 services of multiplex would
    // not fit in memory otherwise.
    std::vector<Packet> packets;
    for (std::size_t at = 0; at + 188 <= bytes.size(); at += 188) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data()) + at;
        if (((p[1] & 0x1F) << 8 | p[2]) == 0x1FFF) continue;
        packets.emplace_back();
        std::memcpy(packets.back().data(), p, 188);
    }
    return packets;
}

// Packs sections of one PID back to back into packets.
void Packetize(std::uint16_t pid, const std::vector<tsgen::Section>& sections, std::uint8_t& cc,
               std::vector<Packet>& out) {
    std::vector<std::uint8_t> data;
    std::vector<std::size_t> starts;
    for (const auto& s : sections) {
        starts.push_back(data.size());
        data.insert(data.end(), s.bytes.begin(), s.bytes.end());
    }
    std::size_t pos = 0, next = 0;
    while (pos < data.size()) {
        Packet p;
        p.fill(0xFF);
        p[0] = 0x47;
        p[2] = static_cast<std::uint8_t>(pid);
        p[3] = static_cast<std::uint8_t>(0x10 | (cc++ & 0x0F));
        while (next < starts.size() && starts[next] < pos) ++next;
        std::size_t at = 4;
        const bool start = next < starts.size() && starts[next] < pos + 183;
        p[1] = static_cast<std::uint8_t>((start ? 0x40 : 0) | (pid >> 8));
        if (start) {
            p[4] = static_cast<std::uint8_t>(starts[next] - pos);
            at = 5;
        }
        std::size_t n = std::min<std::size_t>(188 - at, data.size() - pos);
        if (!start && next < starts.size()) n = std::min(n, starts[next] - pos);
        std::memcpy(p.data() + at, data.data() + pos, n);
        pos += n;
        out.push_back(p);
    }
}

// Every repetition a new version of every table.
std::vector<Packet> VersionedPackets(const tsgen::MuxDesc& base, int repetitions) {
    std::vector<Packet> out;
    std::uint8_t ccPat = 0, ccSdt = 0;
    std::vector<std::uint8_t> ccPmt(base.services.size(), 0);
    for (int r = 0; r < repetitions; ++r) {
        tsgen::MuxDesc mux = base;
        mux.pat_version = mux.pmt_version = mux.sdt_version = static_cast<std::uint8_t>(r % 32);
        tsgen::SectionWriter writer(mux);
        Packetize(0x0000, writer.Pat(r), ccPat, out);
        for (std::size_t i = 0; i < mux.services.size(); ++i)
            Packetize(mux.services[i].pmt_pid, writer.Pmt(mux.services[i], r), ccPmt[i], out);
        Packetize(0x0011, writer.Sdt(r), ccSdt, out);
    }
    return out;
}

// ---------------------------------------------------------------------------------------------
// Ours: one assembler per PSI PID, a context per table, the scan's parsers.

struct Ours {
    bool crc = false;
    std::vector<std::unique_ptr<CSectionAssembler>> byPid =
        std::vector<std::unique_ptr<CSectionAssembler>>(8192);
    std::vector<std::unique_ptr<SectionContext>> contexts =
        std::vector<std::unique_ptr<SectionContext>>(8192);
    CSiParser parser;
    std::uint64_t sections = 0, decoded = 0;

    Ours(const tsgen::MuxDesc& mux, bool checkCrc) : crc(checkCrc) {
        Watch(0x0000);
        Watch(0x0011);
        for (const auto& s : mux.services) Watch(s.pmt_pid);
        parser.StartScan(static_cast<ITsPacketSource*>(nullptr));
        parser.BeginEntry(474000, 21, 8);
        // The services are known (as after the PAT of a scan), so nested PMT reads do not run.
        for (const auto& s : mux.services) {
            ServiceEntry* e = parser.AddService(s.service_id);
            e->pmt_context = std::make_unique<SectionContext>();
        }
    }
    void Watch(std::uint16_t pid) {
        byPid[pid] = std::make_unique<CSectionAssembler>(pid);
        byPid[pid]->SetCrcCheck(crc);
        contexts[pid] = std::make_unique<SectionContext>();
        contexts[pid]->table.Restart(-1, -1);
    }
    void Push(const Packet& p) {
        const std::uint16_t pid = ts::PacketPid(p);
        CSectionAssembler* a = byPid[pid].get();
        if (!a) return;
        const int n = a->PushPacket(p.data());
        for (int i = 0; i < n; ++i) {
            const auto s = a->Section(i);
            ++sections;
            // An unchanged repetition (CRC check on): already handled, not looked at again.
            if (a->IsRepeat(i)) continue;
            SectionHeader h;
            if (!ReadSectionHeader(s.data(), s.size(), h)) continue;
            if (contexts[pid]->table.TrackSection(h) != CTableCollector::Track::New) continue;
            contexts[pid]->table.UpdateComplete(h.lastSectionNumber);
            const std::size_t length = s.size() >= 12 ? s.size() - 12 : 0;
            CByteReader payload(s.data() + 8, length);
            ++decoded;
            switch (h.tableId) {
                case 0x00:
                    parser.ParsePat(payload);
                    break;
                case 0x02:
                    // A new version is read as on a fresh scan: the stream lists start empty.
                    if (ServiceEntry* e = parser.FindService(h.tableIdExtension)) {
                        e->audio_count = 0;
                        e->video_pid = 0;
                    }
                    parser.ParsePmt(payload, h.tableIdExtension);
                    break;
                case 0x42:
                    parser.ParseSdt(payload);
                    break;
                default:
                    --decoded;
                    break;
            }
        }
    }
};

// ---------------------------------------------------------------------------------------------
// libdvbpsi: a handle per PSI PID with the PAT, PMT and (through the demux) SDT decoders.

struct Dvbpsi {
    std::vector<dvbpsi_t*> byPid = std::vector<dvbpsi_t*>(8192, nullptr);
    std::uint64_t tables = 0;

    static void OnPat(void* self, dvbpsi_pat_t* pat) {
        ++static_cast<Dvbpsi*>(self)->tables;
        dvbpsi_pat_delete(pat);
    }
    static void OnPmt(void* self, dvbpsi_pmt_t* pmt) {
        ++static_cast<Dvbpsi*>(self)->tables;
        dvbpsi_pmt_delete(pmt);
    }
    static void OnSdt(void* self, dvbpsi_sdt_t* sdt) {
        ++static_cast<Dvbpsi*>(self)->tables;
        // Decode the descriptors we read ourselves (service descriptor) as a user would.
        for (dvbpsi_sdt_service_t* s = sdt->p_first_service; s; s = s->p_next)
            for (dvbpsi_descriptor_t* d = s->p_first_descriptor; d; d = d->p_next) (void)d->i_tag;
        dvbpsi_sdt_delete(sdt);
    }
    static void OnNewTable(dvbpsi_t* handle, std::uint8_t tableId, std::uint16_t extension,
                           void* self) {
        if (tableId == 0x42) dvbpsi_sdt_attach(handle, tableId, extension, &Dvbpsi::OnSdt, self);
    }

    explicit Dvbpsi(const tsgen::MuxDesc& mux) {
        byPid[0] = dvbpsi_new(nullptr, DVBPSI_MSG_NONE);
        dvbpsi_pat_attach(byPid[0], &Dvbpsi::OnPat, this);
        byPid[0x11] = dvbpsi_new(nullptr, DVBPSI_MSG_NONE);
        dvbpsi_AttachDemux(byPid[0x11], &Dvbpsi::OnNewTable, this);
        for (const auto& s : mux.services) {
            byPid[s.pmt_pid] = dvbpsi_new(nullptr, DVBPSI_MSG_NONE);
            dvbpsi_pmt_attach(byPid[s.pmt_pid], s.service_id, &Dvbpsi::OnPmt, this);
        }
    }
    ~Dvbpsi() {
        if (byPid[0]) {
            dvbpsi_pat_detach(byPid[0]);
            dvbpsi_delete(byPid[0]);
            byPid[0] = nullptr;
        }
        if (byPid[0x11]) {
            dvbpsi_DetachDemux(byPid[0x11]);
            dvbpsi_delete(byPid[0x11]);
            byPid[0x11] = nullptr;
        }
        for (auto*& h : byPid) {
            if (!h) continue;
            dvbpsi_pmt_detach(h);
            dvbpsi_delete(h);
            h = nullptr;
        }
    }
    void Push(Packet& p) {
        const std::uint16_t pid = ts::PacketPid(p);
        if (dvbpsi_t* h = byPid[pid]) dvbpsi_packet_push(h, p.data());
    }
};

// Seconds of each run: min, median and max.
struct Spread {
    double min = 0, median = 0, max = 0;
};

template <typename Fn>
Spread TimeRuns(int runs, Fn&& fn) {
    std::vector<double> times;
    for (int i = 0; i < runs; ++i) {
        const auto t0 = Clock::now();
        fn();
        times.push_back(std::chrono::duration<double>(Clock::now() - t0).count());
    }
    std::sort(times.begin(), times.end());
    return {times.front(), times[times.size() / 2], times.back()};
}

void Report(const char* name, std::size_t packets, const Spread& t, double baseline) {
    std::printf("  %-34s %8.1f ms (median %6.1f, max %6.1f)  %6.1f Mpackets/s  ratio %.2f\n", name,
                t.min * 1e3, t.median * 1e3, t.max * 1e3, packets / t.min / 1e6, baseline / t.min);
}

// Best times of one service count: [set] for sets A and B.
struct Times {
    double dvb[2] = {0, 0};
    double plain[2] = {0, 0};
    double crc[2] = {0, 0};
};

bool MeasureAt(int services, double seconds, int repetitions, Times* times) {
    const tsgen::MuxDesc mux = BenchMux(services, seconds);
    char pattern[] = "/tmp/bench-si-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) {
        std::perror("cannot make a folder in /tmp");
        return false;
    }
    const std::filesystem::path dir = made;
    const std::string file = (dir / "mux.ts").string();
    const auto written = tsgen::TsGenerator::Write(mux, file, dir.string());
    std::vector<Packet> steady = ReadPackets(file);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (!written.ok) {
        std::fprintf(stderr, "generator (%d services): %s\n", services, written.error.c_str());
        return false;
    }
    std::vector<Packet> versioned = VersionedPackets(mux, repetitions);

    struct Set {
        const char* title;
        std::vector<Packet>* packets;
    };
    const int runs = 11;
    int index = 0;
    for (Set set : {Set{"A. steady multiplex (generator file)", &steady},
                    Set{"B. new table version every repetition", &versioned}}) {
        std::vector<Packet>& packets = *set.packets;
        std::uint64_t ourSections = 0, ourDecoded = 0, theirTables = 0;
        const Spread dvb = TimeRuns(runs, [&] {
            Dvbpsi d(mux);
            for (auto& p : packets) d.Push(p);
            theirTables = d.tables;
        });
        const Spread plain = TimeRuns(runs, [&] {
            Ours o(mux, false);
            for (const auto& p : packets) o.Push(p);
            ourSections = o.sections;
            ourDecoded = o.decoded;
        });
        const Spread crc = TimeRuns(runs, [&] {
            Ours o(mux, true);
            for (const auto& p : packets) o.Push(p);
        });
        std::printf("%s: %zu packets (%.1f MB), %d services\n", set.title, packets.size(),
                    packets.size() * 188.0 / 1e6, services);
        std::printf(
            "  ours: %llu sections assembled, %llu decoded; libdvbpsi: %llu tables decoded\n",
            static_cast<unsigned long long>(ourSections),
            static_cast<unsigned long long>(ourDecoded),
            static_cast<unsigned long long>(theirTables));
        Report("libdvbpsi 1.3 (CRC checked)", packets.size(), dvb, dvb.min);
        Report("CSectionAssembler + parsers", packets.size(), plain, dvb.min);
        Report("CSectionAssembler (CRC) + parsers", packets.size(), crc, dvb.min);
        times->dvb[index] = dvb.min;
        times->plain[index] = plain.min;
        times->crc[index] = crc.min;
        ++index;
    }
    std::printf(
        "ratio = libdvbpsi time / our time, fastest runs (above 1: ours is faster); %d runs\n",
        runs);
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 1 ? std::atof(argv[1]) : 30;
    const int few = argc > 2 ? std::max(1, std::atoi(argv[2])) : 40;
    const int many = argc > 3 ? std::max(1, std::atoi(argv[3])) : 400;
    const int most = argc > 4 ? std::max(1, std::atoi(argv[4])) : 4000;
    if (few > 4000 || many > 4000 || most > 4000) {
        std::fprintf(stderr, "at most 4000 services\n");
        return 1;
    }
    // The same service-seconds (and table versions per service) at the largest count.
    const double scale = static_cast<double>(many) / most;
    Times small, large, largest;
    if (!MeasureAt(few, seconds, 1000, &small) || !MeasureAt(many, seconds, 1000, &large) ||
        !MeasureAt(most, seconds * scale, std::max(1, static_cast<int>(1000 * scale)), &largest))
        return 1;
    std::printf("growth of the time from %d to %d services (x%.1f the PSI):\n", few, many,
                static_cast<double>(many) / few);
    const char* sets[2] = {"A", "B"};
    double crcGrowthRatio[2] = {0, 0};
    for (int k = 0; k < 2; ++k) {
        const double dvb = large.dvb[k] / small.dvb[k];
        const double plain = large.plain[k] / small.plain[k];
        const double crc = large.crc[k] / small.crc[k];
        crcGrowthRatio[k] = crc / dvb;
        std::printf(
            "  %s: libdvbpsi x%.1f; ours x%.1f, with CRC x%.1f; at %d services ours with "
            "CRC runs at %.2f x libdvbpsi's speed\n",
            sets[k], dvb, plain, crc, many, large.dvb[k] / large.crc[k]);
    }
    std::printf("growth ratio ours (CRC) / libdvbpsi, %d -> %d services: A %.2f, B %.2f\n", few,
                many, crcGrowthRatio[0], crcGrowthRatio[1]);
    std::printf("%d -> %d services over the same service-seconds (1.0 = linear):\n", many, most);
    for (int k = 0; k < 2; ++k)
        std::printf(
            "  %s: libdvbpsi x%.2f; ours x%.2f, with CRC x%.2f; at %d services ours with "
            "CRC runs at %.2f x libdvbpsi's speed\n",
            sets[k], largest.dvb[k] / large.dvb[k], largest.plain[k] / large.plain[k],
            largest.crc[k] / large.crc[k], most, largest.dvb[k] / largest.crc[k]);
    std::printf("steady multiplex, %d services, CRC checked: libdvbpsi time / ours %.2f\n", many,
                large.dvb[0] / large.crc[0]);
    return 0;
}
