/*
 * Collects one programme's PAT and then its PMT from aligned transport packets, and cuts sections
 * back into packets. Push hands each packet to the assembler of the table still wanted: the PAT
 * found fixes the PID on which the PMT is then looked for, so PMT packets that come before it are
 * skipped. A table, once stored, is not replaced.
 */
#include "graph/PsiCapture.h"

#include <algorithm>
#include <cstring>

#include "base/TsPacket.h"
#include "si/PmtLookup.h"
#include "si/SiIds.h"

namespace graph {

namespace {

constexpr std::size_t kPacket = ts::kPacketSize;

// A single-section table with a table_id_extension: section_number and last_section_number 0.
bool SingleSection(std::span<const std::uint8_t> s) {
    return s.size() >= 8 && s[6] == 0 && s[7] == 0;
}

}  // namespace

void AppendSectionPackets(std::vector<std::uint8_t>& out, std::uint16_t pid,
                          std::span<const std::uint8_t> section) {
    std::size_t done = 0;
    // The counter == 0 test lets an empty section still yield one packet, all stuffing after the
    // pointer field. A 300-byte section makes two: 183 bytes after the 5-byte start of the first,
    // 117 after the 4-byte header of the second.
    for (int counter = 0; done < section.size() || counter == 0; ++counter) {
        std::uint8_t packet[kPacket];
        std::memset(packet, 0xFF, sizeof packet);
        const bool first = counter == 0;
        packet[0] = ts::kSyncByte;
        packet[1] = static_cast<std::uint8_t>((first ? 0x40 : 0x00) | ((pid >> 8) & 0x1F));
        packet[2] = static_cast<std::uint8_t>(pid & 0xFF);
        packet[3] = static_cast<std::uint8_t>(0x10 | (counter & 0x0F));  // payload only
        std::size_t at = 4;
        if (first) packet[at++] = 0;  // pointer_field
        const std::size_t n = std::min(kPacket - at, section.size() - done);
        std::memcpy(packet + at, section.data() + done, n);
        done += n;
        out.insert(out.end(), packet, packet + kPacket);
    }
}

CPsiCapture::CPsiCapture(std::uint16_t program)
    : m_program(program), m_patAssembler(si_pids::kPat) {
    m_patAssembler.SetCrcCheck(true);
    m_pmtAssembler.SetCrcCheck(true);
}

bool CPsiCapture::Push(const std::uint8_t* data, std::size_t size) {
    for (std::size_t at = 0; !Done() && at + kPacket <= size; at += kPacket) {
        const std::uint8_t* p = data + at;
        if (p[0] != ts::kSyncByte) break;  // not packet-aligned: nothing to take from the rest
        const int pid = ts::PacketPid(p);
        if (pid == si_pids::kPat && m_pat.empty()) {
            for (int i = 0, n = m_patAssembler.PushPacket(p); i < n; ++i) {
                const std::span<const std::uint8_t> s = m_patAssembler.Section(i);
                if (s[0] != si_table::kPat || !SingleSection(s)) continue;
                // 0 means that this PAT gives no PMT PID for the programme; the capture then waits
                // for another one.
                const std::uint16_t found = PmtPidIn(s, m_program);
                if (found == 0) continue;
                m_pat.assign(s.begin(), s.end());
                m_pmtPid = found;
                m_pmtAssembler.SetPid(found);
                break;
            }
        } else if (pid == m_pmtPid && m_pmt.empty()) {
            for (int i = 0, n = m_pmtAssembler.PushPacket(p); i < n; ++i) {
                const std::span<const std::uint8_t> s = m_pmtAssembler.Section(i);
                // SingleSection proves at least 8 bytes, so it has to stand before the read of
                // bytes 3 and 4, the table_id_extension, which in a PMT is the program_number.
                if (s[0] == si_table::kPmt && SingleSection(s) &&
                    ((s[3] << 8) | s[4]) == m_program) {
                    m_pmt.assign(s.begin(), s.end());
                    break;
                }
            }
        }
    }
    return Done();
}

}  // namespace graph
