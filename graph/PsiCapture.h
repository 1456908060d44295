#pragma once
// The PAT and PMT of one service taken from its transport packets, and sections cut into packets
// again: the halves of graph/PsiPrefill.h that need no GStreamer.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "si/SectionAssembler.h"

namespace graph {

// Appends `section` cut into transport packets of `pid` (pointer field 0, stuffing 0xFF,
// continuity counters from 0).
void AppendSectionPackets(std::vector<std::uint8_t>& out, std::uint16_t pid,
                          std::span<const std::uint8_t> section);

// Watches packet-aligned buffers for the first whole, CRC-checked PAT (one section) naming
// `program` and then that programme's PMT (one section) on the PID the PAT gives (PmtPidIn of
// si/PmtLookup.h).
class CPsiCapture {
public:
    explicit CPsiCapture(std::uint16_t program);
    // True once both tables are whole. A buffer that does not start with a packet's sync byte
    // is passed over, as is the rest of one whose packets lose it.
    bool Push(const std::uint8_t* data, std::size_t size);
    bool Done() const { return !m_pat.empty() && !m_pmt.empty(); }
    const std::vector<std::uint8_t>& Pat() const { return m_pat; }
    const std::vector<std::uint8_t>& Pmt() const { return m_pmt; }

private:
    std::uint16_t m_program;
    CSectionAssembler m_patAssembler;
    CSectionAssembler m_pmtAssembler;
    int m_pmtPid = -1;
    std::vector<std::uint8_t> m_pat, m_pmt;
};

}  // namespace graph
