// The streams and services of today's broadcasts: each stream type of picture and sound with
// its codec and log line, each service type the scan keeps, the order of the tracks, and a PMT
// of unknown streams only.
#include <gtest/gtest.h>

#include "channels/ChannelCodecs.h"
#include "channels/ChannelRecordBuilder.h"
#include "si/ByteReader.h"
#include "si/SiParser.h"
#include "tests/si/LogCapture.h"
#include "tests/si/SiTestUtil.h"

using namespace sitest;

namespace {

// The payload of a long section (behind its header, without the CRC), as the parser gets it.
CByteReader Payload(const Bytes& section) {
    return CByteReader(section.data() + 8, section.size() - 12);
}

// One service of one multiplex, parsed from its PMT and SDT entry; the records of the scan.
struct OneService {
    CSiParser parser;
    ChannelList channels;
    ServiceEntry* service = nullptr;

    OneService(std::uint8_t serviceType, const std::vector<EsEntry>& streams) {
        parser.BeginEntry(474000, 21, 8);
        service = parser.AddService(0x2A);
        service->program_number = 0x2A;
        service->pmt_pid = 0x100;
        const Bytes pmt = Pmt(0x2A, 0x101, streams);
        EXPECT_TRUE(parser.ParsePmt(Payload(pmt), 0x2A));
        const Bytes sdt =
            Sdt(1, {SdtEntry{0x2A, ServiceDescriptor(serviceType, "Vorn", "Vorn HD")}});
        EXPECT_TRUE(parser.ParseSdt(Payload(sdt)));
        BuildRecords(parser.Entries(), channels);
    }
    const ChannelRecord* Record() const { return channels.empty() ? nullptr : channels[0].get(); }
};

Bytes With(Bytes a, const Bytes& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

}  // namespace

TEST(SiCodec, EachStreamTypeGivesItsCodecAndLogLine) {
    struct Case {
        std::uint8_t type;
        Bytes descriptors;
        bool video;
        int codec;  // VideoCodec or AudioCodec; -1: neither
        const char* line;
    };
    const Bytes ac3 = Descriptor(0x6A, {0x00});
    const Bytes eac3 = Descriptor(0x7A, {0x00});
    const Case cases[] = {
        {0x01, {}, true, int(VideoCodec::Mpeg2), "  VIDEO     : PID 0x0200\n"},
        {0x02, {}, true, int(VideoCodec::Mpeg2), "  VIDEO     : PID 0x0200\n"},
        {0x1B, {}, true, int(VideoCodec::H264), "  H264      : PID 0x0200\n"},
        {0x24, {}, true, int(VideoCodec::Hevc), "  HEVC      : PID 0x0200\n"},
        {0x03, Language("deu"), false, int(AudioCodec::Mpeg), "  AUDIO     : PID 0x0200\n"},
        {0x04, Language("deu"), false, int(AudioCodec::Mpeg), "  AUDIO     : PID 0x0200\n"},
        {0x0F, Language("deu"), false, int(AudioCodec::Aac), "  AAC       : PID 0x0200\n"},
        {0x11, Language("deu"), false, int(AudioCodec::HeAac), "  AAC LATM  : PID 0x0200\n"},
        {0x06, With(Language("deu"), ac3), false, int(AudioCodec::Ac3),
         "  AC3       : PID 0x0200\n"},
        {0x06, With(eac3, Language("deu")), false, int(AudioCodec::Eac3),
         "  EAC3      : PID 0x0200\n"},
        // Not sound: a private stream without an (E-)AC-3 descriptor, and a teletext stream
        // that also carries one (teletext wins, as before).
        {0x06, Language("deu"), false, -1, "  OTHER     : PID 0x0200 TYPE 0x06\n"},
        {0x06, With(Descriptor(0x56, {'d', 'e', 'u', 0x09, 0x00}), eac3), false, -1,
         "  TELETEXT  : PID 0x0200\n"},
        {0x10, {}, true, -1, "  OTHER     : PID 0x0200 TYPE 0x10\n"},   // MPEG-4 part 2
        {0x81, {}, false, -1, "  OTHER     : PID 0x0200 TYPE 0x81\n"},  // ATSC AC-3
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type 0x" << std::hex << int(c.type));
        LogPath();
        const std::size_t logged = LogText().size();
        // A TV service: MPEG-2 video 0x1FF and MPEG audio 0x1FE besides the stream under test.
        std::vector<EsEntry> streams{{c.type, 0x200, c.descriptors}};
        if (!c.video || c.codec < 0) streams.insert(streams.begin(), {0x02, 0x1FF, {}});
        if (c.video || c.codec < 0) streams.push_back({0x03, 0x1FE, Language("eng")});
        OneService one(0x19, streams);
        EXPECT_NE(LogText().substr(logged).find(c.line), std::string::npos);
        const ServiceEntry& s = *one.service;
        if (c.video && c.codec >= 0) {
            EXPECT_EQ(s.video_pid, 0x200);
            EXPECT_EQ(int(s.video_codec), c.codec);
        } else if (c.codec >= 0) {
            ASSERT_EQ(s.audio_count, 1);
            EXPECT_EQ(s.audio_pids[0], 0x200);
            EXPECT_EQ(int(s.audio_codecs[0]), c.codec);
            EXPECT_STREQ(reinterpret_cast<const char*>(s.audio_languages[0].data()), "deu");
        } else {
            EXPECT_EQ(s.video_pid, 0x1FF);
            ASSERT_EQ(s.audio_count, 1);
            EXPECT_EQ(s.audio_pids[0], 0x1FE);
        }
        // The record stores what the service has.
        const ChannelRecord* r = one.Record();
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->video_pid, s.video_pid);
        EXPECT_EQ(channel_codecs::VideoCodecOf(*r), s.video_codec);
        EXPECT_EQ(channel_codecs::CurrentAudioCodec(*r), s.audio_codecs[0]);
        EXPECT_EQ(r->AudioLanguage(0), c.codec >= 0 && !c.video ? "deu" : "eng");
    }
}

