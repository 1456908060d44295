// The capture of a service's PAT and PMT from arbitrary packets, and the PAT's programme
// look-up: what it keeps is one whole section each, of the right table and programme, and the
// kept sections cut into packets come back whole.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "graph/PsiCapture.h"
#include "si/PmtLookup.h"
#include "si/SectionAssembler.h"
#include "tests/fuzz/FuzzSource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2) return 0;
    const std::uint16_t program = static_cast<std::uint16_t>(data[0] << 8 | data[1]);
    std::vector<std::uint8_t> packets(data + 2, data + size);
    PmtPidIn(packets, program);  // the bytes as a PAT section
    ShapePackets(packets.data(), packets.size());
    graph::CPsiCapture capture(program);
    // Buffers of one to eight packets, as a source hands them over.
    for (std::size_t at = 0, n = 1; at < packets.size(); at += n * 188, n = n % 8 + 1)
        capture.Push(packets.data() + at, std::min(n * 188, packets.size() - at));
    if (!capture.Done()) return 0;
    const auto& pat = capture.Pat();
    const auto& pmt = capture.Pmt();
    const std::uint16_t pmtPid = PmtPidIn(pat, program);
    if (pat[0] != 0x00 || pmt[0] != 0x02 || pmtPid == 0) std::abort();
    if (((pmt[3] << 8) | pmt[4]) != program) std::abort();
    std::vector<std::uint8_t> again;
    graph::AppendSectionPackets(again, pmtPid, pmt);
    CSectionAssembler assembler(pmtPid);
    int sections = 0;
    for (std::size_t at = 0; at + 188 <= again.size(); at += 188) {
        const int n = assembler.PushPacket(again.data() + at);
        for (int i = 0; i < n; ++i, ++sections) {
            const auto s = assembler.Section(i);
            if (std::vector<std::uint8_t>(s.begin(), s.end()) != pmt) std::abort();
        }
    }
    if (sections != 1) std::abort();
    return 0;
}
