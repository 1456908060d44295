#pragma once
// CSectionAssembler: turns the 188-byte transport packets of one PID into complete MPEG-2
// private sections (each starting with its table_id byte, section_length + 3 bytes long).
//
// Rules:
//  - A packet is ignored unless it starts with 0x47 and carries the assembler's PID.
//  - Continuity: a packet with payload_unit_start_indicator set loads the counter; any other
//    packet carrying payload must carry counter + 1 (mod 16), or the partial section is dropped.
//    Packets without payload (adaptation_field_control 00 or 10) leave the counter alone.
//  - The adaptation field, when present, is skipped.
//  - In a packet with the start indicator, the bytes before the pointer_field's target finish
//    the section in progress; then every section that starts in the packet is taken, back to
//    back, until the packet ends or a 0xFF (stuffing) byte stands where a table_id would.
//  - A continuation packet without a section in progress is dropped.
//  - A section is complete when section_length + 3 bytes are in. A section that declares a
//    section_length above its table's limit (1021 for PAT, CAT, PMT and TSDT, 4093 for every
//    other table: SectionLimits.h) is dropped; collection resumes at the next start indicator.
//  - Optionally (off by default) a section with section_syntax_indicator set whose CRC-32 does
//    not match is dropped. With the check on, the assembler keeps a copy of the last accepted
//    section of each (table_id, table_id_extension, section_number): a section whose bytes
//    equal that copy is a repetition, accepted without computing its CRC again and marked
//    (IsRepeat), so that a reader need not look at it again. Any other section, a corrupted
//    repetition too, has its CRC checked as before.
//
// The sections completed by one PushPacket stay readable through Section(i) until the next
// PushPacket or Reset. Steady-state operation allocates nothing.
//
// Thread use: one object belongs to one thread at a time.
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <unordered_map>
#include <vector>

class CSectionAssembler {
public:
    static constexpr std::size_t kPacketSize = 188;
    static constexpr std::size_t kMaxSection = 4096;
    // Copies of accepted sections kept for recognising repetitions; sections beyond are
    // checked every time.
    static constexpr std::size_t kMaxKeptSections = 1024;

    explicit CSectionAssembler(std::uint16_t pid = 0);

    void SetPid(std::uint16_t pid) {
        m_pid = pid;
        m_accepted.clear();
    }
    std::uint16_t Pid() const { return m_pid; }
    void SetCrcCheck(bool on) {
        m_checkCrc = on;
        m_accepted.clear();
    }

    // The 4-bit continuity counter expected to have been seen last; -1 before any packet.
    // The direct reader shares one counter across its reads and copies it in and out.
    int Continuity() const { return m_continuity; }
    void SetContinuity(int counter) { m_continuity = counter < 0 ? -1 : (counter & 0x0F); }

    // Feeds one packet (exactly 188 bytes at `packet`); returns how many sections it completed.
    int PushPacket(const std::uint8_t* packet);
    int SectionCount() const { return static_cast<int>(m_done.size()); }
    std::span<const std::uint8_t> Section(int index) const;
    // The section equals the last accepted one of its table, extension and number, byte for
    // byte (only with the CRC check on).
    bool IsRepeat(int index) const;

    // Bytes of the section in progress so far, and its declared section_length (0 = not known).
    int Assembled() const { return static_cast<int>(m_assembled); }
    int SectionLength() const { return m_sectionLength; }

    // Drops the section in progress and the completed sections (the counter is kept).
    void Reset();

    // Counters for diagnostics and tests.
    struct Stats {
        std::uint64_t packets = 0;   // packets of this PID
        std::uint64_t sections = 0;  // sections completed
        std::uint64_t discontinuities = 0;
        std::uint64_t dropped = 0;  // partial or invalid sections thrown away
        std::uint64_t crcErrors = 0;
        std::uint64_t crcChecks = 0;  // sections whose CRC was computed
        std::uint64_t repeats = 0;    // sections recognised as unchanged repetitions
    };
    const Stats& Statistics() const { return m_stats; }

private:
    // Appends up to n bytes of `data` to the section in progress; returns how many it took.
    // Sets `completed` when the section is whole.
    std::size_t Feed(const std::uint8_t* data, std::size_t n, bool& completed);
    void Complete();
    void Drop();
    // True when the completed section in m_buffer equals the kept copy of its key.
    bool SameAsAccepted(std::size_t total, std::uint32_t key) const;
    void KeepAccepted(std::size_t total, std::uint32_t key);

    std::uint16_t m_pid;
    bool m_checkCrc = false;
    int m_continuity = -1;
    std::size_t m_assembled = 0;
    int m_sectionLength = 0;  // declared section_length of the section in progress
    std::array<std::uint8_t, kMaxSection> m_buffer{};
    // Completed sections of the last packet: bytes back to back, and (offset, size) pairs.
    std::vector<std::uint8_t> m_out;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> m_done;
    std::vector<bool> m_repeat;  // per completed section: an unchanged repetition
    // Last accepted section per table_id << 24 | table_id_extension << 8 | section_number.
    std::unordered_map<std::uint32_t, std::vector<std::uint8_t>> m_accepted;
    Stats m_stats;
};
