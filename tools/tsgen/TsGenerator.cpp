/*
 * Checks a multiplex description and writes it as a transport stream of constant bit rate. Write
 * and Generate choose the target and work directory and share WriteStream, which validates, has
 * the media encoded into one queue per PID and then fills one packet slot after another. Slot
 * number times packet time is the clock for tables, PCRs and media deadlines alike. In each slot a
 * waiting table packet goes first, then a due PCR, then the ready media PID with the nearest
 * deadline, else a null packet. PacketWriter stamps continuity counters last, in sending order.
 */
#include "tools/tsgen/TsGenerator.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <sstream>

#include "tools/tsgen/MediaEncoder.h"
#include "tools/tsgen/PesPacketizer.h"
#include "tools/tsgen/PsiPacketizer.h"
#include "tools/tsgen/SectionWriter.h"
#include "tools/tsgen/TsPacket_p.h"

namespace tsgen {
namespace {

namespace fs = std::filesystem;

constexpr double kClockBaseS = 1.0;  // PCR at the first packet
constexpr double kFirstDtsS = 0.5;   // decoding time of the first access unit
constexpr std::uint16_t kPidSdt = 0x11, kPidEit = 0x12, kPidTot = 0x14;

// An explicit PCR PID wins, then the first stream that is video by media or by stream type, then
// the first stream of any kind. A service without streams gives the null PID, which WriteStream
// takes as "no PCR".
std::uint16_t PcrPidOf(const ServiceDesc& s) {
    if (s.pcr_pid) return s.pcr_pid;
    for (const auto& st : s.streams)
        if (st.media == Media::Video || st.stream_type == kStreamMpeg1Video ||
            st.stream_type == kStreamMpeg2Video || st.stream_type == kStreamH264 ||
            st.stream_type == kStreamHevc)
            return st.pid;
    return s.streams.empty() ? packet::kNullPid : s.streams.front().pid;
}

// Stamps continuity counters (with the described gaps) and writes packets out.
class PacketWriter {
public:
    // Both arguments are kept by reference and must outlive the writer.
    PacketWriter(std::ostream& out, const std::vector<CcGap>& gaps) : m_out(out), m_gaps(gaps) {}

    // True when pid has not been written yet.
    bool First(std::uint16_t pid) const { return !m_seen.count(pid); }

    // Changes the counter bits of the caller's packet in place, then copies it to the buffer, so p
    // can be reused at once.
    void Write(std::uint8_t* p) {
        const std::uint16_t pid = static_cast<std::uint16_t>((p[1] & 0x1F) << 8 | p[2]);
        const bool payload = (p[3] >> 4) & 1;
        // Marked for every packet, with or without payload, so First has to be asked before the
        // packet is written.
        m_seen.insert(pid);
        if (pid == packet::kNullPid) {
            p[3] &= 0xF0;
        } else if (payload) {
            int& cc = m_cc[pid];
            // n is the zero-based number of this payload packet on its PID. With at 5, every 10
            // and skip 3, packets 5, 15, 25 and so on jump: packet 5 carries 8 where 5 was due,
            // and packet 6 goes on with 9.
            const long n = m_count[pid]++;
            for (const auto& g : m_gaps)
                if (g.pid == pid &&
                    (n == g.at || (g.every > 0 && n > g.at && (n - g.at) % g.every == 0)))
                    cc = (cc + g.skip) & 0x0F;
            p[3] = static_cast<std::uint8_t>((p[3] & 0xF0) | cc);
            cc = (cc + 1) & 0x0F;
        } else {
            // A packet without payload repeats the last counter sent, and m_cc holds the next one;
            // adding 15 modulo 16 steps back by one. Before any payload this gives 15, so the
            // first payload packet still follows on with 0.
            p[3] = static_cast<std::uint8_t>((p[3] & 0xF0) | ((m_cc[pid] + 15) & 0x0F));
        }
        m_buffer.insert(m_buffer.end(), p, p + packet::kSize);
        ++m_packets;
        if (m_buffer.size() >= (1u << 20)) Flush();
    }

