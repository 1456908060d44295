/*
 * Retimes the event and time tables of a recorded, looped stream as its packets go out. The
 * constructor walks one pass of the stream, gathers the sections carried on two PIDs and notes, by
 * packet offset, which packet bytes came from which section bytes. Rewrite later looks a packet up
 * by that offset, builds the shifted section image when needed and copies just those bytes over
 * the packet, so packet headers and section lengths stay as recorded. Event times move by a shift
 * that grows with each cycle, time tables by the distance from their own recorded time to now.
 * Rewrite changes the cached images without taking a lock, so calls on one object must not
 * overlap.
 */
#include "emu/SiTimeShift.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>
#include <utility>

#include "base/Crc32.h"
#include "emu/MuxStream.h"

namespace {

constexpr std::uint16_t kPidEit = 0x12;
constexpr std::uint16_t kPidTime = 0x14;
constexpr std::uint8_t kTableEitActualPf = 0x4E;
constexpr std::uint8_t kTableTdt = 0x70;
constexpr std::uint8_t kTableTot = 0x73;
constexpr std::uint8_t kTableStuffing = 0x72;

bool IsEit(std::uint8_t tableId) {
    return tableId >= 0x4E && tableId <= 0x6F;
}

// Gives -1 when either digit is above 9, which callers use to reject the field: 0x59 gives 59,
// 0x5A gives -1.
int Bcd(std::uint8_t b) {
    const int hi = b >> 4, lo = b & 0x0F;
    return hi > 9 || lo > 9 ? -1 : hi * 10 + lo;
}

// Holds for 0 to 99 only, which the hours, minutes and seconds made in WriteUtc keep to.
std::uint8_t ToBcd(int v) {
    return static_cast<std::uint8_t>((v / 10) << 4 | (v % 10));
}

// A 5-byte UTC field as seconds since 1970; false for an unset or malformed field.
bool ReadUtc(const std::uint8_t* p, std::int64_t* seconds) {
    // The date is a day count in which 40587 is 1 January 1970. For example 0x9E8C is 40588, so
    // with the time bytes 01 30 00 the result is 86400 + 5400 = 91800.
    const int mjd = p[0] << 8 | p[1];
    const int h = Bcd(p[2]), m = Bcd(p[3]), s = Bcd(p[4]);
    if (mjd == 0xFFFF || h < 0 || m < 0 || s < 0 || h > 23 || m > 59 || s > 59) return false;
    *seconds = (static_cast<std::int64_t>(mjd) - 40587) * 86400 + h * 3600 + m * 60 + s;
    return true;
}

void WriteUtc(std::uint8_t* p, std::int64_t seconds) {
    std::int64_t days = seconds / 86400, rest = seconds % 86400;
    // Division truncates towards zero, so a time before 1970 leaves a negative rest; borrowing a
    // day mends that. For -1 the rest becomes 86399 and the day -1, which is 23:59:59 on day
    // 40586.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const std::int64_t mjd = days + 40587;
    if (mjd < 0 || mjd > 0xFFFE) return;  // outside what the field can carry: left alone
    p[0] = static_cast<std::uint8_t>(mjd >> 8);
    p[1] = static_cast<std::uint8_t>(mjd);
    p[2] = ToBcd(static_cast<int>(rest / 3600));
    p[3] = ToBcd(static_cast<int>(rest / 60 % 60));
    p[4] = ToBcd(static_cast<int>(rest % 60));
}

int BcdDuration(const std::uint8_t* p) {
    const int h = Bcd(p[0]), m = Bcd(p[1]), s = Bcd(p[2]);
    if (h < 0 || m < 0 || s < 0) return -1;
    return h * 3600 + m * 60 + s;
}

// The checksum covers all but the last four bytes and is stored there high byte first. A section
// finished this way gives 0 when the checksum is run over its whole length, which is what
// AddSection tests for.
void SetCrc(std::vector<std::uint8_t>& s) {
    if (s.size() < 4) return;
    const std::uint32_t crc = Crc32Mpeg(s.data(), s.size() - 4);
    for (int i = 0; i < 4; ++i)
        s[s.size() - 4 + i] = static_cast<std::uint8_t>(crc >> (24 - 8 * i));
}

// Rounds down for negative values too, where plain division would give 0 for -30 / 60 and this
// gives -1. Times before the anchor thus fall into the cycle before it. The divisor must not be 0.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}

}  // namespace

CSiTimeShift::CSiTimeShift(const CMuxStream& stream, std::int64_t origin, std::int64_t cycle,
                           NowFunction now, std::int64_t startUtc)
    : m_origin(origin), m_cycle(cycle > 0 ? cycle : 0), m_now(std::move(now)) {
    // The clock must be in place before the anchor is worked out, and the anchor falls back on it
    // when startUtc is INT64_MIN.
    if (!m_now)
        m_now = [] {
            return std::chrono::duration_cast<std::chrono::seconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                .count();
        };
    // Event times then start on whole minutes, as a schedule's do.
    m_anchor = FloorDiv(startUtc != INT64_MIN ? startUtc : m_now(), 60) * 60;
    Index(stream);
}

