// The demo broadcast's HD multiplexes end to end: a scan of each keeps its HEVC, H.264 and
// radio services with their codecs, and every track of every service then plays live with
// its own tone (and the TV services with pictures).
#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "channels/ChannelCodecs.h"
#include "channels/ChannelRecordBuilder.h"
#include "device/DeviceIo.h"
#include "emu/EmulatedModule.h"
#include "graph/GraphManager.h"
#include "si/SiParser.h"
#include "tests/graph/GraphTestSupport.h"

using namespace graphtest;
using namespace std::chrono_literals;

// Each multiplex gets its own emulated device, which is tuned once and then used both for the scan
// and for every graph. The scan's entries become channel records, each expected service is looked
// up among them by id, and each of its tracks is played through a fresh graph built from that
// record.
TEST(DemoHd, ScannedServicesPlayEveryTrackWithItsTone) {
    struct Track {
        std::uint16_t pid;
        AudioCodec codec;
        double tone;
    };
    struct Service {
        std::uint16_t id;
        int type;  // as stored: 1 TV, 2 radio
        // Radio rows expect Mpeg2 here, the codec read back from a record of a service without
        // pictures.
        VideoCodec video;
        std::vector<Track> tracks;
    };
    struct Mux {
        const char* file;
        std::int32_t khz;
        std::uint8_t channel;
        std::vector<Service> services;
    };
    const Mux muxes[] = {
        {"ch27.ts",
         522000,
         27,
         {{0x701,
           1,
           VideoCodec::Hevc,
           {{0x701, AudioCodec::HeAac, 2900}, {0x702, AudioCodec::Eac3, 3100}}},
          {0x702, 2, VideoCodec::Mpeg2, {{0x711, AudioCodec::HeAac, 3300}}}}},
        {"ch40.ts",
         626000,
         40,
         {{0x801,
           1,
           VideoCodec::H264,
           {{0x801, AudioCodec::Ac3, 3500}, {0x802, AudioCodec::Aac, 3700}}},
          {0x802, 2, VideoCodec::Mpeg2, {{0x811, AudioCodec::Aac, 3900}}},
          {0x803, 1, VideoCodec::H264, {{0x821, AudioCodec::Aac, 4100}}}}},
    };
    // One list serves both multiplexes. It holds the seven tones of the table, all different, so
    // sound from a wrong track shows up as another track's tone.
    const std::vector<double> tones{2900, 3100, 3300, 3500, 3700, 3900, 4100};
    for (const Mux& m : muxes) {
        SCOPED_TRACE(m.file);
        const std::string file = std::string(VORN_DEMO_DIR) + "/" + m.file;
        // The skip returns from the whole test, so when the first file is absent the second
        // multiplex is not tried either.
        if (!std::filesystem::exists(file)) GTEST_SKIP() << "no demo multiplex at " << file;
        EmuConfig config;
        EmuMux mux;
        mux.name = m.file;
        mux.frequencyKHz = m.khz;
        mux.bandwidthMHz = 8;
        mux.file = file;
        config.muxes.push_back(mux);
        auto module = std::make_shared<CEmulatedModule>(config);
        CDeviceIo device(module);
        // Open and Tune report success as a nonzero value, unlike the graph calls below, where
        // success is S_OK.
        ASSERT_NE(device.Open(), 0);
        ASSERT_NE(device.Tune(m.khz, m.channel, 8), 0);

        CSiParser parser;
        parser.StartScan(&device);
        parser.ScanFrequency(m.khz, m.channel, 8);
        ChannelList channels;
        BuildRecords(parser.Entries(), channels);
        // The count must match exactly, so a service the table does not list fails here; the
        // lookups by id below would not notice it.
        ASSERT_EQ(channels.size(), m.services.size());
        // The map only borrows the records. They belong to channels, which must stay alive and
        // unchanged while the pointers are in use.
        std::map<int, ChannelRecord*> byId;
        for (const auto& r : channels) byId[r->service_id] = r.get();

        for (const Service& s : m.services) {
            // For an id the scan did not find, operator[] inserts a null pointer, which the next
            // assertion stops before it is dereferenced.
            ChannelRecord* r = byId[s.id];
            ASSERT_NE(r, nullptr) << s.id;
            EXPECT_EQ(r->service_type, s.type);
            EXPECT_EQ(channel_codecs::VideoCodecOf(*r), s.video);
            // Fatal on a mismatch, because the loop below indexes the record's tracks by the
            // table's count.
            ASSERT_EQ(r->AudioCount(), static_cast<int>(s.tracks.size()));
            for (std::size_t k = 0; k < s.tracks.size(); ++k) {
                const Track& t = s.tracks[k];
                SCOPED_TRACE(testing::Message()
                             << "service 0x" << std::hex << s.id << " track 0x" << t.pid);
                EXPECT_EQ(r->audio_pids[k], t.pid);
                EXPECT_EQ(channel_codecs::AudioCodecOfTrack(*r, static_cast<int>(k)), t.codec);
                // Must come before the PID list and SetPids, which both take the chosen track from
                // the record.
                r->audio_pid = t.pid;  // as the audio-track menu chooses it
                std::uint16_t pids[8] = {0, r->pmt_pid, r->video_pid, r->audio_pid, r->pcr_pid, 0,
                                         0, 0};
                device.SetPidFilter(pids);
                MessageRecorder messages;
                TestWindow window;
                // Locals are destroyed in reverse order, so the graph manager goes before the tap
                // and the window it feeds, even when an assertion leaves early.
                AudioTap tap;
                CGraphManager gm(&device);
                gm.SetFactoryOverride(CGraphManager::Filter::AudioRender, AudioTapDescription());
                gm.SetPids(*r);
                ASSERT_EQ(gm.BuildLiveGraph(&window), S_OK);
                ASSERT_TRUE(tap.Attach(gm.RenderingGraph()));
                // For radio the minimum is 0, which any frame count meets, so the wait below then
                // depends on the sound alone.
                const std::uint64_t frames = s.type == 1 ? 10 : 0;
                EXPECT_TRUE(WaitFor(
                    [&] { return window.Frames() >= frames && tap.Samples() >= 48000; }, 30s))
                    << window.Frames() << " " << tap.Samples();
                EXPECT_DOUBLE_EQ(tap.Dominant(tones), t.tone);
                // Checked only after the sound has played, so a picture wrongly shown for a radio
                // service has had time to arrive.
                if (s.type == 2) EXPECT_EQ(window.Frames(), 0u);
                EXPECT_TRUE(messages.Texts().empty());
                gm.TearDown();
            }
        }
    }
}
