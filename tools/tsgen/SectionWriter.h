#pragma once
// SectionWriter: builds the PSI/SI sections of a multiplex description as broadcast bytes
// (table_id .. CRC_32), with the section faults of the description applied. Independent of
// any parser of the project.
#include <cstdint>
#include <vector>

#include "tools/tsgen/MuxDescription.h"

namespace tsgen {

struct Section {
    Bytes bytes;                    // the whole section as sent
    int pointer_override = -1;      // >= 0: pointer_field to write in the packet starting it
    std::size_t descriptor_at = 0;  // offset of the first descriptor of the first loop (0: none)
};

class SectionWriter {
public:
    explicit SectionWriter(const MuxDesc& mux);

    // Sections of one repetition of each table. `repetition` counts the times that table was
    // sent before (faults with first/count select by it).
    std::vector<Section> Pat(int repetition) const;
    std::vector<Section> Pmt(const ServiceDesc& service, int repetition) const;
    std::vector<Section> Sdt(int repetition) const;
    // EIT p/f actual of one service: section 0 present, section 1 following (empty when the
    // service has neither event); with a schedule, these two for every slot, each slot in a
    // version of its own (eit_version + slot).
    std::vector<Section> EitPf(const ServiceDesc& service, int repetition) const;
    // TOT carrying utc (seconds since 1970).
    std::vector<Section> Tot(std::int64_t utc, int repetition) const;

    // Encoding helpers (public for tests).
    static std::uint16_t Mjd(std::int64_t utc);
    static Bytes UtcTime(std::int64_t utc);  // 16-bit MJD + BCD hh mm ss
    static Bytes BcdDuration(int seconds);   // BCD hh mm ss
    // Sets section_length from the vector size and appends a correct CRC_32.
    static void Finish(Bytes& section);

private:
    void AppendEitPf(std::uint16_t serviceId, std::uint8_t version,
                     const std::optional<EventDesc>& present,
                     const std::optional<EventDesc>& following, std::vector<Section>& out) const;

    void ApplyFaults(Table table, std::uint16_t service_id, int repetition,
                     std::vector<Section>& sections) const;

    const MuxDesc& m_mux;
};

}  // namespace tsgen