    // There is no flush on destruction: the owner must call this after the last Write, or up to 1
    // MiB of packets is lost.
    void Flush() {
        m_out.write(reinterpret_cast<const char*>(m_buffer.data()),
                    static_cast<std::streamsize>(m_buffer.size()));
        m_buffer.clear();
    }

    // Counts the packets passed to Write, including those still in the buffer.
    std::int64_t Packets() const { return m_packets; }

private:
    std::ostream& m_out;
    const std::vector<CcGap>& m_gaps;
    std::map<std::uint16_t, int> m_cc;
    std::map<std::uint16_t, long> m_count;
    std::set<std::uint16_t> m_seen;
    Bytes m_buffer;
    std::int64_t m_packets = 0;
};

struct Schedule {
    enum Kind { Pat, Pmt, Sdt, Eit, Tot, Extra } kind;
    // Index into mux.services for Pmt and Eit, into mux.extra_tables for Extra; unused by the
    // other kinds.
    std::size_t service = 0;
    // Slot time in seconds at which the table is next queued.
    double next = 0;
    double interval = 1;
    // Times queued so far; SectionWriter selects section faults by it.
    int repetition = 0;
};

// Sums allowances for tables, services and streams, with factors above 1 for overhead and peaks,
// and rounds up to 100 kbit/s. One service with 2000 kbit/s video and 128 kbit/s audio gives
// 250000 + 60000 + 3000000 + 147200 = 3457200, so 3500000.
std::int64_t DefaultBitrate(const MuxDesc& mux) {
    if (!mux.media || mux.stuffing_only) return 1000000;
    double rate = 250000;
    for (const auto& s : mux.services) {
        rate += 60000;
        for (const auto& st : s.streams) {
            if (st.media == Media::Video)
                rate += (st.kbps > 0 ? st.kbps : mux.video_kbps) * 1000.0 * 1.5;
            else if (st.media == Media::Audio)
                rate += (st.kbps > 0 ? st.kbps : mux.audio_kbps) * 1000.0 * 1.15;
        }
    }
    return static_cast<std::int64_t>(std::ceil(rate / 100000.0) * 100000.0);
}

}  // namespace

double TsGenerator::DefaultToneHz(int index) {
    return 400.0 + 200.0 * index;
}

// Returns the first problem found, or an empty string when the description can be written.
std::string ValidateMux(const MuxDesc& mux) {
    // Written as a negation so that NaN is refused as well.
    if (!(mux.duration_s > 0)) return "duration must be positive";
    if (mux.bitrate < 0) return "bit rate must not be negative";
    SectionWriter sections(mux);
    auto tooLong = [](const std::vector<Section>& list) {
        return std::any_of(list.begin(), list.end(),
                           [](const Section& s) { return s.bytes.size() > 4096; });
    };
    // Lengths are measured on a copy without section faults, so that a fault which makes a section
    // too long on purpose is not refused. SectionWriter keeps a reference, so the copy has to live
    // as long as plain.
    MuxDesc clean = mux;
    clean.section_faults.clear();
    SectionWriter plain(clean);
    if (tooLong(plain.Pat(0)))
        return "PAT section longer than 4096 bytes (use pat_services_per_section)";
    if (tooLong(plain.Sdt(0)))
        return "SDT section longer than 4096 bytes (use sdt_services_per_section)";
    if (tooLong(plain.Tot(0, 0))) return "TOT section longer than 4096 bytes";
    std::set<std::uint16_t> mediaPids;
    for (const auto& s : mux.services) {
        if (tooLong(plain.Pmt(s, 0)))
            return "PMT of service " + std::to_string(s.service_id) + " longer than 4096 bytes";
        if (tooLong(plain.EitPf(s, 0)))
            return "EIT of service " + std::to_string(s.service_id) + " longer than 4096 bytes";
        bool adts = false, latm = false;
        for (const auto& st : s.streams) {
            // 0x1FFF is the null PID, so 0x1FFE is the highest usable one.
            if (st.pid > 0x1FFE) return "PID " + std::to_string(st.pid) + " out of range";
            // The set spans all services, so two services cannot share a media PID. WriteStream
            // keeps one packetizer per PID and could not hold both streams.
            if (mux.media && st.media != Media::None && !mediaPids.insert(st.pid).second)
                return "two media streams on PID " + std::to_string(st.pid);
            // The checks below concern encoding and do not apply to streams that are only
            // announced in the tables.
            if (st.media == Media::None) continue;
            const std::string where = "PID " + std::to_string(st.pid) + ": ";
            if ((st.media == Media::Video) != IsVideoCodec(st.codec))
                return where + "codec " + CodecName(st.codec) + " does not code " +
                       (st.media == Media::Video ? "video" : "audio");
            if (st.kbps < 0 || st.kbps > 40000) return where + "bit rate out of range";
            if (st.width < 0 || st.width > 4096 || st.width % 2 || st.height < 0 ||
                st.height > 2304 || st.height % 2)
                return where + "picture size must be even and at most 4096x2304";
            if (st.frame_rate < 0 || st.frame_rate > 60) return where + "frame rate out of range";
            if (st.codec == Codec::Hevc && st.interlaced.value_or(false))
                return where + "HEVC pictures are made progressive only";
            adts = adts || st.codec == Codec::AacAdts;
            latm = latm || st.codec == Codec::AacLatm;
        }
        // ffmpeg's multiplexer frames every AAC track of its output alike.
        if (mux.media && adts && latm)
            return "service " + std::to_string(s.service_id) +
                   ": AAC in ADTS and in LATM framing need separate services";
    }
    for (const auto& t : mux.extra_tables) {
        // The interval must be positive: with 0 the loop in WriteStream that catches up on due
        // tables would never end.
        if (t.interval_ms <= 0 || t.pid > 0x1FFE) return "extra table: bad PID or interval";
        for (const auto& s : t.sections)
            if (s.size() < 3 || s.size() > 4096)
                return "extra table: sections must be 3..4096 bytes";
    }
    return {};
}

WriteResult TsGenerator::Write(const MuxDesc& mux, const std::string& path,
                               const std::string& work_dir) {
    // Opened before the description is validated, so a refused description still leaves an empty
    // file at path.
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) {
        WriteResult result;
        result.error = "cannot write " + path;
        return result;
    }
    const std::string dir = work_dir.empty() ? fs::path(path).parent_path().string() : work_dir;
    // A bare file name has an empty parent path, which stands for the current directory.
    WriteResult result = WriteStream(mux, out, dir.empty() ? "." : dir);
    out.close();
    // Tested after close, because the last buffered bytes may fail to reach the file only then. An
    // error from WriteStream is kept.
    if (result.ok && !out) {
        result.ok = false;
        result.error = "write failed: " + path;
    }
    return result;
}

