// Packet assembly and section bookkeeping over arbitrary packets of one PID: every section
// that comes out must be whole (section_length + 3 bytes, at most 4096) and the bookkeeping
// must stay inside its bitmap.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "si/SectionAssembler.h"
#include "si/SectionContext.h"
#include "tests/fuzz/FuzzSource.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    std::vector<std::uint8_t> packets(data + 1, data + size);
    ShapePackets(packets.data(), packets.size());
    CSectionAssembler assembler(0x0011);
    assembler.SetCrcCheck(data[0] & 1);
    if (data[0] & 2) assembler.SetContinuity(data[0] >> 4);
    SectionContext ctx{};
    for (std::size_t at = 0; at + 188 <= packets.size(); at += 188) {
        const int n = assembler.PushPacket(packets.data() + at);
        if (n != assembler.SectionCount()) std::abort();
        for (int i = 0; i < n; ++i) {
            const auto s = assembler.Section(i);
            if (s.size() < 3 || s.size() > CSectionAssembler::kMaxSection) std::abort();
            const std::size_t declared = (((s[1] & 0x0F) << 8) | s[2]) + 3u;
            if (declared != s.size()) std::abort();
            SectionHeader h;
            if (ReadSectionHeader(s.data(), s.size(), h)) {
                ctx.table.TrackSection(h);
                ctx.table.UpdateComplete(h.lastSectionNumber);
            }
        }
    }
    return 0;
}