// Maps the origin in file time onto the anchor, then adds one cycle for each one elapsed, so t
// minus the shift stays within [origin, origin + cycle). With origin 1000, anchor 6000 and cycle
// 600, t = 6700 gives 5000 + 600 = 5600, which is file time 1100.
std::int64_t CSiTimeShift::EventShiftAt(std::int64_t t) const {
    const std::int64_t base = m_anchor - m_origin;
    if (m_cycle == 0) return base;
    return base + FloorDiv(t - m_anchor, m_cycle) * m_cycle;
}

void CSiTimeShift::Index(const CMuxStream& stream) {
    struct Part {
        std::uint64_t packet;
        std::uint16_t packetOffset, sectionOffset, length;
    };
    struct Assembly {
        std::vector<std::uint8_t> bytes;
        std::vector<Part> parts;
        std::size_t expected = 0;  // 0: no section open
    };
    // Sections that AddSection turns down get no segments, so their bytes go out as recorded.
    auto finish = [this](Assembly& a) {
        const int index = AddSection(std::move(a.bytes));
        if (index >= 0)
            for (const Part& part : a.parts)
                m_segments[part.packet].push_back({static_cast<std::uint32_t>(index),
                                                   part.packetOffset, part.sectionOffset,
                                                   part.length});
        a = Assembly{};
    };
    // Bytes [from, to) of packet i into the open section; how many it took.
    auto feed = [&](Assembly& a, std::uint64_t i, const std::uint8_t* p, std::size_t from,
                    std::size_t to) -> std::size_t {
        if (!a.expected || from >= to) return 0;
        const std::size_t n = std::min(to - from, a.expected - a.bytes.size());
        a.parts.push_back({i, static_cast<std::uint16_t>(from),
                           static_cast<std::uint16_t>(a.bytes.size()),
                           static_cast<std::uint16_t>(n)});
        a.bytes.insert(a.bytes.end(), p + from, p + from + n);
        if (a.bytes.size() == a.expected) finish(a);
        return n;
    };

    constexpr std::size_t kSize = CMuxStream::kPacketSize;
    // One assembly for each PID, since their packets may interleave while a section is still open.
    Assembly eit, time;
    // Packets are known by their offset in the file, which is how they are asked for later.
    stream.ForEachPacket([&](std::uint64_t i, const std::uint8_t* p) {
        const std::uint16_t pid = static_cast<std::uint16_t>(((p[1] & 0x1F) << 8) | p[2]);
        if (pid != kPidEit && pid != kPidTime) return;
        Assembly& a = pid == kPidEit ? eit : time;
        const int afc = (p[3] >> 4) & 3;
        if (!(afc & 1)) return;
        std::size_t at = 4;
        // The adaptation field's length byte does not count itself. A bad length can point past
        // the packet, hence the check before p[at] is read.
        if (afc & 2) at += 1 + p[4];
        if (at >= kSize) return;
        if (!(p[1] & 0x40)) {
            feed(a, i, p, at, kSize);
            return;
        }
        // The pointer byte tells how many bytes still belong to the previous section. With no
        // adaptation field and a pointer of 10, bytes 5 to 14 finish it and the next section
        // starts at 15.
        const std::size_t next = at + 1 + p[at];
        if (next > kSize) {
            a = Assembly{};
            return;
        }
        feed(a, i, p, at + 1, next);
        a = Assembly{};  // a section still open here was cut short
        std::size_t pos = next;
        while (pos + 3 <= kSize && p[pos] != 0xFF) {
            a.expected = 3 + (((p[pos + 1] & 0x0F) << 8) | p[pos + 2]);
            const std::size_t used = feed(a, i, p, pos, kSize);
            // A completed section has reset the assembly, so a non-zero length here means the
            // packet ran out first.
            if (a.expected) break;  // continues in a later packet
            pos += used;
        }
    });
}

