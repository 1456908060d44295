#pragma once
// SectionContext: the state of one table being collected: which table instance (extension and
// version), which section numbers have been handled, and whether all of them are in.
// Zero-initialise before use (SectionContext ctx{}).
#include <array>
#include <cstddef>
#include <cstdint>

struct SectionContext {
    std::uint16_t pid = 0;                    // PID being read (log text only)
    std::uint8_t expectedTableId = 0;         // set before each completed section is handled
    std::int32_t currentExtension = 0;        // -1: none yet (PMT requests)
    std::int32_t currentVersion = 0;          // -1: none yet (PMT requests)
    std::array<std::uint8_t, 32> received{};  // bit n%8 of byte n/8: section_number n handled
    bool complete = false;
    std::array<std::uint8_t, 4096> buffer{};  // the section being handled, from its table_id
    std::uint32_t bufferSize = 0;             // bytes of it that are valid

    bool Has(int n) const { return (received[n >> 3] >> (n & 7)) & 1; }
    void Mark(int n) {
        received[n >> 3] = static_cast<std::uint8_t>(received[n >> 3] | (1u << (n & 7)));
    }
};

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

// The bookkeeping of one section against its table's context (expected table_id not checked
// here): a new version or extension restarts collection with an empty bitmap.
enum class SectionTrack {
    Repeated,  // section_number already handled: do not handle it again
    New,       // first time: the caller handles it
};
SectionTrack TrackSection(SectionContext& ctx, const SectionHeader& header);
// Sets ctx.complete when every section 0..last_section_number is handled; returns it.
bool UpdateComplete(SectionContext& ctx, int lastSectionNumber);
