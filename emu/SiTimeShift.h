#pragma once
// CSiTimeShift: keeps a looped multiplex's event and time tables around the time it is played,
// not the time it was written. A broadcast file opts in per multiplex (si_time_origin, the UTC
// second the file's tables count from; si_time_cycle, the period of its schedule):
//  - the time tables (TOT, TDT) carry the wall-clock time of their delivery;
//  - the event tables' start times are moved by the time since the origin, in whole cycles
//    once playing has begun, so a schedule of one cycle repeats without end;
//  - where the file carries several versions of a service's present/following table (one per
//    slot of its schedule), only the version whose present event covers the schedule time is
//    delivered; the others go out as stuffing tables (table_id 0x72);
// every rewritten section gets its CRC_32 anew. The rewriting happens on the copy of each
// packet as it is read; the multiplex itself stays as loaded.
//
// Thread use: the module's lock serialises every call.
#include <cstddef>
#include <cstdint>
#include <climits>
#include <functional>
#include <unordered_map>
#include <vector>

class CMuxStream;

class CSiTimeShift {
public:
    // UTC seconds since 1970.
    using NowFunction = std::function<std::int64_t()>;

    // Finds the event and time sections of `stream` (PIDs 0x12 and 0x14), reading one pass of
    // it (the whole file: only multiplexes that ask for retiming pay for it). The schedule time
    // starts at `origin` when playing starts at `startUtc` (INT64_MIN: now()), taken to the
    // whole minute.
    CSiTimeShift(const CMuxStream& stream, std::int64_t origin, std::int64_t cycle,
                 NowFunction now = {}, std::int64_t startUtc = INT64_MIN);

    // Rewrites `packet`, the copy of the stream's packet at byte `offset` of a pass (what
    // CMuxStream::LastOffset tells), for delivery now.
    void Rewrite(std::uint64_t offset, std::uint8_t* packet);

    std::size_t SectionCount() const { return m_sections.size(); }
    // The schedule time (file time) at wall time `t`, and the shift applied to event times.
    std::int64_t EventShiftAt(std::int64_t t) const;

private:
    struct Segment {
        std::uint32_t section;
        std::uint16_t packetOffset;
        std::uint16_t sectionOffset;
        std::uint16_t length;
    };
    struct Section {
        std::vector<std::uint8_t> bytes;         // as in the file
        std::vector<std::uint16_t> timeOffsets;  // 5-byte UTC fields to move
        bool timeTable = false;                  // TOT/TDT: UTC := delivery time
        std::int64_t fileUtc = 0;                // TOT/TDT: its UTC_time in the file
        int group = -1;                          // EIT p/f actual: the version group
        std::vector<std::uint8_t> image;         // what goes out
    };
    struct Group {
        std::uint16_t serviceId;
        std::uint8_t version;
        std::int64_t start = INT64_MIN;  // the present event's window (file time)
        std::int64_t end = INT64_MIN;
    };

    void Index(const CMuxStream& stream);
    // Keeps a whole section that is retimed; its index, or -1.
    int AddSection(std::vector<std::uint8_t> bytes);
    bool GroupCurrent(int group, std::int64_t fileTime) const;
    void BuildImage(Section& section, std::int64_t now);

    std::int64_t m_origin;
    std::int64_t m_cycle;
    NowFunction m_now;
    std::int64_t m_anchor = 0;
    std::vector<Section> m_sections;
    std::vector<Group> m_groups;
    std::unordered_map<std::uint64_t, std::vector<Segment>> m_segments;  // by packet offset
};
