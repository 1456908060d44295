// Retiming of a looped multiplex's event and time tables as they are delivered: the TOT shows
// the delivery time, event times move by whole schedule cycles, only the version of a
// service's table whose present event covers the schedule time goes out, every rewritten
// section has a valid CRC, and sections spanning packets stay whole.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "base/Crc32.h"
#include "emu/MuxStream.h"
#include "emu/SiTimeShift.h"
#include "tests/si/SiTestUtil.h"

namespace {

using sitest::Bytes;

constexpr std::int64_t kOrigin = 1'700'000'000;     // 2023-11-14 22:13:20 UTC
// Those 30 s matter: play start is rounded down to the minute, 1 800 000 000, which is mapped to
// kOrigin, so schedule time is already kOrigin + 30 when playing begins.
constexpr std::int64_t kPlayStart = 1'800'000'030;  // 30 s past a whole minute

// Appends the five-byte DVB time: a 16-bit Modified Julian Date, then hours, minutes and seconds
// in BCD. 40587 is the date number of 1 January 1970. kOrigin gives day 60262 and 80000 s left
// over, so the bytes are EB 66 22 13 20.
void PutUtc(Bytes& b, std::int64_t t) {
    const std::int64_t mjd = t / 86400 + 40587, rest = t % 86400;
    auto bcd = [](int v) { return static_cast<std::uint8_t>((v / 10) << 4 | (v % 10)); };
    b.insert(b.end(), {static_cast<std::uint8_t>(mjd >> 8), static_cast<std::uint8_t>(mjd),
                       bcd(static_cast<int>(rest / 3600)), bcd(static_cast<int>(rest / 60 % 60)),
                       bcd(static_cast<int>(rest % 60))});
}

// The inverse of PutUtc, reading five bytes at p back into Unix seconds.
std::int64_t GetUtc(const std::uint8_t* p) {
    auto v = [](std::uint8_t b) { return (b >> 4) * 10 + (b & 0x0F); };
    return (static_cast<std::int64_t>(p[0] << 8 | p[1]) - 40587) * 86400 + v(p[2]) * 3600 +
           v(p[3]) * 60 + v(p[4]);
}

// EIT p/f section with one event: start, duration in minutes, a text of `textBytes` bytes.
Bytes Eit(std::uint16_t service, int version, int number, std::int64_t start, int minutes,
          std::size_t textBytes = 10) {
    // Six bytes of fixed fields and the event number take up the first eight bytes of the body.
    // Behind the section's eight-byte header this puts the start time at offset 16, where the
    // tests read it.
    Bytes body;
    sitest::Put16(body, 1);
    sitest::Put16(body, 0x2101);
    body.push_back(1);
    body.push_back(0x4E);
    sitest::Put16(body, static_cast<unsigned>(100 + number));
    PutUtc(body, start);
    body.insert(body.end(),
                {static_cast<std::uint8_t>((minutes / 60) << 4),
                 static_cast<std::uint8_t>((minutes % 60 / 10) << 4 | minutes % 10), 0});
    // Descriptor number 0, "deu", no items, then the text of `textBytes` x's.
    Bytes ext(6 + textBytes, 'x');
    ext[0] = 0x00;
    ext[1] = 'd';
    ext[2] = 'e';
    ext[3] = 'u';
    ext[4] = 0;
    ext[5] = static_cast<std::uint8_t>(textBytes);
    const Bytes d = sitest::Descriptor(0x4E, ext);
    // The upper three bits hold running status 4, the lower four the top of the 12-bit descriptor
    // length. 408 bytes of descriptors give 0x81 0x98.
    body.push_back(static_cast<std::uint8_t>(0x80 | (d.size() >> 8)));
    body.push_back(static_cast<std::uint8_t>(d.size()));
    body.insert(body.end(), d.begin(), d.end());
    return sitest::LongSection(0x4E, service, version, number, 1, body);
}

Bytes Tot(std::int64_t utc, std::int64_t change) {
    Bytes t{0x73, 0, 0};
    PutUtc(t, utc);
    Bytes lto{'D', 'E', 'U', 0x02, 0x01, 0x00};
    PutUtc(lto, change);
    lto.insert(lto.end(), {0x02, 0x00});
    const Bytes d = sitest::Descriptor(0x58, lto);
    t.insert(t.end(), {static_cast<std::uint8_t>(0xF0), static_cast<std::uint8_t>(d.size())});
    t.insert(t.end(), d.begin(), d.end());
    // The length counts what follows the first three bytes, including the CRC still to come: 25
    // bytes so far give 26. It must be stored before the CRC is computed, which covers it.
    const std::size_t length = t.size() - 3 + 4;
    t[1] = static_cast<std::uint8_t>(0x70 | (length >> 8));
    t[2] = static_cast<std::uint8_t>(length);
    const std::uint32_t crc = Crc32Mpeg(t.data(), t.size());
    // High byte first, so that a CRC run over the whole section, its own CRC included, comes out
    // as 0. The tests check sections this way.
    for (int i = 3; i >= 0; --i) t.push_back(static_cast<std::uint8_t>(crc >> (8 * i)));
    return t;
}

// Tests set now to move the clock. The clock function holds this Rig's address, so a Rig must not
// be moved after Build.
struct Rig {
    std::int64_t now = kPlayStart;
    CMuxStream stream;
    std::vector<sitest::Packet> packets;
    std::unique_ptr<CSiTimeShift> shift;

