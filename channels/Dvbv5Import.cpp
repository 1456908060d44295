/*
 * Merges the entries of a dvbv5 channel file into a channel list. libdvbv5 parses the file into a
 * linked list of entries, MakeRecord converts one entry or answers null, and SameService then
 * decides whether the list has the result already, so each entry raises exactly one of the three
 * counters.
 */
#include "channels/Dvbv5Import.h"

#include <libdvbv5/dvb-file.h>
#include <libdvbv5/dvb-v5-std.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>

#include "channels/ChannelDelivery.h"
#include "channels/ChannelScan.h"
#include "channels/TextCompare.h"
#include "si/ElementaryPid.h"

namespace {

struct FileDeleter {
    void operator()(dvb_file* file) const { dvb_file_free(file); }
};

// A property the entry lacks leaves `value` as it was, so a caller can preset a default.
bool Property(dvb_entry* entry, std::uint32_t cmd, std::uint32_t& value) {
    return dvb_retrieve_entry_prop(entry, cmd, &value) == 0;
}

// The channel of the band plan at `frequencyKHz` (0: none).
int PlanChannel(std::int32_t frequencyKHz, int bandwidthMHz) {
    for (int ch = 5; ch <= 69; ++ch) {
        const int bw = ch <= 20 ? 7 : bandwidthMHz;
        // The match is exact to the kHz, so a frequency offset from the plan gets 0.
        if (PlanFrequency(ch, bw) == frequencyKHz) return ch;
    }
    return 0;
}

// Names and PIDs do not count: a known service whose PIDs changed is still the same one, and its
// old record is kept as it is.
bool SameService(const ChannelRecord& a, const ChannelRecord& b) {
    return a.service_id == b.service_id && a.frequency_khz == b.frequency_khz &&
           vorn_delivery::System(a) == vorn_delivery::System(b) &&
           vorn_delivery::StreamId(a) == vorn_delivery::StreamId(b);
}

std::unique_ptr<ChannelRecord> MakeRecord(dvb_entry* entry) {
    std::uint32_t system = 0;
    std::uint32_t frequency = 0;
    if (!Property(entry, DTV_DELIVERY_SYSTEM, system) || !Property(entry, DTV_FREQUENCY, frequency))
        return nullptr;
    if (system != SYS_DVBT && system != SYS_DVBT2) return nullptr;
    // The service id of the file's SERVICE_ID line.
    std::uint32_t sid = entry->service_id;
    if (sid == 0 && !Property(entry, DTV_SERVICE_ID, sid)) return nullptr;
    if (sid == 0 || sid > 0xFFFF) return nullptr;
    // Only the first video PID is looked at; if it is unusable, the service can still come in as
    // radio through its audio PIDs.
    const std::uint16_t video =
        entry->video_pid_len > 0 && entry->video_pid ? entry->video_pid[0] : 0;
    const bool tv = IsUsableElementaryPid(video);
    int audioCount = 0;
    std::uint16_t audio[ChannelRecord::kMaxAudio] = {};
    for (unsigned k = 0; entry->audio_pid && k < entry->audio_pid_len; ++k)
        if (IsUsableElementaryPid(entry->audio_pid[k]) && audioCount < ChannelRecord::kMaxAudio)
            audio[audioCount++] = entry->audio_pid[k];
    if (!tv && audioCount == 0) return nullptr;

    std::uint32_t bandwidthHz = 8000000;
    Property(entry, DTV_BANDWIDTH_HZ, bandwidthHz);
    // Rounds to whole MHz: 7000000 gives 7, while 1712000 gives 2 and so becomes 8 below.
    int bandwidthMHz = static_cast<int>((bandwidthHz + 500000) / 1000000);
    if (bandwidthMHz != 6 && bandwidthMHz != 7) bandwidthMHz = 8;
    // DVB-T files give Hz; a value below 1 GHz / 1000 is taken to be kHz already.
    const std::uint32_t kHz = frequency >= 1000000 ? (frequency + 500) / 1000 : frequency;
    // Only a frequency of 0 ends up as 0: 474166667 Hz gives 474167, and 474000 passes unchanged.
    if (kHz == 0) return nullptr;

    auto record = std::make_unique<ChannelRecord>();
    // channel.dat holds records as raw bytes, so any padding is cleared too; fields not set below
    // stay 0.
    std::memset(record.get(), 0, sizeof(ChannelRecord));
    ChannelRecord& r = *record;
    r.frequency_khz = kHz;
    r.bandwidth_mhz = static_cast<std::uint8_t>(bandwidthMHz);
    r.channel_number =
        static_cast<std::uint8_t>(PlanChannel(static_cast<std::int32_t>(kHz), bandwidthMHz));
    int plp = 0;
    std::uint32_t stream = 0;
    // An id above 255, such as the all-ones value Linux DVB uses for no stream filter, leaves the
    // PLP at 0.
    if (system == SYS_DVBT2 && Property(entry, DTV_STREAM_ID, stream) && stream <= 255)
        plp = static_cast<int>(stream);
    vorn_delivery::Set(r, system == SYS_DVBT2 ? DeliverySystem::DvbT2 : DeliverySystem::DvbT, plp);
    r.service_id = static_cast<std::uint16_t>(sid);
    r.program_number = r.service_id;
    r.service_type = tv ? 1 : 2;
    char fallback[32];
    std::snprintf(fallback, sizeof fallback, "Provider%u", static_cast<unsigned>(sid));
    ChannelRecord::SetText(r.provider_name, sizeof r.provider_name, fallback);
    std::string name = entry->channel ? entry->channel : "";
    if (name.empty()) {
        std::snprintf(fallback, sizeof fallback, "Service%u", static_cast<unsigned>(sid));
        name = fallback;
    }
    ChannelRecord::SetText(r.service_name, sizeof r.service_name, name);
    r.video_pid = tv ? video : 0;
    r.audio_pid = audioCount > 0 ? audio[0] : 0;
    r.pcr_pid = tv ? video : r.audio_pid;
    r.ca_system_id[0] = 0xFF;
    r.ca_system_id[1] = 0xFF;
    for (int k = 0; k < audioCount; ++k) r.audio_pids[k] = audio[k];
    r.audio_count = audioCount;
    return record;
}

}  // namespace

Dvbv5ImportResult ImportDvbv5File(const std::string& path, ChannelList& list) {
    Dvbv5ImportResult result;
    std::unique_ptr<dvb_file, FileDeleter> file(
        dvb_read_file_format(path.c_str(), SYS_UNDEFINED, FILE_DVBV5));
    // A file without a single entry is no channel file either.
    if (!file || !file->first_entry) return result;
    result.read = true;
    for (dvb_entry* entry = file->first_entry; entry; entry = entry->next) {
        std::unique_ptr<ChannelRecord> record = MakeRecord(entry);
        if (!record) {
            ++result.skipped;
            continue;
        }
        // The search includes records appended earlier in this run, so a service listed twice in
        // the file is added once.
        const bool known = std::any_of(list.begin(), list.end(),
                                       [&](const auto& old) { return SameService(*old, *record); });
        if (known) {
            ++result.already;
            continue;
        }
        list.push_back(std::move(record));
        ++result.added;
    }
    // Without an addition the list keeps its order. Views are not updated here: for a store's
    // combined list, Split must run before Save, which would otherwise rebuild the list from the
    // old views and lose the additions.
    if (result.added > 0 && list.size() > 1)
        std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
            return vorn_text::CompareNoCase(a->ServiceName(), b->ServiceName()) < 0;
        });
    return result;
}
