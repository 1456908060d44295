// Direct reading and PAT/PMT/SDT parsing: time-out, the example multiplex, names, audio and
// video rules, merge and sort, faulty sections.
#include <gtest/gtest.h>

#include <cstring>

#include "channels/ChannelRecordBuilder.h"
#include "si/ByteReader.h"
#include "si/DescriptorWalker.h"
#include "si/SiParser.h"
#include "si/NetworkTextTables.h"
#include "si/SiText.h"
#include "tests/si/LogCapture.h"
#include "tests/si/SiTestUtil.h"
#include "base/TsPacket.h"

using namespace sitest;

namespace {

struct Service {
    std::uint16_t id;
    std::uint8_t type;
    std::string name;
    std::uint16_t pmtPid;
    // May be empty; the PMT then names 0x1FFF as its PCR PID, which means that there is none.
    std::vector<EsEntry> streams;
    bool scrambled = false;
    std::string provider = "Vorn";
};

// A multiplex as packets: PAT, one PMT per service, SDT, with the given packing.
struct Mux {
    std::uint16_t tsid = 1;
    std::vector<Service> services;
    bool packed = true;

    // Sends each table once, in the order PAT, PMTs, SDT. The counters are kept per PID and start
    // at 0, so services must not share a PMT PID: the second PMT would restart the counter there.
    std::vector<Packet> Packets() const {
        std::vector<Packet> out;
        int ccPat = 0, ccSdt = 0;
        // Programme number 0 points to the network PID and is not a service. It stands in front of
        // the services so that the parser has to skip it.
        std::vector<PatEntry> pat{{0, 0x10}};
        for (const auto& s : services) pat.push_back({s.id, s.pmtPid});
        auto add = [&](const std::vector<Packet>& p) { out.insert(out.end(), p.begin(), p.end()); };
        add(Packetize(0, {Pat(tsid, pat)}, packed, ccPat));
        for (const auto& s : services) {
            int cc = 0;
            // The first stream's PID serves as the PCR PID, which is the video PID for Tv() and
            // the audio PID for Radio().
            add(Packetize(s.pmtPid,
                          {Pmt(s.id, s.streams.empty() ? 0x1FFF : s.streams[0].pid, s.streams)},
                          packed, cc));
        }
        std::vector<SdtEntry> sdt;
        for (const auto& s : services) {
            SdtEntry e{s.id, ServiceDescriptor(s.type, s.provider, s.name), s.scrambled};
            sdt.push_back(e);
        }
        add(Packetize(0x11, {Sdt(tsid, sdt)}, packed, ccSdt));
        return out;
    }
};

// The PIDs follow from base: 0x100 gives the PMT on 0x100, video on 0x101 and audio on 0x102.
// Bases of two services must therefore lie at least three apart.
Service Tv(std::uint16_t id, const std::string& name, std::uint16_t base) {
    return {
        id,
        1,
        name,
        base,
        {{0x02, std::uint16_t(base + 1), {}}, {0x03, std::uint16_t(base + 2), Language("deu")}}};
}
// Leaves base + 1 unused, so audio is on base + 2 as for a TV service.
Service Radio(std::uint16_t id, const std::string& name, std::uint16_t base) {
    return {id, 2, name, base, {{0x03, std::uint16_t(base + 2), Language("eng")}}};
}

// The example multiplex: two TV, one radio, one data and one scrambled TV service.
Mux ExampleMux() {
    Mux m;
    m.services = {Tv(0x101, "Vorn Eins", 0x100), Tv(0x102, "Vorn Zwei", 0x200),
                  Radio(0x103, "Vorn Radio", 0x300),
                  Service{0x104, 0x0C, "Vorn Daten", 0x400, {{0x05, 0x401, {}}}},
                  Tv(0x105, "Vorn Pay", 0x500)};
    // Together with the data service, which has no audio or video stream, this one is read and
    // logged but gets no record: five services give three.
    m.services[4].scrambled = true;
    return m;
}

struct Scan {
    // The parser keeps the address of this member, so a Scan must stay where it was made. Being
    // declared before the parser, the source is also destroyed after it.
    CFakePacketSource source;
    ChannelList channels;
    CSiParser parser;
    Scan() { parser.StartScan(&source); }
    // One locked frequency as the scan runs it: the tables, then the records of all so far.
    void Frequency(std::int32_t f, std::uint8_t ch) {
        parser.ScanFrequency(f, ch, 8);
        // The entries of earlier frequencies are passed again each time and merged into the same
        // list, so a repeated call must not double the records.
        BuildRecords(parser.Entries(), channels);
    }
    void Frequency(const Mux& mux, std::int32_t f, std::uint8_t ch) {
        source.packets = mux.Packets();
        // The source is used again for the next multiplex, so reading has to start over at its
        // first packet.
        source.pos = 0;
        Frequency(f, ch);
    }
    // Without ch the first record with this service_id is returned, whatever its channel. The
    // record still belongs to the list, and the result is nullptr if there is none.
    const ChannelRecord* Find(std::uint16_t sid, int ch = -1) const {
        for (const auto& r : channels)
            if (r->service_id == sid && (ch < 0 || r->channel_number == ch)) return r.get();
        return nullptr;
    }
};

}  // namespace