TEST(SiCodec, TheScanKeepsTvAndRadioOfEveryCodingAsTypeOneOrTwo) {
    struct Case {
        std::uint8_t type;
        int stored;  // 0: not kept
        const char* line;
    };
    const Case cases[] = {
        {0x01, 1, "Service Type: 0x01 TV\n"},    {0x11, 1, "Service Type: 0x11 TV\n"},
        {0x16, 1, "Service Type: 0x16 TV\n"},    {0x19, 1, "Service Type: 0x19 TV\n"},
        {0x1F, 1, "Service Type: 0x1f TV\n"},    {0x02, 2, "Service Type: 0x02 Radio\n"},
        {0x0A, 2, "Service Type: 0x0a Radio\n"}, {0x00, 0, "Service Type: 0x00 Other\n"},
        {0x0C, 0, "Service Type: 0x0c Other\n"}, {0x17, 0, "Service Type: 0x17 Other\n"},
        {0x20, 0, "Service Type: 0x20 Other\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "service type 0x" << std::hex << int(c.type));
        LogPath();
        const std::size_t logged = LogText().size();
        OneService one(c.type, {{0x24, 0x200, {}}, {0x11, 0x201, Language("deu")}});
        EXPECT_NE(LogText().substr(logged).find(c.line), std::string::npos);
        const ChannelRecord* r = one.Record();
        if (c.stored == 0) {
            EXPECT_EQ(r, nullptr);
            continue;
        }
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->service_type, c.stored);
        EXPECT_EQ(r->audio_pid, 0x201);
        EXPECT_EQ(channel_codecs::CurrentAudioCodec(*r), AudioCodec::HeAac);
        EXPECT_EQ(channel_codecs::VideoCodecOf(*r), VideoCodec::Hevc);
    }
}

