// The T2 delivery system descriptors of a NIT: read bounds-checked from the transport stream
// loop, and the PLPs of the T2 system carrying the current multiplex.
#include <gtest/gtest.h>

#include <vector>

#include "si/T2Delivery.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes T2Descriptor(std::uint8_t plp, std::uint16_t system, Bytes more = {}) {
    Bytes d{0x7F, static_cast<std::uint8_t>(4 + more.size()), 0x04,
            plp,  static_cast<std::uint8_t>(system >> 8),     static_cast<std::uint8_t>(system)};
    d.insert(d.end(), more.begin(), more.end());
    return d;
}

Bytes TsEntry(std::uint16_t tsid, const Bytes& descriptors, int declared = -1) {
    const int length = declared < 0 ? static_cast<int>(descriptors.size()) : declared;
    Bytes e{
        static_cast<std::uint8_t>(tsid >> 8),          static_cast<std::uint8_t>(tsid),  0x21, 0x01,
        static_cast<std::uint8_t>(0xF0 | length >> 8), static_cast<std::uint8_t>(length)};
    e.insert(e.end(), descriptors.begin(), descriptors.end());
    return e;
}

// The NIT payload behind the section header: a network name, then the loop.
Bytes Nit(const std::vector<Bytes>& entries, int declaredLoop = -1) {
    Bytes loop;
    for (const Bytes& e : entries) loop.insert(loop.end(), e.begin(), e.end());
    const int length = declaredLoop < 0 ? static_cast<int>(loop.size()) : declaredLoop;
    Bytes p{0xF0,
            0x05,
            0x40,
            0x03,
            'N',
            'e',
            't',
            static_cast<std::uint8_t>(0xF0 | length >> 8),
            static_cast<std::uint8_t>(length)};
    p.insert(p.end(), loop.begin(), loop.end());
    return p;
}

std::vector<T2DeliveryEntry> Parse(const Bytes& payload) {
    return si_t2::ParseNit(CByteReader(payload.data(), payload.size()));
}

TEST(T2Delivery, EveryPlpOfTheSystemCarryingTheMultiplex) {
    // System 0x0001 carries TS 1 (PLP 0) and TS 2 (PLP 2, with cell data after the ids);
    // system 0x0009 is another multiplex (PLP 1); TS 3 is DVB-T (a terrestrial descriptor).
    const Bytes payload = Nit({TsEntry(1, T2Descriptor(0, 0x0001)),
                               TsEntry(2, T2Descriptor(2, 0x0001, {0x02, 0x00, 0x00})),
                               TsEntry(4, T2Descriptor(1, 0x0009)),
                               TsEntry(3, {0x5A, 0x02, 0x00, 0x00, 0x7F, 0x01, 0x05})});
    const auto entries = Parse(payload);
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_EQ(entries[1].transportStreamId, 2);
    EXPECT_EQ(entries[1].originalNetworkId, 0x2101);
    EXPECT_EQ(entries[1].plpId, 2);
    EXPECT_EQ(entries[1].t2SystemId, 1);
    EXPECT_EQ(si_t2::Plps(entries, 1), (std::vector<std::uint8_t>{0, 2}));
    EXPECT_EQ(si_t2::Plps(entries, 4), (std::vector<std::uint8_t>{1}));
    // Not known, or not among them: every PLP named, each once.
    EXPECT_EQ(si_t2::Plps(entries, std::nullopt), (std::vector<std::uint8_t>{0, 1, 2}));
    EXPECT_EQ(si_t2::Plps(entries, 77), (std::vector<std::uint8_t>{0, 1, 2}));
    EXPECT_TRUE(si_t2::Plps({}, 1).empty());
}

TEST(T2Delivery, DamagedLoopsEndTheWalkWithWhatWasRead) {
    struct Case {
        const char* name;
        Bytes payload;
        std::size_t entries;
    };
    const Bytes good = TsEntry(1, T2Descriptor(0, 1));
    Bytes cutDescriptor = Nit({good, TsEntry(2, T2Descriptor(5, 1))});
    cutDescriptor.resize(cutDescriptor.size() - 2);  // the second entry's descriptor is cut
    const Case cases[] = {
        {"Empty", {}, 0},
        {"NetworkLoopPastTheEnd", {0xFF, 0xFF, 0x00}, 0},
        {"TsLoopLongerThanTheSection", Nit({good}, 0xFFF), 1},
        {"EntryDescriptorsPastTheLoop", Nit({good, TsEntry(2, T2Descriptor(1, 1), 40)}), 1},
        {"CutDescriptor", cutDescriptor, 1},
        {"ShortT2Descriptor", Nit({TsEntry(1, {0x7F, 0x03, 0x04, 0x00, 0x00})}), 0},
        {"OtherExtension", Nit({TsEntry(1, {0x7F, 0x04, 0x05, 0x00, 0x00, 0x01})}), 0},
        {"LoopEndsInsideAnEntryHeader", Nit({good, Bytes{0x00, 0x02, 0x21}}), 1},
    };
    for (const Case& c : cases) EXPECT_EQ(Parse(c.payload).size(), c.entries) << c.name;
}

}  // namespace