WriteResult TsGenerator::Generate(const MuxDesc& mux, Bytes& data, const std::string& work_dir) {
    std::ostringstream out(std::ios::binary);
    std::error_code ec;
    // The overload with an error code returns an empty path on failure where the other would
    // throw.
    const std::string dir = work_dir.empty() ? fs::temp_directory_path(ec).string() : work_dir;
    WriteResult result = WriteStream(mux, out, dir);
    const std::string text = out.str();
    // Assigned even when the result is an error, so data may hold the stream of a run whose bit
    // rate was too low.
    data.assign(text.begin(), text.end());
    return result;
}

WriteResult TsGenerator::WriteStream(const MuxDesc& mux, std::ostream& out,
                                     const std::string& work_dir) {
    WriteResult result;
    result.error = ValidateMux(mux);
    if (!result.error.empty()) return result;
    const std::int64_t bitrate = mux.bitrate > 0 ? mux.bitrate : DefaultBitrate(mux);
    result.bitrate = bitrate;
    // For 188-byte packets at 1000000 bit/s this is 1504 bits, or 1.504 ms.
    const double packetTime = packet::kSize * 8.0 / static_cast<double>(bitrate);
    // Rounds up to whole packets. The small subtraction keeps a quotient such as 10.0000000001, a
    // mere rounding error, from adding an eleventh packet.
    const std::int64_t total =
        static_cast<std::int64_t>(std::ceil(mux.duration_s / packetTime - 1e-9));
    // Without a start time the wall clock is used, so the TOT differs from run to run.
    const std::int64_t startUtc =
        mux.start_utc ? mux.start_utc : static_cast<std::int64_t>(std::time(nullptr));

    // Tones, counted over the whole multiplex.
    std::vector<std::vector<double>> tones;
    // Advances only for audio streams without a tone of their own: streams with no tone, 1000 Hz
    // and no tone get 400, 1000 and 600 Hz. The other streams get 0, which keeps tones parallel to
    // the streams of each service.
    int audioIndex = 0;
    for (const auto& s : mux.services) {
        std::vector<double> t;
        for (const auto& st : s.streams) {
            double hz = 0;
            if (st.media == Media::Audio)
                hz = st.tone_hz > 0 ? st.tone_hz : DefaultToneHz(audioIndex++);
            t.push_back(hz);
        }
        tones.push_back(std::move(t));
    }

    std::map<std::uint16_t, std::unique_ptr<PesPacketizer>> media;
    if (mux.media && !mux.stuffing_only) {
        std::map<std::uint16_t, std::vector<Pes>> pes;
        MediaEncoder::Timing timing;
        // The same moment on two scales: (1.0 + 0.5) * 90000 = 135000 ticks on the stream's clock,
        // and 0.5 s in slot time.
        timing.first_dts_ticks = std::llround((kClockBaseS + kFirstDtsS) * 90000);
        timing.first_dts_s = kFirstDtsS;
        if (!MediaEncoder::Encode(mux, tones, work_dir, timing, pes, result.error)) return result;
        for (auto& [pid, list] : pes) {
            auto pk = std::make_unique<PesPacketizer>(pid);
            for (auto& p : list) pk->Queue(std::move(p));
            media[pid] = std::move(pk);
        }
    }

    for (int i = 0; i < mux.leading_garbage_bytes; ++i) {
        char c = static_cast<char>((i * 37 + 11) & 0xFF);
        // 0x47 is the sync byte; it is replaced so that a receiver cannot lock onto the garbage.
        // The pattern first reaches it at i = 140.
        if (c == 0x47) c = 0x00;
        out.put(c);
    }
    PacketWriter writer(out, mux.cc_gaps);
    std::uint8_t p[packet::kSize];

    if (mux.stuffing_only) {
        for (std::int64_t i = 0; i < total; ++i) {
            packet::Null(p);
            writer.Write(p);
        }
        writer.Flush();
        result.ok = static_cast<bool>(out);
        result.packets = writer.Packets();
        if (!result.ok) result.error = "write failed";
        return result;
    }

    // Tables and their schedule (staggered so they do not all fall on one packet).
    SectionWriter sections(mux);
    std::map<std::uint16_t, std::unique_ptr<PsiPacketizer>> psi;
    // Tables on the same PID share one packetizer and thus one queue. The packing is fixed by the
    // first table queued on the PID; later calls do not change it.
    auto psiFor = [&](std::uint16_t pid, Packing packing) -> PsiPacketizer& {
        auto& slot = psi[pid];
        if (!slot) slot = std::make_unique<PsiPacketizer>(pid, packing);
        return *slot;
    };
    std::vector<Schedule> schedule;
    const Repetition& rep = mux.repetition;
    const double n = std::max<double>(1, static_cast<double>(mux.services.size()));
    if (mux.pat) schedule.push_back({Schedule::Pat, 0, 0.0, rep.pat_ms / 1000.0});
    for (std::size_t i = 0; i < mux.services.size(); ++i) {
        const ServiceDesc& s = mux.services[i];
        if (s.has_pmt) schedule.push_back({Schedule::Pmt, i, 0.0, rep.pmt_ms / 1000.0});
        // The services' EITs are spread over one interval: with four services and 2000 ms they
        // start at 0.03, 0.53, 1.03 and 1.53 s.
        if (mux.eit && (s.present || s.following || !s.schedule.empty()))
            schedule.push_back({Schedule::Eit, i,
                                0.03 + rep.eit_ms / 1000.0 * static_cast<double>(i) / n,
                                rep.eit_ms / 1000.0});
    }
    if (mux.sdt) schedule.push_back({Schedule::Sdt, 0, 0.02, rep.sdt_ms / 1000.0});
    if (mux.tot.enabled) schedule.push_back({Schedule::Tot, 0, 0.04, rep.tot_ms / 1000.0});
    std::vector<std::vector<Section>> extraSections;
    for (std::size_t i = 0; i < mux.extra_tables.size(); ++i) {
        const ExtraTable& t = mux.extra_tables[i];
        std::vector<Section> list;
        // Copied by value because Finish sets the length and appends the CRC, and mux is const.
        for (Bytes b : t.sections) {
            if (t.finish) SectionWriter::Finish(b);
            list.push_back(Section{std::move(b)});
        }
        extraSections.push_back(std::move(list));
        schedule.push_back({Schedule::Extra, i, t.first_ms / 1000.0, t.interval_ms / 1000.0});
    }

    struct PcrState {
        std::uint16_t pid;
        double next;
    };
    std::vector<PcrState> pcrs;
    for (const auto& s : mux.services) {
        // Services that share a PCR PID get a single entry, so the PID carries one series of PCRs.
        const std::uint16_t pid = PcrPidOf(s);
        if (pid != packet::kNullPid &&
            std::none_of(pcrs.begin(), pcrs.end(), [&](const PcrState& x) { return x.pid == pid; }))
            pcrs.push_back({pid, 0.0});
    }

    std::size_t psiTurn = 0;
    bool primed = false;
    std::int64_t late = 0;
    for (std::int64_t i = 0; i < total; ++i) {
        const double t = static_cast<double>(i) * packetTime;
        for (auto& sc : schedule) {
            // Loops because a slot can be longer than an interval at a low bit rate. Adding the
            // interval to next, not to t, keeps the average rate exact although tables are queued
            // at slot boundaries.
            while (t >= sc.next) {
                const bool perService = sc.kind == Schedule::Pmt || sc.kind == Schedule::Eit;
                const ServiceDesc* s = perService ? &mux.services[sc.service] : nullptr;
                switch (sc.kind) {
                    case Schedule::Pat:
                        psiFor(0, mux.pat_pmt_packing).Queue(sections.Pat(sc.repetition));
                        break;
                    case Schedule::Pmt:
                        psiFor(s->pmt_pid, mux.pat_pmt_packing)
                            .Queue(sections.Pmt(*s, sc.repetition));
                        break;
                    case Schedule::Sdt:
                        psiFor(kPidSdt, mux.packing).Queue(sections.Sdt(sc.repetition));
                        break;
                    case Schedule::Eit:
                        psiFor(kPidEit, mux.packing).Queue(sections.EitPf(*s, sc.repetition));
                        break;
                    case Schedule::Extra:
                        psiFor(mux.extra_tables[sc.service].pid, mux.packing)
                            .Queue(extraSections[sc.service]);
                        break;
                    case Schedule::Tot:
                        // Uses the scheduled time and not the slot time: a TOT due at 30.04 s
                        // carries startUtc + 30 even if it is queued a slot late.
                        psiFor(kPidTot, mux.packing)
                            .Queue(sections.Tot(
                                startUtc + static_cast<std::int64_t>(std::floor(sc.next)),
                                sc.repetition));
                        break;
                }
                ++sc.repetition;
                sc.next += sc.interval;
            }
        }

        // Set once the slot is filled; each later stage runs only while it is false.
        bool done = false;
        // Tables first: they are few packets, and a receiver must see PAT and PMT before the
        // first PES starts. PCR values are exact for the slot they are sent in, so a PCR that
        // waits a packet or two for a table keeps no error.
        if (!psi.empty()) {
            std::vector<PsiPacketizer*> order;
            for (auto& [pid, pk] : psi) order.push_back(pk.get());
            for (std::size_t k = 0; k < order.size() && !done; ++k) {
                // Round robin over the table PIDs, so a long queue on one cannot starve the
                // others. With three PIDs, psiTurn 1 and the first one tried empty, index 2 is
                // sent and psiTurn wraps to 0.
                PsiPacketizer* pk = order[(psiTurn + k) % order.size()];
                if (!pk->HasData()) continue;
                pk->Next(p, false);  // table packets never carry an adaptation field
                psiTurn = (psiTurn + k + 1) % order.size();
                done = true;
            }
        }
        // Elementary streams and PCR begin once the first PAT and PMTs are out.
        primed = primed || !done;
        for (auto& pc : pcrs) {
            // One PCR at most per slot. Another PID that is due keeps its next time and gets a
            // later slot.
            if (done || !primed) break;
            if (t < pc.next) continue;
            // A PCR states the arrival time of the byte with the last bit of its base field, which
            // is byte 10 of the packet, hence the 10 * 8 bits. In slot 0 at 1000000 bit/s that is
            // 1.00008 s, or 27002160 ticks.
            const std::uint64_t pcr27 = static_cast<std::uint64_t>(
                std::llround((t + kClockBaseS + 10 * 8.0 / static_cast<double>(bitrate)) * 27e6));
            // Only the first packet of the PID is marked, so a player that repeats the stream
            // expects the clock jump there.
            const bool disc = mux.mark_loop_discontinuity && writer.First(pc.pid);
            auto it = media.find(pc.pid);
            // A PCR rides on a media packet when one is ready; otherwise it takes a packet of its
            // own.
            if (it != media.end() && it->second->Ready(t))
                it->second->Next(p, disc, pcr27);
            else
                packet::PcrOnly(p, pc.pid, pcr27, disc);
            // Counted from the slot really used, so after a delay the next PCR is a full interval
            // away.
            pc.next = t + rep.pcr_ms / 1000.0;
            done = true;
        }
        if (!done && primed) {
            // Earliest deadline first; on a tie the lower PID wins, as the map is sorted and the
            // comparison is strict.
            PesPacketizer* best = nullptr;
            for (auto& [pid, pk] : media)
                if (pk->Ready(t) && (!best || pk->Deadline() < best->Deadline())) best = pk.get();
            if (best) {
                // Lateness is only counted here. The stream is written to its end, and the error
                // afterwards can tell how many packets were affected.
                if (t > best->Deadline() + PesPacketizer::kMarginS)
                    ++late;  // after its decoding time
                best->Next(p, mux.mark_loop_discontinuity && writer.First(best->Pid()),
                           std::nullopt);
                done = true;
            }
        }
        if (!done) packet::Null(p);
        writer.Write(p);
    }
    writer.Flush();
    if (late > 0) {
        result.error = "bit rate " + std::to_string(bitrate) + " too low: " + std::to_string(late) +
                       " packets would arrive after their decoding time";
        return result;
    }
    // Packets that never found a slot are an error too: the stream would end with part of its
    // media missing.
    for (auto& [pid, pk] : media) {
        if (pk->HasData()) {
            result.error = "bit rate " + std::to_string(bitrate) + " too low: PID " +
                           std::to_string(pid) + " not delivered by the end";
            return result;
        }
    }
    // The stream state covers all earlier writes, including the flush above, so one test at the
    // end is enough.
    result.ok = static_cast<bool>(out);
    if (!result.ok) result.error = "write failed";
    result.packets = writer.Packets();
    return result;
}

}  // namespace tsgen