// The MPEG tracks keep the places they always had (the first one is the channel's sound); the
// tracks of the other codecs follow in PMT order.
TEST(SiCodec, MpegTracksComeFirstAndTheOthersFollowInPmtOrder) {
    OneService one(0x01, {{0x06, 0x110, With(Language("eng"), Descriptor(0x6A, {}))},
                          {0x02, 0x100, {}},
                          {0x03, 0x111, Language("deu")},
                          {0x0F, 0x112, Language("fra")},
                          {0x04, 0x113, Language("ita")}});
    const ChannelRecord* r = one.Record();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->audio_pid, 0x111);
    ASSERT_EQ(r->audio_count, 4);
    const std::uint16_t pids[] = {0x111, 0x113, 0x110, 0x112};
    const char* languages[] = {"deu", "ita", "eng", "fra"};
    const AudioCodec codecs[] = {AudioCodec::Mpeg, AudioCodec::Mpeg, AudioCodec::Ac3,
                                 AudioCodec::Aac};
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(r->audio_pids[k], pids[k]) << k;
        EXPECT_EQ(r->AudioLanguage(k), languages[k]) << k;
        EXPECT_EQ(channel_codecs::AudioCodecOfTrack(*r, k), codecs[k]) << k;
    }
    EXPECT_EQ(one.service->ac3_pid, 0x110);
}

// A table of 32 tracks gives way to an MPEG track by dropping its last other track; tracks of
// other codecs beyond the twelve with a codec byte are not stored.
TEST(SiCodec, FullTablesKeepTheMpegTracksAndStoreOnlyCodecsTheyCanName) {
    std::vector<EsEntry> streams{{0x1B, 0x100, {}}};
    for (int i = 0; i < 30; ++i)
        streams.push_back({0x0F, std::uint16_t(0x200 + i), Language("eng")});
    for (int i = 0; i < 4; ++i)
        streams.push_back({0x03, std::uint16_t(0x300 + i), Language("deu")});
    OneService one(0x19, streams);
    const ServiceEntry& s = *one.service;
    ASSERT_EQ(s.audio_count, 32);
    EXPECT_EQ(s.audio_pids[3], 0x303);
    EXPECT_EQ(s.audio_pids[4], 0x200);
    EXPECT_EQ(s.audio_pids[31], 0x200 + 27);
    const ChannelRecord* r = one.Record();
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(r->audio_count, channel_codecs::kStoredAudioCodecs);
    EXPECT_EQ(r->audio_pids[11], 0x207);
    EXPECT_EQ(r->audio_pids[12], 0);
    EXPECT_EQ(channel_codecs::AudioCodecOfTrack(*r, 11), AudioCodec::Aac);
}

// Bad input: a service whose PMT holds only streams the viewer does not know has no picture
// and no sound and is not kept; each stream is logged as OTHER.
TEST(SiCodec, APmtOfUnknownStreamTypesOnlyGivesNoChannel) {
    LogPath();
    OneService one(0x19, {{0x05, 0x200, {}},
                          {0x06, 0x201, Descriptor(0x52, {0x01})},
                          {0x80, 0x202, Language("deu")},
                          {0xFF, 0x203, Descriptor(0x6A, {})},
                          {0x1C, 0x1FFF, {}}});
    const ServiceEntry& s = *one.service;
    EXPECT_EQ(s.video_pid, 0);
    EXPECT_EQ(s.audio_count, 0);
    EXPECT_EQ(one.Record(), nullptr);
    const std::string log = LogText();
    for (const char* line :
         {"  OTHER     : PID 0x0200 TYPE 0x05\n", "  OTHER     : PID 0x0201 TYPE 0x06\n",
          "  OTHER     : PID 0x0202 TYPE 0x80\n", "  OTHER     : PID 0x0203 TYPE 0xff\n",
          "  OTHER     : PID 0x1fff TYPE 0x1c\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
}
