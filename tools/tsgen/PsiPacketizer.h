#pragma once
// PsiPacketizer: cuts the sections queued for one PID into transport packets, packed the way
// multiplexers pack them (several sections per packet, sections spanning packets) or one
// section per packet; the rest of a packet after the last queued section is stuffed with 0xFF.
#include <cstdint>
#include <deque>
#include <vector>

#include "tools/tsgen/MuxDescription.h"
#include "tools/tsgen/SectionWriter.h"

namespace tsgen {

class PsiPacketizer {
public:
    PsiPacketizer(std::uint16_t pid, Packing packing);

    std::uint16_t Pid() const { return m_pid; }
    void Queue(const std::vector<Section>& sections);
    bool HasData() const { return !m_queue.empty(); }
    // Writes the next 188-byte packet (continuity counter left 0). `discontinuity`: carry an
    // adaptation field with discontinuity_indicator set.
    void Next(std::uint8_t* packet, bool discontinuity);

private:
    struct Pending {
        Bytes bytes;
        int pointer_override;
        std::size_t offset;
    };
    std::uint16_t m_pid;
    Packing m_packing;
    std::deque<Pending> m_queue;
};

}  // namespace tsgen
