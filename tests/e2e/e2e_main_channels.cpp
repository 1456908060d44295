// Writes a channel.dat with the demo broadcast's services (as a scan of it finds them), so the
// end-to-end test starts the viewer with a filled list. Usage: e2e_main_channels <channel.dat>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "channels/ChannelStore.h"

namespace {
// One row of the demo list, filled by position in main, so the order of the fields here must match
// the braces there. audios pairs a PID with a language code, of which main copies three bytes, so
// a code needs at least three characters.
struct Service {
    const char* name;
    const char* provider;
    std::uint32_t khz;
    std::uint8_t channel;
    std::uint8_t type;
    std::uint16_t sid, pmt, video, audio, pcr;
    std::vector<std::pair<std::uint16_t, const char*>> audios;
};
}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s <channel.dat>\n", argv[0]);
        return 2;
    }
    // Frequency and channel number agree on an 8 MHz raster: 474000 + (59 - 21) * 8000 = 778000.
    // The rows differ on purpose-relevant points: Vorn Zwei has a PCR PID equal to neither its
    // video nor its audio PID, and Vorn Radio has video PID 0 with the PCR on its audio PID.
    const std::vector<Service> services = {
        {"Vorn Eins",
         "Vorn Rundfunk",
         474000,
         21,
         1,
         0x101,
         0x100,
         0x200,
         0x201,
         0x200,
         {{0x201, "deu"}}},
        {"Vorn Zwei",
         "Vorn Rundfunk",
         474000,
         21,
         1,
         0x102,
         0x101,
         0x210,
         0x211,
         0x21F,
         {{0x211, "deu"}}},
        {"Vorn International",
         "Vorn Rundfunk",
         778000,
         59,
         1,
         0x203,
         0x102,
         0x320,
         0x321,
         0x320,
         {{0x321, "deu"}, {0x322, "eng"}, {0x323, "fra"}}},
        {"Vorn Radio",
         "Vorn Rundfunk",
         474000,
         21,
         2,
         0x103,
         0x102,
         0,
         0x221,
         0x221,
         {{0x221, "deu"}}},
    };
    CChannelStore store(argv[1]);
    for (const Service& s : services) {
        auto r = std::make_unique<ChannelRecord>();
        // Fields not assigned below stay zero, including the audio slots beyond audio_count.
        std::memset(r.get(), 0, sizeof(ChannelRecord));
        r->frequency_khz = s.khz;
        r->channel_number = s.channel;
        r->bandwidth_mhz = 8;
        r->program_number = s.sid;
        r->service_id = s.sid;
        r->service_type = s.type;
        ChannelRecord::SetText(r->service_name, sizeof r->service_name, s.name);
        ChannelRecord::SetText(r->provider_name, sizeof r->provider_name, s.provider);
        r->pmt_pid = s.pmt;
        r->video_pid = s.video;
        r->audio_pid = s.audio;
        r->pcr_pid = s.pcr;
        r->ca_system_id[0] = r->ca_system_id[1] = 0xFF;
        r->audio_count = static_cast<std::int32_t>(s.audios.size());
        // Nothing here limits k, so a longer audio list must still fit the record's arrays; the
        // longest row has three entries.
        for (std::size_t k = 0; k < s.audios.size(); ++k) {
            r->audio_pids[k] = s.audios[k].first;
            // Exactly three bytes are copied, without a terminator.
            std::memcpy(r->audio_languages[k], s.audios[k].second, 3);
        }
        store.Combined().push_back(std::move(r));
    }
    // Runs after the loop, once the combined list is complete, and before Save.
    store.Split();
    return store.Save() ? 0 : 1;
}
