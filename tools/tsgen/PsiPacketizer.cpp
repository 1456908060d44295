/*
 * Turns the sections queued for one PID into packets prefilled with 0xFF, so whatever is not
 * overwritten is stuffing. Next first decides whether a section starts in the packet, as that sets
 * the header and the pointer byte, and then copies from the head of the queue, whose offset
 * carries a half-sent section over to the next call.
 */
#include "tools/tsgen/PsiPacketizer.h"

#include <algorithm>
#include <cstring>

#include "tools/tsgen/TsPacket_p.h"

namespace tsgen {

PsiPacketizer::PsiPacketizer(std::uint16_t pid, Packing packing) : m_pid(pid), m_packing(packing) {}

void PsiPacketizer::Queue(const std::vector<Section>& sections) {
    for (const auto& s : sections)
        if (!s.bytes.empty()) m_queue.push_back(Pending{s.bytes, s.pointer_override, 0});
}

void PsiPacketizer::Next(std::uint8_t* p, bool discontinuity) {
    std::memset(p, 0xFF, packet::kSize);
    int at = 4;
    if (discontinuity) {
        packet::Adaptation(p + 4, 2, true, false, std::nullopt);
        at = 6;
    }
    const int cap = packet::kSize - at;
    if (m_queue.empty()) {
        packet::Header(p, m_pid, false, discontinuity ? 3 : 1);
        return;
    }
    Pending* cur = &m_queue.front();
    const std::size_t rest = cur->bytes.size() - cur->offset;
    bool pusi = false;
    int pointer = 0;
    int pointerOverride = -1;
    if (cur->offset == 0) {
        pusi = true;
        pointerOverride = cur->pointer_override;
    } else if (m_packing == Packing::Packed && m_queue.size() > 1 &&
               rest + 1 < static_cast<std::size_t>(cap)) {
        // The pointer takes one byte and the new section needs at least one: with a cap of 184, a
        // rest of 182 qualifies and 183 does not.
        pusi = true;
        // The tail of the running section comes first, so the pointer has to skip exactly that
        // many bytes.
        pointer = static_cast<int>(rest);
        pointerOverride = m_queue[1].pointer_override;
    }
    packet::Header(p, m_pid, pusi, discontinuity ? 3 : 1);
    if (pusi) p[at++] = static_cast<std::uint8_t>(pointerOverride >= 0 ? pointerOverride : pointer);
    while (at < packet::kSize && !m_queue.empty()) {
        cur = &m_queue.front();
        const std::size_t n =
            std::min(cur->bytes.size() - cur->offset, static_cast<std::size_t>(packet::kSize - at));
        std::memcpy(p + at, cur->bytes.data() + cur->offset, n);
        at += static_cast<int>(n);
        cur->offset += n;
        if (cur->offset < cur->bytes.size()) break;
        m_queue.pop_front();
        // Another section may begin in this packet only when the pointer_field announced it.
        if (!pusi || m_packing != Packing::Packed) break;
    }
}

}  // namespace tsgen
