/*
 * Hands out one stream's queued PES packets as 188-byte transport packets. Ready and Deadline look
 * at the head of the queue alone, and Next takes its bytes from m_offset on, dropping the head
 * once it is used up. An offset above zero marks a PES already begun, which stays ready whatever
 * the time.
 */
#include "tools/tsgen/PesPacketizer.h"

#include <algorithm>
#include <cstring>

#include "tools/tsgen/TsPacket_p.h"

namespace tsgen {

PesPacketizer::PesPacketizer(std::uint16_t pid) : m_pid(pid) {}

void PesPacketizer::Queue(Pes pes) {
    m_queue.push_back(std::move(pes));
}

bool PesPacketizer::Ready(double t) const {
    return !m_queue.empty() && (m_offset > 0 || m_queue.front().dts_s - kLeadS <= t);
}

double PesPacketizer::Deadline() const {
    return m_queue.empty() ? 1e300 : m_queue.front().dts_s - kMarginS;
}

void PesPacketizer::Next(std::uint8_t* p, bool discontinuity, std::optional<std::uint64_t> pcr27) {
    if (m_queue.empty()) {
        if (pcr27)
            packet::PcrOnly(p, m_pid, *pcr27, discontinuity);
        else
            packet::Null(p);
        return;
    }
    const Pes& pes = m_queue.front();
    const bool start = m_offset == 0;
    const bool rai = start && pes.random_access;
    const int af = packet::AdaptationSize(discontinuity, rai, pcr27.has_value());
    const std::size_t rest = pes.bytes.size() - m_offset;
    const std::size_t room = static_cast<std::size_t>(184 - af);
    const std::size_t n = std::min(rest, room);
    // A short payload is made up for by a larger adaptation field: with 100 bytes left afTotal is
    // 84, and 4 + 84 + 100 fills the packet.
    const int afTotal = 184 - static_cast<int>(n);
    packet::Header(p, m_pid, start, afTotal > 0 ? 3 : 1);
    if (afTotal > 0) packet::Adaptation(p + 4, afTotal, discontinuity, rai, pcr27);
    std::memcpy(p + 4 + afTotal, pes.bytes.data() + m_offset, n);
    m_offset += n;
    if (m_offset >= pes.bytes.size()) {
        m_queue.pop_front();
        m_offset = 0;
    }
}

}  // namespace tsgen