TEST(SiParser, ReadTableTimesOutWithoutPacketsAndStopsTheStream) {
    // The first call opens the log. Without it the log would be opened only by LogText() at the
    // end, after the line looked for had been written.
    LogPath();
    CFakePacketSource source;
    CSiParser parser;
    parser.StartScan(&source);
    parser.BeginEntry(474000, 21, 8);
    parser.SetTimeout(11000);
    SectionContext ctx{};
    const std::uint32_t start = source.now;
    EXPECT_FALSE(parser.ReadTable(0x0000, 0x00, ctx, 0));
    // The source's own clock is what advances, so the 11 seconds pass without real waiting.
    EXPECT_GE(source.now - start, 11000u);
    EXPECT_FALSE(source.streaming);
    // A time-out must leave nothing running: the stream is off and the eight PID filter places are
    // back at 0.
    EXPECT_EQ(source.filter, (std::array<std::uint16_t, 8>{0, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_NE(LogText().find("\n*** TIME OUT ON PID: 0x0\n"), std::string::npos);
}

TEST(SiParser, ExampleMultiplexYieldsThreeRecords) {
    // The records must not depend on how the sections were spread over the packets.
    for (bool packed : {true, false}) {
        Scan scan;
        Mux mux = ExampleMux();
        mux.packed = packed;
        scan.Frequency(mux, 474000, 21);
        ASSERT_EQ(scan.channels.size(), 3u) << "packed " << packed;
        // Sorted by name: Vorn Eins, Vorn Radio, Vorn Zwei.
        EXPECT_EQ(scan.channels[0]->ServiceName(), "Vorn Eins");
        EXPECT_EQ(scan.channels[1]->ServiceName(), "Vorn Radio");
        EXPECT_EQ(scan.channels[2]->ServiceName(), "Vorn Zwei");
        const ChannelRecord& tv = *scan.Find(0x101);
        EXPECT_EQ(tv.frequency_khz, 474000u);
        EXPECT_EQ(tv.channel_number, 21);
        EXPECT_EQ(tv.bandwidth_mhz, 8);
        EXPECT_EQ(tv.program_number, 0x101);
        EXPECT_EQ(tv.service_type, 1);
        EXPECT_EQ(tv.ProviderName(), "Vorn");
        EXPECT_EQ(tv.pmt_pid, 0x100);
        EXPECT_EQ(tv.video_pid, 0x101);
        EXPECT_EQ(tv.audio_pid, 0x102);
        EXPECT_EQ(tv.pcr_pid, 0x101);
        // No CA descriptor was sent, so the bytes keep their fill value 0xFF.
        EXPECT_EQ(tv.ca_system_id[0], 0xFF);
        EXPECT_EQ(tv.ca_system_id[1], 0xFF);
        EXPECT_EQ(tv.audio_count, 1);
        EXPECT_EQ(tv.audio_pids[0], 0x102);
        EXPECT_EQ(tv.AudioLanguage(0), "deu");
        const ChannelRecord& radio = *scan.Find(0x103);
        EXPECT_EQ(radio.service_type, 2);
        EXPECT_EQ(radio.video_pid, 0);
        EXPECT_EQ(radio.AudioLanguage(0), "eng");
    }
}

TEST(SiParser, LogsTheTablesAsRead) {
    LogPath();
    Scan scan;
    scan.Frequency(ExampleMux(), 474000, 21);
    const std::string log = LogText();
    // The count in the PAT line is 5 although six entries were sent, because the network entry is
    // left out. Services that get no record are logged too.
    for (const char* line :
         {"Completed section 0x0 on PID: 0x0 len: ", "Transport StreamID (0x00000001)\n",
          "(5)Services in PAT\n", "PMT 0x0100 for service 0x0101\n", "  VIDEO     : PID 0x0101\n",
          "  AUDIO     : PID 0x0102\n", "  OTHER     : PID 0x0401 TYPE 0x05\n",
          "Service Type: 0x01 TV\n", "Service Type: 0x02 Radio\n", "Service Type: 0x0c Other\n",
          "0x0101 0x0101: pmt_pid 0x0100 Vorn -- Vorn Eins (running)\n",
          "0x0105 0x0105: pmt_pid 0x0500 Vorn -- Vorn Pay (running, scrambled)\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}

TEST(SiParser, RescanUpdatesInPlaceKeepingAudioTableAndTwoChannelsGiveTwoRecords) {
    Scan scan;
    scan.Frequency(ExampleMux(), 474000, 21);
    Mux changed = ExampleMux();
    changed.services[0].name = "Vorn 1 Neu";
    changed.services[0].streams.push_back({0x03, 0x1F0, Language("eng")});
    // The frequency differs by 167 kHz but the channel is still 21, so the records found by
    // service and channel are updated, not added.
    scan.Frequency(changed, 474167, 21);
    ASSERT_EQ(scan.channels.size(), 3u);
    const ChannelRecord& tv = *scan.Find(0x101);
    EXPECT_EQ(tv.ServiceName(), "Vorn 1 Neu");
    EXPECT_EQ(tv.frequency_khz, 474167u);
    EXPECT_EQ(tv.audio_count, 1);  // old audio table kept
    EXPECT_EQ(tv.audio_pids[1], 0);
    EXPECT_EQ(scan.channels[0]->ServiceName(), "Vorn 1 Neu");  // re-sorted

    // The same services on channel 22 are new records, three more beside the three of channel 21.
    scan.Frequency(ExampleMux(), 482000, 22);
    EXPECT_EQ(scan.channels.size(), 6u);
    EXPECT_NE(scan.Find(0x101, 21), nullptr);
    EXPECT_NE(scan.Find(0x101, 22), nullptr);
}

TEST(SiParser, NamesAreDecodedIntoUtf8Records) {
    Scan scan;
    Mux mux;
    std::string ucs2 = std::string(
        "\x11\x00"
        "A",
        3);
    for (int i = 0; i < 123; ++i) ucs2 += "\x4E\x2D";  // 中, 3 bytes each in UTF-8
    mux.services = {Tv(0x2A, std::string("\x10\x00\x05Name", 7), 0x100),
                    Tv(0x2B, "Radio \xC8Osterreich", 0x110), Tv(0x2C, ucs2, 0x120)};
    mux.services[0].provider = std::string("\x86Pro\x87vider\x1F", 11);
    mux.services[2].provider = "";  // room for a name of 249 bytes in the descriptor
    scan.Frequency(mux, 474000, 21);
    ASSERT_EQ(scan.channels.size(), 3u);
    const ChannelRecord* selector = scan.Find(0x2A);
    ASSERT_NE(selector, nullptr);
    EXPECT_EQ(selector->ServiceName(), "Name");
    EXPECT_EQ(selector->ProviderName(), "Provider");
    EXPECT_TRUE(selector->NamesAreUtf8());
    EXPECT_EQ(scan.Find(0x2B)->ServiceName(), "Radio \u00D6sterreich");
    // 1 + 123 x 3 bytes do not fit the 255 of the field: the cut keeps whole characters.
    std::string cut = "A";
    for (int i = 0; i < 84; ++i) cut += "\u4E2D";
    EXPECT_EQ(scan.Find(0x2C)->ServiceName(), cut);
}

TEST(SiParser, NetworkSettingNamesTheTableOfNamesWithoutASelector) {
    CNetworkTextTables tables;
    tables.Set({{0x2101, DvbTable::Iso8859_9}});
    for (const bool withSetting : {false, true}) {
        Scan scan;
        if (withSetting) scan.parser.SetTextTables(&tables);
        Mux mux;
        mux.services = {Tv(0x2A, "Kanal \xDD", 0x100), Tv(0x2B, "\x01Kanal \xDD", 0x110)};
        scan.Frequency(mux, 474000, 21);
        ASSERT_EQ(scan.channels.size(), 2u);
        EXPECT_EQ(scan.Find(0x2A)->ServiceName(), withSetting ? "Kanal \u0130" : "Kanal \u215C");
        EXPECT_EQ(scan.Find(0x2B)->ServiceName(), "Kanal \u043D");  // its own selector
    }
    // Another network keeps ISO/IEC 6937.
    tables.Set({{0x2102, DvbTable::Iso8859_9}});
    Scan scan;
    scan.parser.SetTextTables(&tables);
    Mux mux;
    mux.services = {Tv(0x2A, "Kanal \xDD", 0x100)};
    scan.Frequency(mux, 474000, 21);
    ASSERT_EQ(scan.channels.size(), 1u);
    EXPECT_EQ(scan.channels[0]->ServiceName(), "Kanal \u215C");  // 6937 0xDD: ⅜
}

TEST(SiParser, AudioAndVideoStreamRules) {
    Scan scan;
    Mux mux;
    Service s{0x10, 1, "Many", 0x100, {}};
    s.streams.push_back({0x02, 0x101, {}});
    s.streams.push_back({0x01, 0x105, {}});                    // second video: the first one stays
    s.streams.push_back({0x06, 0x106, Descriptor(0x6A, {})});  // AC-3: after the MPEG tracks
    s.streams.push_back({0x06, 0x107, Descriptor(0x56, {'d', 'e', 'u', 0x09, 0x00})});
    s.streams.push_back({0x06, 0x108, Descriptor(0x59, {'d', 'e', 'u', 0x10, 0, 1, 0, 1})});
    for (int i = 0; i < 40; ++i)
        s.streams.push_back(
            {std::uint8_t(i % 2 ? 0x04 : 0x03), std::uint16_t(0x200 + i), Language("fra")});
    mux.services = {s};
    scan.Frequency(mux, 474000, 21);
    ASSERT_EQ(scan.channels.size(), 1u);
    const ChannelRecord& r = *scan.channels[0];
    EXPECT_EQ(r.video_pid, 0x101);
    EXPECT_EQ(r.audio_count, 32);
    EXPECT_EQ(r.audio_pid, 0x200);
    EXPECT_EQ(r.audio_pids[31], 0x200 + 31);
    EXPECT_EQ(r.AudioLanguage(31), "fra");
    const ServiceEntry* e = scan.parser.Entries()[0]->FindService(0x10);
    EXPECT_EQ(e->ac3_pid, 0x106);
    EXPECT_EQ(e->teletext_pid, 0x107);
    EXPECT_EQ(e->subtitling_pid, 0x108);
}

TEST(SiParser, UnusableServicesAreNotStored) {
    Scan scan;
    Mux mux;
    // A service of type 1 needs a video PID; the radio service below shows that type 2 does
    // without.
    Service noVideo{0x1, 1, "No video", 0x100, {{0x03, 0x102, {}}}};
    // Its only audio PID is 32, which is too low to be used, so the service has no audio to play.
    Service lowAudio{0x2, 1, "Low audio", 0x200, {{0x02, 0x201, {}}, {0x03, 32, {}}}};
    Service radio{0x3, 2, "Radio", 0x300, {{0x03, 0x301, {}}, {0x03, 20, {}}}};
    mux.services = {noVideo, lowAudio, radio};
    scan.Frequency(mux, 474000, 21);
    ASSERT_EQ(scan.channels.size(), 1u);
    EXPECT_EQ(scan.channels[0]->service_id, 3);
    // The track with the unusable PID still counts and keeps its place in the table, with 0 as its
    // PID.
    EXPECT_EQ(scan.channels[0]->audio_count, 2);
    EXPECT_EQ(scan.channels[0]->audio_pids[1], 0);  // 20 is not a usable PID
}

// Services are looked up by service_id among many (every PMT and SDT section does it): each
// id finds its own entry, the list keeps the order of first sighting, and a repeated AddService
// leaves the first entry the one that is found.
TEST(SiParser, ServicesAreFoundByIdAmongHundreds) {
    TransportStreamEntry entry;
    std::vector<std::uint16_t> ids;
    // 7919 is odd, so multiplying by it modulo 65536 gives 500 different ids. They come out of
    // numeric order (1, 7920, 15839 and so on, wrapping at 65536), so a lookup cannot lean on
    // sorted input.
    for (unsigned i = 0; i < 500; ++i) ids.push_back(static_cast<std::uint16_t>(i * 7919u + 1));
    // The PMT PID is derived from the id, so an entry found under the wrong id would give itself
    // away.
    for (std::uint16_t id : ids)
        entry.AddService(id)->pmt_pid = static_cast<std::uint16_t>(id ^ 0x5A5A);
    ASSERT_EQ(entry.services.size(), ids.size());
    for (std::size_t i = 0; i < ids.size(); ++i) {
        ServiceEntry* found = entry.FindService(ids[i]);
        ASSERT_NE(found, nullptr) << ids[i];
        EXPECT_EQ(found, entry.services[i].get());
        EXPECT_EQ(found->pmt_pid, ids[i] ^ 0x5A5A);
    }
    // Neither 0 nor 2 is among the generated ids, so a missing id must give nullptr and not a
    // neighbour.
    EXPECT_EQ(entry.FindService(0), nullptr);
    EXPECT_EQ(entry.FindService(2), nullptr);

    ServiceEntry* first = entry.FindService(ids[3]);
    // AddService does not look for an existing id: it appends a second entry, which the lookup by
    // id then never reaches.
    ServiceEntry* second = entry.AddService(ids[3]);
    EXPECT_NE(second, first);
    EXPECT_EQ(entry.services.back().get(), second);
    EXPECT_EQ(entry.FindService(ids[3]), first);
}

TEST(SiParser, CaIdentifierIsKeptAsBroadcast) {
    LogPath();
    Scan scan;
    scan.parser.BeginEntry(474000, 21, 8);
    ServiceEntry* s = scan.parser.AddService(0x77);
    // Two identifiers of two bytes each, high byte first: 0x1722 and 0x0500.
    Bytes ca = Descriptor(0x53, {0x17, 0x22, 0x05, 0x00});
    Bytes sdt = Sdt(1, {{0x77, ca}});
    // ParseSdt takes only the part between the 8 header bytes and the 4 CRC bytes, hence the start
    // at 8 and the length reduced by 12.
    CByteReader payload(sdt.data() + 8, sdt.size() - 12);
    EXPECT_TRUE(scan.parser.ParseSdt(payload));
    EXPECT_EQ(s->ca_system_ids[0], 0x17);
    EXPECT_EQ(s->ca_system_ids[1], 0x22);
    EXPECT_EQ(s->ca_system_ids[3], 0x00);
    // Two identifiers fill bytes 0 to 3; from byte 4 on the fill value stays.
    EXPECT_EQ(s->ca_system_ids[4], 0xFF);
    EXPECT_NE(LogText().find("  CA ID 0x1722\n  CA ID 0x0500\n"), std::string::npos);
}

TEST(SiParser, SdtWithEmptyLoopStopsWithLogLine) {
    LogPath();
    Scan scan;
    scan.parser.BeginEntry(474000, 21, 8);
    // The first service has no descriptors at all. That ends the parse, so the well-formed service
    // behind it gets no entry.
    Bytes sdt = Sdt(1, {{0x10, {}}, {0x11, ServiceDescriptor(1, "P", "N")}});
    CByteReader payload(sdt.data() + 8, sdt.size() - 12);
    scan.parser.ParseSdt(payload);
    EXPECT_EQ(scan.parser.FindService(0x11), nullptr);
    EXPECT_NE(LogText().find("section too short: service_id == 0x10, section_length == "),
              std::string::npos);
}

// Broken sections of every kind go through the whole reader without harm.
TEST(SiParser, CrcBadTruncatedAndOverlongSectionsNeverCrash) {
    Scan scan;
    std::vector<Packet> packets;
    int cc = 0;
    Bytes pat = Pat(1, {{0x10, 0x100}});
    Bytes badCrc = pat;
    // Byte 9 is the low byte of the first programme number, so 0x10 becomes 0x45 while the stored
    // CRC stays as it was.
    badCrc[9] ^= 0x55;
    Bytes shortLen = pat;
    shortLen[2] = 3;  // section_length 3: shorter than its header
    Bytes longLen = pat;
    // The length is 0xFF0, 4083 bytes in total. That is within the 4096 limit, so the section is
    // not refused at once but waits for bytes that never come.
    longLen[1] = 0xBF, longLen[2] = 0xF0;  // claims far more than sent
    auto add = [&](const std::vector<Packet>& p) {
        packets.insert(packets.end(), p.begin(), p.end());
    };
    add(Packetize(0, {badCrc, shortLen, longLen}, true, cc));
    // The descriptors claim 254 and 200 bytes where the loops hold none and one.
    Bytes pmt =
        Pmt(0x10, 0x101, {{0x02, 0x101, Bytes{0x0A, 0xFE}}, {0x03, 0x102, Bytes{0x0A, 200, 'd'}}});
    int cc2 = 0;
    add(Packetize(0x100, {pmt}, true, cc2));
    scan.source.packets = packets;
    LogPath();
    // Uses the overload without a Mux, which leaves the packets set by hand in place.
    scan.Frequency(474000, 21);
    // No CRC is checked: the first section completes the PAT as sent, its altered programme
    // number 0x45 included, and the broken ones behind it add no service. The PMT on 0x100
    // belongs to programme 0x10 and fills nothing of service 0x45; without an SDT no record is
    // made.
    ASSERT_EQ(scan.parser.Entries().size(), 1u);
    const TransportStreamEntry* entry = scan.parser.Current();
    ASSERT_NE(entry, nullptr);
    ASSERT_EQ(entry->services.size(), 1u);
    const ServiceEntry& service = *entry->services[0];
    EXPECT_EQ(service.service_id, 0x45);
    EXPECT_EQ(service.pmt_pid, 0x100);
    EXPECT_EQ(service.video_pid, 0);
    EXPECT_EQ(service.audio_count, 0);
    EXPECT_FALSE(service.service_name.has_value());
    EXPECT_TRUE(scan.channels.empty());
    EXPECT_NE(LogText().find("*** TIME OUT ON PID: 0x11\n"), std::string::npos);
}

TEST(SiText, NamesDropControlCodesAndStopAtZero) {
    // Default table: C0 and C1 codes dropped, 0x8A a blank, 0xA0 a no-break space, 0x00 ends.
    const std::uint8_t raw[] = {'A', 0x05, 0x8A, 'b', 0x9F, 0xA0, 'c', 0x00, 'd'};
    auto t = SiName(raw, sizeof raw);
    ASSERT_TRUE(t);
    EXPECT_EQ(*t, "A b\u00A0c");
    const std::uint8_t empty[] = {0x10, 0x00, 0x05};
    EXPECT_FALSE(SiName(empty, sizeof empty));
}

TEST(DescriptorWalker, StepOfZeroEndsTheWalkAndIsLoggedBySearch) {
    LogPath();
    // A descriptor's step is its length plus 2. For 254 that is 256, which is 0 in one byte, so
    // the walk would stand still; it ends instead, and the 0x56 behind is not found.
    const std::uint8_t loop[] = {0x0A, 254, 'x', 'y', 0x56, 0};
    EXPECT_FALSE(FindDescriptor(CByteReader(loop, sizeof loop), 0x56));
    EXPECT_NE(LogText().find("descriptor_tag == 0x0a, len is 0\n"), std::string::npos);
    const std::uint8_t overrun[] = {0x48, 10, 1, 2};
    int calls = 0;
    WalkDescriptors(CByteReader(overrun, sizeof overrun),
                    [&](std::uint8_t, CByteReader) { ++calls; });
    EXPECT_EQ(calls, 0);  // contents beyond the loop are not read
    // Length 255 is stepped over whole; a 0x53 inside its contents is not taken for a tag.
    Bytes longOne = Descriptor(0x48, Bytes(255, 0x53));
    const Bytes ca = Descriptor(0x53, {0x17, 0x22});
    EXPECT_FALSE(FindDescriptor(CByteReader(longOne.data(), longOne.size()), 0x53));
    // A real 0x53 now follows the 257 bytes of the long descriptor. Seeing just these two tags
    // proves that the walk lands exactly on it.
    longOne.insert(longOne.end(), ca.begin(), ca.end());
    std::vector<std::uint8_t> tags;
    WalkDescriptors(CByteReader(longOne.data(), longOne.size()),
                    [&](std::uint8_t tag, CByteReader) { tags.push_back(tag); });
    EXPECT_EQ(tags, (std::vector<std::uint8_t>{0x48, 0x53}));
}

TEST(ByteReader, ErrorIsStickyAndSubReadersAreBounded) {
    const std::uint8_t d[] = {1, 2, 3};
    CByteReader r(d, sizeof d);
    CByteReader sub = r.Sub(2);
    // The first byte is the high one. Sub(2) also moves r past these two bytes, which leaves it a
    // single byte.
    EXPECT_EQ(sub.U16(), 0x0102);
    EXPECT_EQ(sub.U8(), 0);
    EXPECT_TRUE(sub.Error());
    // One byte is left, so a two-byte read fails as a whole and gives 0 rather than half a value.
    EXPECT_EQ(r.U16(), 0);
    EXPECT_TRUE(r.Error());
    EXPECT_EQ(r.U8(), 0);  // sticky although one byte is left
}

// A PMT that never arrives costs that service only (after the PMT time-out); a PAT in two
// sections never completes, because each nested PMT read leaves the stream stopped, so the
// SDT is not read and nothing is stored.
TEST(SiParser, MissingPmtAndTwoSectionPat) {
    LogPath();
    {
        Scan scan;
        Mux mux = ExampleMux();
        mux.services.push_back(Tv(0x106, "Ohne PMT", 0x600));
        auto packets = mux.Packets();
        // Takes away only the PMT packets. The PAT still lists 0x106, so the parser waits for them
        // and then has to go on to the next table.
        std::erase_if(packets, [](const Packet& p) { return ts::PacketPid(p) == 0x600; });
        scan.source.packets = packets;
        scan.Frequency(474000, 21);
        EXPECT_EQ(scan.channels.size(), 3u);
        EXPECT_EQ(scan.Find(0x106), nullptr);
        EXPECT_NE(LogText().find("\n*** TIME OUT ON PID: 0x600\n"), std::string::npos);
    }
    {
        Scan scan;
        int cc = 0;
        std::vector<Packet> packets;
        // Section 0 of 0 to 1: programme 0x101 with its PMT on 0x100. The upper three bits of
        // 0xE100 are reserved and not part of the PID.
        Bytes pat0 = LongSection(0x00, 1, 0, 0, 1, Bytes{0x01, 0x01, 0xE1, 0x00});
        Bytes pat1 = LongSection(0x00, 1, 0, 1, 1, Bytes{0x01, 0x02, 0xE2, 0x00});
        for (const auto& p : Packetize(0, {pat0, pat1}, false, cc)) packets.push_back(p);
        Mux mux = ExampleMux();
        // The example's own PAT is left out, since its single section would complete the table.
        for (const auto& p : mux.Packets())
            if (ts::PacketPid(p) != 0) packets.push_back(p);
        scan.source.packets = packets;
        scan.Frequency(474000, 21);
        EXPECT_TRUE(scan.channels.empty());
        EXPECT_NE(LogText().find("\n*** TIME OUT ON PID: 0x0\n"), std::string::npos);
        const ServiceEntry* s = scan.parser.FindService(0x101);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->video_pid, 0x101);  // its PMT was read
        EXPECT_EQ(s->service_type, 0);   // no SDT
    }
}

// The PAT loop takes whole 4-byte entries only: trailing bytes are no service.
TEST(SiParser, PatReadsOnlyWholeEntries) {
    LogPath();
    Scan scan;
    scan.parser.BeginEntry(474000, 21, 8);
    // The source has no packets, so the PMT read that follows each PAT entry can only time out; a
    // short limit keeps that brief.
    scan.parser.SetTimeout(100);
    // Eleven bytes: two entries, for 0x10 and 0x11, and three bytes of a third that lacks the low
    // byte of its PID.
    const Bytes body{0x00, 0x10, 0xE1, 0x00, 0x00, 0x11, 0xE2, 0x00, 0x00, 0x12, 0xE3};
    EXPECT_TRUE(scan.parser.ParsePat(CByteReader(body.data(), body.size())));
    ASSERT_EQ(scan.parser.Current()->services.size(), 2u);
    EXPECT_EQ(scan.parser.FindService(0x12), nullptr);
    EXPECT_NE(LogText().find("(2)Services in PAT\n"), std::string::npos);
}

// A descriptor whose contents overrun its stream's descriptor loop still classifies the stream
// by its tag; its contents are not read, and the next stream is read as usual.
TEST(SiParser, PmtClassifiesAStreamByAnOverrunningDescriptorsTag) {
    LogPath();
    Scan scan;
    scan.parser.BeginEntry(474000, 21, 8);
    // ParsePmt fills the entry of the service it is given, so the entry is made first and its
    // pointer kept for the checks.
    ServiceEntry* s = scan.parser.AddService(0x10);
    // The lengths 10 and 40 reach beyond loops that hold one and three more bytes. The third
    // stream is sound and shows that reading resumes at the right place.
    const Bytes pmt = Pmt(0x10, 0x101,
                          {{0x06, 0x107, Bytes{0x56, 10, 'd'}},
                           {0x03, 0x102, Bytes{0x0A, 40, 'd', 'e', 'u'}},
                           {0x03, 0x103, Language("fra")}});
    CByteReader payload(pmt.data() + 8, pmt.size() - 12);
    EXPECT_TRUE(scan.parser.ParsePmt(payload, 0x10));
    EXPECT_EQ(s->teletext_pid, 0x107);
    EXPECT_EQ(s->audio_count, 2);
    EXPECT_EQ(s->audio_languages[0][0], 0);  // the overrunning language is not read
    // The bytes are read as a C string, so a zero must follow the three letters in the array.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(s->audio_languages[1].data())), "fra");
    EXPECT_NE(LogText().find("  TELETEXT  : PID 0x0107\n  AUDIO     : PID 0x0102\n"),
              std::string::npos);
}
