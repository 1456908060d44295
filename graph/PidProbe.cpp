#include "graph/PidProbe.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "base/RegularFile.h"
#include "base/TsPacket.h"
#include "si/ByteReader.h"
#include "si/DescriptorWalker.h"
#include "si/ElementaryPid.h"
#include "si/SectionLimits.h"
#include "si/SiIds.h"
#include "si/TableCollector.h"

namespace {
constexpr std::size_t kPacket = 188;

// A declared loop length (negative: none), clipped to what the packet holds.
std::size_t Clip(long declared, std::size_t available) {
    return declared <= 0 ? 0 : std::min(static_cast<std::size_t>(declared), available);
}

// Whether the descriptor loop holds `tag` (without the scan's log lines).
bool HasTag(CByteReader loop, std::uint8_t tag) {
    bool found = false;
    WalkDescriptors(loop, [&](std::uint8_t t, CByteReader) { found = found || t == tag; });
    return found;
}

std::uint64_t NowMs() {
    using namespace std::chrono;
    return static_cast<std::uint64_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

struct FileCloser {
    void operator()(std::FILE* f) const { std::fclose(f); }
};
}  // namespace

CPidProbe::CPidProbe(std::int32_t* audioPid, std::int32_t* videoPid)
    : m_audioPid(audioPid), m_videoPid(videoPid) {}

bool CPidProbe::ProbeFile(const std::string& path) {
    *m_audioPid = -1;
    *m_videoPid = -1;
    std::uint64_t start = NowMs();
    std::unique_ptr<std::FILE, FileCloser> file(OpenRegularStream(path.c_str()));
    if (!file) return false;
    m_pmtPids.clear();
    m_programNumber = -1;
    m_videoCodec = VideoCodec::Mpeg2;
    m_audioCodec = AudioCodec::Mpeg;
    std::vector<std::uint8_t> buffer(kReadSize, 0);
    std::uint64_t total = 0;

    while (*m_audioPid == -1 || *m_videoPid == -1) {
        if (NowMs() - start > kAudioOnlyWaitMs) {
            if (*m_audioPid != -1) {
                *m_videoPid = *m_audioPid;
                return true;
            }
            start = NowMs();
        }
        // Past the first kMaxProbeBytes the file counts as ended: a long recording without MPEG
        // audio is not read through.
        if (std::feof(file.get()) || std::ferror(file.get()) || total >= kMaxProbeBytes) {
            if (*m_audioPid != -1) {
                *m_videoPid = *m_audioPid;
                return true;
            }
            return false;
        }
        const std::size_t want = static_cast<std::size_t>(
            std::min<std::uint64_t>(buffer.size(), kMaxProbeBytes - total));
        std::size_t got = std::fread(buffer.data(), 1, want, file.get());
        total += got;
        WalkPackets(buffer.data(), got);
    }
    return true;
}

void CPidProbe::WalkPackets(const std::uint8_t* data, std::size_t size) {
    for (std::size_t off = 0; off + kPacket <= size; off += kPacket) {
        const std::uint8_t* p = data + off;
        if (p[0] != 0x47) continue;  // no re-synchronisation: files are packet-aligned
        int pid = ts::PacketPid(p);
        if (!m_pmtPids.empty()) {
            for (std::size_t i = 0; i < m_pmtPids.size(); ++i)
                if (m_pmtPids[i] == pid) ParsePmt(p);
        } else if (pid == si_pids::kPat) {
            ParsePat(p);
        }
    }
}

// The section is taken to start at byte 5 (pointer_field not read). Every loop is bounded by
// the packet's end as well as by section_length.
void CPidProbe::ParsePat(const std::uint8_t* packet) {
    CByteReader section(packet + 5, kPacket - 5);
    SectionHeader h;
    if (!ReadSectionHeader(section.Current(), section.Size(), h)) return;
    if (h.sectionLength > si_limits::kMaxPsiSectionLength) return;  // malformed
    section.Skip(8);
    CByteReader loop = section.Sub(Clip(h.sectionLength - 9, section.Remaining()));
    while (loop.Remaining() >= 4) {
        loop.Skip(2);  // program_number is not looked at
        const int pid = loop.U16() & 0x1FFF;
        if (pid > 18 && pid < 8191) m_pmtPids.push_back(pid);
    }
}

void CPidProbe::ParsePmt(const std::uint8_t* packet) {
    CByteReader section(packet + 5, kPacket - 5);
    SectionHeader h;
    if (!ReadSectionHeader(section.Current(), section.Size(), h)) return;
    if (h.sectionLength > si_limits::kMaxPsiSectionLength) return;  // malformed
    section.Skip(8);
    section.Skip(2);  // PCR PID
    const int programInfoLength = section.U16() & 0x0FFF;
    section.Skip(static_cast<std::size_t>(programInfoLength));
    if (section.Error() || section.AtEnd()) return;
    CByteReader loop =
        section.Sub(Clip(h.sectionLength - 13 - programInfoLength, section.Remaining()));
    // The PMT's sound: its first MPEG audio stream, else its first stream of another codec.
    int mpegAudio = -1;
    int otherAudio = -1;
    AudioCodec otherCodec = AudioCodec::Mpeg;
    while (!loop.Error() && loop.Remaining() >= 5) {
        const int type = loop.U8();
        const int pid = loop.U16() & 0x1FFF;
        const int esInfoLength = loop.U16() & 0x0FFF;
        // Descriptors reaching past the section are not read; the stream still counts.
        CByteReader descriptors(loop.Current(),
                                std::min<std::size_t>(esInfoLength, loop.Remaining()));
        loop.Skip(static_cast<std::size_t>(esInfoLength));
        // PSI PIDs and the null PID never carry a programme's sound or picture.
        if (!IsUsableElementaryPid(pid)) continue;
        if (const auto video = VideoCodecOfStream(type); video && *m_videoPid == -1) {
            *m_videoPid = pid;
            m_videoCodec = *video;
        }
        const auto audio = AudioCodecOfStream(type, HasTag(descriptors, si_descriptor::kAc3),
                                              HasTag(descriptors, si_descriptor::kEnhancedAc3));
        if (!audio) continue;
        if (*audio == AudioCodec::Mpeg) {
            if (mpegAudio == -1) mpegAudio = pid;
        } else if (otherAudio == -1) {
            otherAudio = pid;
            otherCodec = *audio;
        }
    }
    if (*m_audioPid != -1 || (mpegAudio == -1 && otherAudio == -1)) return;
    *m_audioPid = mpegAudio != -1 ? mpegAudio : otherAudio;
    m_audioCodec = mpegAudio != -1 ? AudioCodec::Mpeg : otherCodec;
    m_programNumber = h.tableIdExtension;
}
