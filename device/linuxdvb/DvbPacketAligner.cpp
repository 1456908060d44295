#include "device/linuxdvb/DvbPacketAligner.h"

#include <cstring>

std::size_t CDvbPacketAligner::Restore(std::uint8_t* buffer) {
    const std::size_t n = m_keptLength;
    if (n) std::memcpy(buffer, m_kept, n);
    m_keptLength = 0;
    return n;
}

std::size_t CDvbPacketAligner::Align(std::uint8_t* buffer, std::size_t length,
                                     std::size_t capacity) {
    constexpr std::uint8_t kSync = 0x47;
    std::size_t out = 0, pos = 0;
    while (pos < length) {
        if (buffer[pos] != kSync) {
            ++pos;
            ++m_skipped;
            m_inSync = false;
            continue;
        }
        if (pos + kPacket > length) break;  // a part packet: kept for the next read
        const bool nextKnown = pos + kPacket < length;
        if (!m_inSync && nextKnown && buffer[pos + kPacket] != kSync) {
            ++pos;
            ++m_skipped;
            continue;
        }
        // Out of sync with nothing behind it: the next read decides, unless there is no room
        // left for one.
        if (!m_inSync && !nextKnown && !(pos == 0 && length >= capacity)) break;
        if (out != pos) std::memmove(buffer + out, buffer + pos, kPacket);
        out += kPacket;
        pos += kPacket;
        m_inSync = true;
    }
    m_keptLength = length - pos;
    if (m_keptLength) std::memcpy(m_kept, buffer + pos, m_keptLength);
    return out;
}
