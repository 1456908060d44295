#include "graph/PidProbe.h"
#include "base/TsPacket.h"

#include <chrono>
#include <cstdio>
#include <memory>

namespace {
constexpr std::size_t kPacket = 188;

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
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file) return false;
    m_pmtPids.clear();
    m_programNumber = -1;
    std::vector<std::uint8_t> buffer(kReadSize, 0);

    while (*m_audioPid == -1 || *m_videoPid == -1) {
        if (NowMs() - start > kAudioOnlyWaitMs) {
            if (*m_audioPid != -1) {
                *m_videoPid = *m_audioPid;
                return true;
            }
            start = NowMs();
        }
        if (std::feof(file.get()) || std::ferror(file.get())) {
            if (*m_audioPid != -1) {
                *m_videoPid = *m_audioPid;
                return true;
            }
            return false;
        }
        std::size_t got = std::fread(buffer.data(), 1, buffer.size(), file.get());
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
        } else if (pid == 0) {
            ParsePat(p);
        }
    }
}

// The section is taken to start at byte 5 (pointer_field not read). Every loop is bounded by
// the packet's end as well as by section_length.
void CPidProbe::ParsePat(const std::uint8_t* packet) {
    const std::uint8_t* s = packet + 5;
    const std::uint8_t* end = packet + kPacket;
    int sectionLength = ((s[1] & 0x0F) << 8) | s[2];
    int loopLength = sectionLength - 9;
    const std::uint8_t* e = s + 8;
    for (int n = 0; n + 4 <= loopLength && e + 4 <= end; n += 4, e += 4) {
        int pid = ((e[2] & 0x1F) << 8) | e[3];
        if (pid > 18 && pid < 8191) m_pmtPids.push_back(pid);
    }
}

void CPidProbe::ParsePmt(const std::uint8_t* packet) {
    const std::uint8_t* s = packet + 5;
    const std::uint8_t* end = packet + kPacket;
    int sectionLength = ((s[1] & 0x0F) << 8) | s[2];
    int programInfoLength = ((s[10] & 0x0F) << 8) | s[11];
    long loopLength = static_cast<long>(sectionLength) - 13 - programInfoLength;
    if (12 + programInfoLength >= static_cast<long>(kPacket) - 5) return;
    const std::uint8_t* e = s + 12 + programInfoLength;
    long done = 0;
    while (done + 5 <= loopLength && e + 5 <= end) {
        int type = e[0];
        int pid = ((e[1] & 0x1F) << 8) | e[2];
        int esInfoLength = ((e[3] & 0x0F) << 8) | e[4];
        if ((type == 0x01 || type == 0x02) && *m_videoPid == -1) *m_videoPid = pid;
        if ((type == 0x03 || type == 0x04) && *m_audioPid == -1) {
            *m_audioPid = pid;
            m_programNumber = s[3] << 8 | s[4];
        }
        long step = esInfoLength + 5;
        done += step;
        if (step >= end - e) break;
        e += step;
    }
}