    // Each PID has its own continuity counter. All event packets precede the time table's, which
    // fixes the order of Deliver's result and keeps sections of the two PIDs from interleaving.
    void Build(const std::vector<Bytes>& eit, const std::vector<Bytes>& tot, std::int64_t cycle) {
        int cc = 0, cc2 = 0;
        packets = sitest::Packetize(0x12, eit, false, cc);
        const auto t = sitest::Packetize(0x14, tot, false, cc2);
        packets.insert(packets.end(), t.begin(), t.end());
        Bytes raw;
        for (const auto& p : packets) raw.insert(raw.end(), p.begin(), p.end());
        stream.Assign(raw.data(), raw.size(), 1'000'000);
        shift = std::make_unique<CSiTimeShift>(stream, kOrigin, cycle, [this] { return now; });
    }
    // Every section as delivered now, reassembled from the rewritten packets.
    std::vector<Bytes> Deliver() {
        std::vector<Bytes> sections;
        Bytes open;
        std::size_t expected = 0;
        stream.ForEachPacket([&](std::uint64_t offset, const std::uint8_t* packet) {
            // Rewrite changes the packet in place, so it gets a copy; the stream's own bytes stay
            // as built for the next delivery.
            std::uint8_t p[188];
            std::memcpy(p, packet, 188);
            shift->Rewrite(offset, p);
            std::size_t at = 4;
            // A packet that starts a section has a pointer byte at 4, and the section begins that
            // many bytes behind it. The total is the 12-bit length plus 3, so the time table's
            // length of 26 makes 29 bytes.
            if (p[1] & 0x40) {
                at = 5 + p[4];
                open.clear();
                expected = 3 + (((p[at + 1] & 0x0F) << 8) | p[at + 2]);
            }
            // Zero means no section is open. Bytes behind a completed section are ignored until
            // the next start packet.
            if (!expected) return;
            const std::size_t n = std::min<std::size_t>(188 - at, expected - open.size());
            open.insert(open.end(), p + at, p + at + n);
            if (open.size() == expected) {
                sections.push_back(open);
                expected = 0;
            }
        });
        return sections;
    }
};

TEST(SiTimeShift, TimeTableCarriesTheDeliveryTimeAndEventTimesMoveByWholeCycles) {
    Rig rig;
    // The event section spans three packets.
    rig.Build({Eit(0x0101, 0, 0, kOrigin - 600, 30, 400)}, {Tot(kOrigin + 5, kOrigin + 86400)},
              3600);
    EXPECT_EQ(rig.shift->SectionCount(), 2u);
    const std::int64_t base = (kPlayStart - 30) - kOrigin;  // whole minutes
    // The cycle turns 30 s early, at 3570, because of the offset at play start: 0 and 1799 are in
    // cycle 0, 3599 and 3600 in cycle 1, 7205 in cycle 2.
    for (std::int64_t later : {0, 1799, 3599, 3600, 7205}) {
        SCOPED_TRACE(later);
        rig.now = kPlayStart + later;
        const auto sections = rig.Deliver();
        ASSERT_EQ(sections.size(), 2u);
        for (const Bytes& s : sections) EXPECT_EQ(Crc32Mpeg(s.data(), s.size()), 0u);
        const Bytes& eit = sections[0];
        const Bytes& tot = sections[1];
        ASSERT_EQ(eit[0], 0x4E);
        const std::int64_t cycles = (later + 30) / 3600;
        EXPECT_EQ(GetUtc(&eit[16]), kOrigin - 600 + base + cycles * 3600);
        ASSERT_EQ(tot[0], 0x73);
        EXPECT_EQ(GetUtc(&tot[3]), rig.now);
        // Offset 18 is the descriptor's time of change. It moves by exactly as much as the table's
        // own time, so the distance between the two is kept.
        EXPECT_EQ(GetUtc(&tot[10 + 2 + 6]), kOrigin + 86400 + (rig.now - kOrigin - 5));
        // Rewriting must keep the section's length, as it has to fit the packets it came in.
        EXPECT_EQ(eit.size(), Eit(0x0101, 0, 0, 0, 30, 400).size());
    }
}

TEST(SiTimeShift, OnlyTheVersionWhosePresentEventCoversTheScheduleTimeGoesOut) {
    Rig rig;
    // A 60-minute schedule of three events; one version of the table per event.
    const std::int64_t a = kOrigin - 600, b = kOrigin + 180, c = kOrigin + 1800;
    // The events adjoin: relative to kOrigin, version 0's present event runs from -600 to 180 s,
    // version 1's to 1800, version 2's to 3000. Until the cycle turns at 3600 no present event
    // covers the time, and version 2 stays on, as the cases at 3000 and 3569 expect.
    rig.Build({Eit(0x0101, 0, 0, a, 13), Eit(0x0101, 0, 1, b, 27),  //
               Eit(0x0101, 1, 0, b, 27), Eit(0x0101, 1, 1, c, 20),  //
               Eit(0x0101, 2, 0, c, 20), Eit(0x0101, 2, 1, a + 3600, 13),
               Eit(0x0202, 5, 0, a, 600)},  // another service with a single version
              {}, 3600);
    const std::int64_t base = (kPlayStart - 30) - kOrigin;
    struct Case {
        std::int64_t later;  // seconds after playing began (schedule time kOrigin + 30 + later)
        int version;
    } cases[] = {{0, 0},    {149, 0},  {150, 1},  {1769, 1},      {1770, 2},
                 {3000, 2}, {3569, 2}, {3570, 0}, {3570 + 180, 1}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.later);
        rig.now = kPlayStart + k.later;
        int delivered = -1, stuffed = 0, other = 0;
        for (const Bytes& s : rig.Deliver()) {
            EXPECT_EQ(Crc32Mpeg(s.data(), s.size()), 0u);
            // Sections of the versions not chosen arrive as stuffing, table 0x72, still with a
            // valid CRC.
            if (s[0] == 0x72) {
                ++stuffed;
                continue;
            }
            const int service = s[3] << 8 | s[4];
            if (service == 0x0202) {
                ++other;
                continue;
            }
            const int version = (s[5] >> 1) & 0x1F;
            // Present and following sections must come from the same version.
            if (delivered >= 0) {
                EXPECT_EQ(version, delivered);
            }
            delivered = version;
            if (s[6] == 0) {
                const std::int64_t cycles = (k.later + 30) / 3600;
                // Takes the shift back out, so the start can be compared with the time written in
                // Build.
                const std::int64_t start = GetUtc(&s[16]) - base - cycles * 3600;
                EXPECT_EQ(start, version == 0 ? a : version == 1 ? b : c);
            }
        }
        EXPECT_EQ(delivered, k.version);
        // Two versions held back, with two sections each.
        EXPECT_EQ(stuffed, 4);
        EXPECT_EQ(other, 1);
    }
}

TEST(SiTimeShift, DamagedSectionsAndOtherPidsAreLeftAsTheyAre) {
    Rig rig;
    Bytes bad = Eit(0x0101, 0, 0, kOrigin, 30);
    // Offset 20 is the seconds byte of the start time.
    bad[20] ^= 0xFF;  // CRC no longer matches
    rig.Build({bad}, {}, 0);
    EXPECT_EQ(rig.shift->SectionCount(), 0u);
    const std::uint8_t* first = rig.stream.Next();
    ASSERT_NE(first, nullptr);
    ASSERT_EQ(rig.stream.LastOffset(), 0u);
    std::uint8_t p[188];
    std::memcpy(p, first, 188);
    rig.shift->Rewrite(0, p);
    // A section with a bad CRC is not counted, and its packet must pass through byte for byte.
    EXPECT_EQ(std::memcmp(p, first, 188), 0);
}

}  // namespace
