#include "si/SectionAssembler.h"
#include "base/TsPacket.h"

#include <algorithm>
#include <cstring>

#include "base/Crc32.h"
#include "si/SectionLimits.h"

namespace {
constexpr std::uint8_t kSync = 0x47;
constexpr std::uint8_t kStuffing = 0xFF;
}  // namespace

CSectionAssembler::CSectionAssembler(std::uint16_t pid) : m_pid(pid) {
    m_out.reserve(2 * kMaxSection);
    m_done.reserve(64);
    m_repeat.reserve(64);
}

std::span<const std::uint8_t> CSectionAssembler::Section(int index) const {
    if (index < 0 || index >= SectionCount()) return {};
    const auto& [offset, size] = m_done[static_cast<std::size_t>(index)];
    return {m_out.data() + offset, size};
}

bool CSectionAssembler::IsRepeat(int index) const {
    return index >= 0 && index < SectionCount() && m_repeat[static_cast<std::size_t>(index)];
}

void CSectionAssembler::Reset() {
    m_assembled = 0;
    m_sectionLength = 0;
    m_out.clear();
    m_done.clear();
    m_repeat.clear();
}

void CSectionAssembler::Drop() {
    if (m_assembled > 0) ++m_stats.dropped;
    m_assembled = 0;
    m_sectionLength = 0;
}

std::size_t CSectionAssembler::Feed(const std::uint8_t* data, std::size_t n, bool& completed) {
    completed = false;
    std::size_t taken = 0;
    // The header first: section_length is known once three bytes are in.
    while (m_assembled < 3 && taken < n) m_buffer[m_assembled++] = data[taken++];
    if (m_assembled < 3) return taken;
    if (m_sectionLength == 0) {
        m_sectionLength = ((m_buffer[1] & 0x0F) << 8) | m_buffer[2];
        // Longer than its table allows (a PAT or PMT above 1024 bytes, any section above
        // 4096): malformed, dropped whole.
        if (m_sectionLength > si_limits::MaxSectionLength(m_buffer[0]) ||
            static_cast<std::size_t>(m_sectionLength) + 3 > kMaxSection) {
            Drop();
            return n;  // nothing more of this packet can be placed
        }
    }
    const std::size_t total = static_cast<std::size_t>(m_sectionLength) + 3;
    const std::size_t part = std::min(total - m_assembled, n - taken);
    std::memcpy(m_buffer.data() + m_assembled, data + taken, part);
    m_assembled += part;
    taken += part;
    if (m_assembled == total) {
        completed = true;
        Complete();
    }
    return taken;
}

bool CSectionAssembler::SameAsAccepted(std::size_t total, std::uint32_t key) const {
    const auto it = m_accepted.find(key);
    return it != m_accepted.end() && it->second.size() == total &&
           std::memcmp(it->second.data(), m_buffer.data(), total) == 0;
}

void CSectionAssembler::KeepAccepted(std::size_t total, std::uint32_t key) {
    auto it = m_accepted.find(key);
    if (it == m_accepted.end()) {
        if (m_accepted.size() >= kMaxKeptSections) return;
        it = m_accepted.emplace(key, std::vector<std::uint8_t>()).first;
    }
    it->second.assign(m_buffer.data(), m_buffer.data() + total);
}

void CSectionAssembler::Complete() {
    const std::size_t total = m_assembled;
    m_assembled = 0;
    m_sectionLength = 0;
    const bool syntax = (m_buffer[1] & 0x80) != 0;
    bool repeat = false;
    if (m_checkCrc && syntax) {
        // A long section's header names it; an unchanged repetition needs no CRC.
        const std::uint32_t key =
            total >= 8 ? (std::uint32_t{m_buffer[0]} << 24 | std::uint32_t{m_buffer[3]} << 16 |
                          std::uint32_t{m_buffer[4]} << 8 | m_buffer[6])
                       : 0;
        repeat = total >= 8 && SameAsAccepted(total, key);
        if (!repeat) {
            ++m_stats.crcChecks;
            if (total < 4 || Crc32Mpeg(m_buffer.data(), total) != 0) {
                ++m_stats.crcErrors;
                ++m_stats.dropped;
                return;
            }
            if (total >= 8) KeepAccepted(total, key);
        } else {
            ++m_stats.repeats;
        }
    }
    const auto offset = static_cast<std::uint32_t>(m_out.size());
    m_out.insert(m_out.end(), m_buffer.data(), m_buffer.data() + total);
    m_done.emplace_back(offset, static_cast<std::uint32_t>(total));
    m_repeat.push_back(repeat);
    ++m_stats.sections;
}

int CSectionAssembler::PushPacket(const std::uint8_t* p) {
    m_out.clear();
    m_done.clear();
    m_repeat.clear();
    if (!p || p[0] != kSync) return 0;
    const ts::PacketHeader header = ts::ReadPacketHeader(p);
    if (header.pid != m_pid) return 0;
    ++m_stats.packets;

    const bool start = header.payloadUnitStart;
    const int counter = header.continuityCounter;
    if (!header.hasPayload) return 0;  // adaptation field only: carries no section bytes, no count

    // A gap also spoils the tail of the section in progress that a start packet would finish.
    if (m_continuity >= 0 && ((m_continuity + 1) & 0x0F) != counter) {
        ++m_stats.discontinuities;
        Drop();
    }
    m_continuity = counter;

    std::size_t pos = ts::PayloadOffset(p);
    if (pos == 0) {  // the adaptation field leaves no room for payload: the packet is malformed
        Drop();
        return 0;
    }

    if (!start) {
        if (m_assembled == 0) return 0;  // a continuation without a start
        bool completed = false;
        Feed(p + pos, kPacketSize - pos, completed);
        // Behind a section that ends here only stuffing may follow (no start indicator).
        return SectionCount();
    }

    const std::size_t pointer = p[pos];
    ++pos;
    if (pos + pointer > kPacketSize) {
        Drop();
        return 0;
    }
    // The bytes before the pointer's target are the tail of the section in progress.
    if (m_assembled > 0) {
        bool completed = false;
        Feed(p + pos, pointer, completed);
        if (!completed) Drop();  // it did not end where the next one begins
    }
    pos += pointer;
    m_assembled = 0;
    m_sectionLength = 0;
    // Every section that starts in this packet, back to back, until stuffing.
    while (pos < kPacketSize && p[pos] != kStuffing) {
        bool completed = false;
        pos += Feed(p + pos, kPacketSize - pos, completed);
        if (!completed) break;  // continues in the next packet (or was dropped)
    }
    return SectionCount();
}
