#include "emu/MuxStream.h"

#include <fstream>
#include <iterator>

namespace {
constexpr std::uint8_t kSync = 0x47;

// PCR of a packet in 27 MHz units; false when it carries none.
bool ReadPcr(const std::uint8_t* p, std::uint64_t* pcr) {
    if (!(p[3] & 0x20)) return false;  // no adaptation field
    const std::uint8_t length = p[4];
    if (length < 7 || length > 183) return false;
    if (!(p[5] & 0x10)) return false;  // PCR flag
    std::uint64_t base = (std::uint64_t{p[6]} << 25) | (std::uint64_t{p[7]} << 17) |
                         (std::uint64_t{p[8]} << 9) | (std::uint64_t{p[9]} << 1) | (p[10] >> 7);
    std::uint64_t ext = ((p[10] & 0x01u) << 8) | p[11];
    *pcr = base * 300 + ext;
    return true;
}
}  // namespace

bool CMuxStream::Load(const std::string& path, std::uint64_t bitrate) {
    std::ifstream file(path, std::ios::binary);
    if (!file) {
        Assign(nullptr, 0, bitrate);
        return false;
    }
    std::vector<std::uint8_t> data;
    std::uint8_t chunk[65536];
    while (file && data.size() < kMaxFileBytes) {
        file.read(reinterpret_cast<char*>(chunk), sizeof chunk);
        std::streamsize got = file.gcount();
        if (got <= 0) break;
        data.insert(data.end(), chunk, chunk + got);
    }
    if (data.size() > kMaxFileBytes) data.resize(kMaxFileBytes);
    Assign(data.data(), data.size(), bitrate);
    return true;
}

void CMuxStream::Assign(const std::uint8_t* data, std::size_t size, std::uint64_t bitrate) {
    m_packets.clear();
    m_pids.clear();
    // Keeps whole packets that start with a sync byte; anything else is skipped byte by byte.
    std::size_t pos = 0;
    while (data && pos + kPacketSize <= size) {
        if (data[pos] != kSync) {
            ++pos;
            continue;
        }
        const std::uint8_t* p = data + pos;
        m_packets.insert(m_packets.end(), p, p + kPacketSize);
        m_pids.push_back(static_cast<std::uint16_t>(((p[1] & 0x1F) << 8) | p[2]));
        pos += kPacketSize;
    }
    m_bitrate = bitrate;
    if (m_bitrate == 0) m_bitrate = BitrateFromPcr(m_packets.data(), m_pids.size());
    if (m_bitrate == 0) m_bitrate = kFallbackBitrate;
}

std::uint64_t CMuxStream::BitrateFromPcr(const std::uint8_t* packets, std::size_t count) {
    int pcrPid = -1;
    std::size_t firstIndex = 0, lastIndex = 0;
    std::uint64_t firstPcr = 0, lastPcr = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* p = packets + i * kPacketSize;
        const int pid = ((p[1] & 0x1F) << 8) | p[2];
        if (pcrPid >= 0 && pid != pcrPid) continue;
        std::uint64_t pcr;
        if (!ReadPcr(p, &pcr)) continue;
        if (pcrPid < 0) {
            pcrPid = pid;
            firstIndex = i;
            firstPcr = pcr;
        } else if (pcr > (lastIndex > firstIndex ? lastPcr : firstPcr)) {
            lastIndex = i;
            lastPcr = pcr;
        } else {
            break;  // a discontinuity or wrap ends the measured span
        }
    }
    if (lastIndex <= firstIndex || lastPcr <= firstPcr) return 0;
    const unsigned __int128 bits =
        static_cast<unsigned __int128>(lastIndex - firstIndex) * kPacketSize * 8 * 27'000'000u;
    return static_cast<std::uint64_t>(bits / (lastPcr - firstPcr));
}
