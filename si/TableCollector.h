#pragma once
// CTableCollector: collects one whole table, every section 0..last_section_number of one table
// instance (table_id_extension and version). A section of another instance restarts the
// collection with nothing handled. The direct reader parses each new section itself and only
// asks which ones are handled (TrackSection, UpdateComplete); the live graph's section element
// keeps the sections' bytes as well (AddSection, TakeSections).
//
// Thread use: one object belongs to one thread at a time.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <vector>

// The long-section header fields the bookkeeping reads.
struct SectionHeader {
    std::uint8_t tableId = 0;
    int sectionLength = 0;
    std::uint16_t tableIdExtension = 0;
    int version = 0;
    int sectionNumber = 0;
    int lastSectionNumber = 0;
};

// Reads the header of a section of `size` bytes; false when it is shorter than 8 bytes.
bool ReadSectionHeader(const std::uint8_t* section, std::size_t size, SectionHeader& header);

class CTableCollector {
public:
    enum class Track {
        Repeated,  // section_number already handled: do not handle it again
        New,       // first time: the caller handles it
    };

    // The table instance taken as current before any section arrives; -1: none.
    CTableCollector() = default;
    explicit CTableCollector(std::int32_t extension, std::int32_t version = 0)
        : m_extension(extension), m_version(version) {}

    // Forgets every section and takes (extension, version) as the current instance.
    void Restart(std::int32_t extension, std::int32_t version);

    // Marks the section's number as handled; a new version or extension restarts first.
    Track TrackSection(const SectionHeader& header);
    // Complete once every section 0..lastSectionNumber is handled; returns whether it is.
    bool UpdateComplete(int lastSectionNumber);

    // Tracks a long section (from its table_id byte) and keeps a copy of it when it is new.
    // A section whose number lies beyond its last_section_number is ignored. True once the
    // table is whole.
    bool AddSection(const std::uint8_t* section, std::size_t size);
    // The kept sections 0..last_section_number in order, moved out; the collector restarts.
    std::vector<std::vector<std::uint8_t>> TakeSections();

    bool Complete() const { return m_complete; }
    bool Has(int n) const { return (m_received[n >> 3] >> (n & 7)) & 1; }
    std::int32_t Extension() const { return m_extension; }
    std::int32_t Version() const { return m_version; }
    // Bit n%8 of byte n/8: section_number n handled.
    const std::array<std::uint8_t, 32>& Received() const { return m_received; }

private:
    std::int32_t m_extension = 0;
    std::int32_t m_version = 0;
    std::array<std::uint8_t, 32> m_received{};
    bool m_complete = false;
    int m_last = -1;  // last_section_number of the completing section
    std::map<int, std::vector<std::uint8_t>> m_sections;  // kept by AddSection
};