// Returns the section's index, or -1 when it is not to be retimed. Segments store this index, so
// m_sections must only grow at its end.
int CSiTimeShift::AddSection(std::vector<std::uint8_t> bytes) {
    // Whole sections of the tables this retimes, with a correct CRC where they carry one.
    if (bytes.size() < 8) return -1;
    const std::uint8_t tableId = bytes[0];
    const bool syntax = (bytes[1] & 0x80) != 0;
    Section section;
    if (IsEit(tableId) && syntax) {
        if (bytes.size() < 18 || Crc32Mpeg(bytes.data(), bytes.size()) != 0) return -1;
        std::size_t pos = 14;
        const std::size_t end = bytes.size() - 4;
        // Each event has 12 fixed bytes, its start time 2 bytes in, followed by descriptors of the
        // length given in the last 12 bits.
        while (pos + 12 <= end) {
            section.timeOffsets.push_back(static_cast<std::uint16_t>(pos + 2));
            const std::size_t loop = ((bytes[pos + 10] & 0x0F) << 8) | bytes[pos + 11];
            pos += 12 + loop;
        }
        if (tableId == kTableEitActualPf) {
            const std::uint16_t service = static_cast<std::uint16_t>(bytes[3] << 8 | bytes[4]);
            const std::uint8_t version = (bytes[5] >> 1) & 0x1F;
            // Present/following sections are grouped by service and version, so that BuildImage
            // can send just the version that fits the moment.
            auto it = std::find_if(m_groups.begin(), m_groups.end(), [&](const Group& g) {
                return g.serviceId == service && g.version == version;
            });
            if (it == m_groups.end()) {
                m_groups.push_back({service, version});
                it = m_groups.end() - 1;
            }
            section.group = static_cast<int>(it - m_groups.begin());
            std::int64_t start;
            const int duration = bytes.size() >= 26 ? BcdDuration(&bytes[21]) : -1;
            // Section 0 describes the present event, whose start and duration give the span in
            // file time for which this version applies.
            if (bytes[6] == 0 && bytes.size() >= 26 && ReadUtc(&bytes[16], &start) &&
                duration >= 0) {
                it->start = start;
                it->end = start + duration;
            }
        }
    } else if ((tableId == kTableTot || tableId == kTableTdt) && !syntax) {
        if (tableId == kTableTot && (bytes.size() < 14 || Crc32Mpeg(bytes.data(), bytes.size())))
            return -1;
        if (!ReadUtc(&bytes[3], &section.fileUtc)) return -1;
        section.timeTable = true;
        section.timeOffsets.push_back(3);
        if (tableId == kTableTot) {
            // time_of_change of each local time offset entry
            std::size_t pos = 10;
            const std::size_t end = std::min<std::size_t>(
                bytes.size() - 4,
                10 + ((static_cast<std::size_t>(bytes[8] & 0x0F) << 8) | bytes[9]));
            while (pos + 2 <= end) {
                const std::uint8_t tag = bytes[pos], length = bytes[pos + 1];
                if (pos + 2 + length > end) break;
                if (tag == 0x58)
                    for (std::size_t e = pos + 2; e + 13 <= pos + 2 + length; e += 13)
                        section.timeOffsets.push_back(static_cast<std::uint16_t>(e + 6));
                pos += 2 + length;
            }
        }
    } else {
        return -1;
    }
    section.bytes = std::move(bytes);
    m_sections.push_back(std::move(section));
    return static_cast<int>(m_sections.size() - 1);
}

// The version whose present event covers fileTime wins; in a gap between events it is the one that
// started last. Before the first known start, no version of a service with several is current.
bool CSiTimeShift::GroupCurrent(int group, std::int64_t fileTime) const {
    const Group& g = m_groups[static_cast<std::size_t>(group)];
    // A service with one version always sends it.
    int versions = 0, latest = -1;
    for (std::size_t i = 0; i < m_groups.size(); ++i) {
        const Group& o = m_groups[i];
        if (o.serviceId != g.serviceId) continue;
        ++versions;
        if (o.start != INT64_MIN && fileTime >= o.start && fileTime < o.end)
            return static_cast<int>(i) == group;
        if (o.start != INT64_MIN && o.start <= fileTime &&
            (latest < 0 || o.start > m_groups[static_cast<std::size_t>(latest)].start))
            latest = static_cast<int>(i);
    }
    if (versions == 1) return true;
    return latest == group;
}

void CSiTimeShift::BuildImage(Section& section, std::int64_t now) {
    // Starts from the recorded bytes each time, so shifts never add up over repeated builds.
    section.image = section.bytes;
    std::int64_t delta;
    if (section.timeTable) {
        // A TOT's time_of_change entries move by the same amount and keep their distance: recorded
        // at 1000 and sent at 5000, a change at 1600 becomes 5600.
        delta = now - section.fileUtc;
    } else {
        delta = EventShiftAt(now);
        if (section.group >= 0 && !GroupCurrent(section.group, now - delta)) {
            // An outdated version is turned into a stuffing section of the same length instead of
            // being removed, because its packets may also carry parts of other sections.
            section.image[0] = kTableStuffing;
            SetCrc(section.image);
            return;
        }
    }
    for (std::uint16_t offset : section.timeOffsets) {
        std::int64_t t;
        // Unset or malformed times fail to parse and stay as they are.
        if (offset + 5u <= section.image.size() && ReadUtc(&section.image[offset], &t))
            WriteUtc(&section.image[offset], t + delta);
    }
    SetCrc(section.image);
}

void CSiTimeShift::Rewrite(std::uint64_t offset, std::uint8_t* packet) {
    // Offsets count within one pass of the file, so the same entry is found again on every loop.
    auto it = m_segments.find(offset);
    if (it == m_segments.end()) return;
    const std::int64_t now = m_now();
    for (const Segment& s : it->second) {
        Section& section = m_sections[s.section];
        // A section is made once for all its packets, when its first packet goes out.
        if (s.sectionOffset == 0 || section.image.empty()) BuildImage(section, now);
        std::memcpy(packet + s.packetOffset, section.image.data() + s.sectionOffset, s.length);
    }
}
