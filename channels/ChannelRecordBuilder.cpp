/*
 * Turns scanned services into stored records by filtering, building, matching and merging.
 * BuildRecords drops what Usable rejects, lets MakeRecord fill a fresh record from the service and
 * its frequency entry, and has FindSame look for a counterpart in the list. A match is overwritten
 * by UpdateInPlace and the fresh record is discarded; without one the list takes ownership of it.
 * Passing the same entries again therefore refreshes their records instead of adding duplicates.
 */
#include "channels/ChannelRecordBuilder.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "channels/ChannelCodecs.h"
#include "channels/TextCompare.h"
#include "si/ElementaryPid.h"
#include "si/SiIds.h"

namespace {

// The first audio PID decides, so a service whose first track is unusable is dropped even if later
// tracks are usable.
bool Usable(const ServiceEntry& s) {
    if (s.scrambled) return false;
    if (si_service::IsTv(s.service_type))
        return IsUsableElementaryPid(s.video_pid) && IsUsableElementaryPid(s.audio_pids[0]);
    if (si_service::IsRadio(s.service_type)) return IsUsableElementaryPid(s.audio_pids[0]);
    return false;
}

std::unique_ptr<ChannelRecord> MakeRecord(const TransportStreamEntry& entry, ServiceEntry& s) {
    char text[32];
    if (!s.provider_name) {
        std::snprintf(text, sizeof text, "Provider%d", s.program_number);
        s.provider_name = text;
    }
    if (!s.service_name) {
        std::snprintf(text, sizeof text, "Service%d", s.service_id);
        s.service_name = text;
    }

    auto record = std::make_unique<ChannelRecord>();
    std::memset(record.get(), 0, sizeof(ChannelRecord));
    ChannelRecord& r = *record;
    r.frequency_khz = static_cast<std::uint32_t>(entry.frequency_khz);
    r.channel_number = entry.channel_number;
    r.bandwidth_mhz = entry.bandwidth_mhz;
    r.program_number = s.program_number;
    r.service_id = s.service_id;
    // Stored as the two kinds the channel file knows: 1 TV, 2 radio.
    r.service_type = si_service::IsRadio(s.service_type) ? si_service::kRadio : si_service::kTv;
    // The names were decoded to UTF-8 where they were read.
    r.SetNamesUtf8(*s.provider_name, *s.service_name);
    r.pmt_pid = s.pmt_pid;
    r.video_pid = s.video_pid;
    r.pcr_pid = s.pcr_pid;
    r.audio_pid = s.audio_pids[0];
    r.ca_system_id[0] = s.ca_system_ids[0];
    r.ca_system_id[1] = s.ca_system_ids[1];
    channel_codecs::SetVideoCodec(r, s.video_codec);
    // The clamp bounds k whatever count was parsed; a codec refused at k = 3 then cuts the table
    // to tracks 0 to 2.
    int count = std::clamp(s.audio_count, 0, ServiceEntry::kMaxAudio);
    for (int k = 0; k < count; ++k) {
        // A track of another codec than MPEG beyond the stored codecs ends the table (the
        // MPEG tracks come first, so none of them is lost).
        if (!channel_codecs::SetAudioCodec(r, k, s.audio_codecs[k])) {
            count = k;
            break;
        }
        // An unusable PID leaves a gap instead of moving later tracks up, so codec, PID and
        // language share one index: with three tracks and a bad second one, slot 1 keeps PID 0 and
        // the count is still 3.
        if (!IsUsableElementaryPid(s.audio_pids[k])) continue;
        r.audio_pids[k] = s.audio_pids[k];
        std::memcpy(r.audio_languages[k], s.audio_languages[k].data(), 3);
        r.audio_languages[k][3] = 0;
    }
    r.audio_count = count < s.audio_count ? count : s.audio_count;
    return record;
}

// Frequency is not part of the match, so a service found again at an offset on the same channel
// refreshes its old record. The returned pointer is borrowed from the list.
ChannelRecord* FindSame(const ChannelList& list, const ChannelRecord& r) {
    for (const auto& old : list)
        if (old->service_id == r.service_id && old->program_number == r.program_number &&
            old->channel_number == r.channel_number)
            return old.get();
    return nullptr;
}

// Everything but the audio table (its count and its codecs), which keeps its old values.
void UpdateInPlace(ChannelRecord& existing, const ChannelRecord& r) {
    // Service id and program number are not copied because FindSame has already matched them.
    existing.frequency_khz = r.frequency_khz;
    existing.channel_number = r.channel_number;
    existing.bandwidth_mhz = r.bandwidth_mhz;
    existing.service_type = r.service_type;
    channel_codecs::SetVideoCodec(existing, channel_codecs::VideoCodecOf(r));
    existing.pmt_pid = r.pmt_pid;
    existing.video_pid = r.video_pid;
    existing.pcr_pid = r.pcr_pid;
    std::memcpy(existing.ca_system_id, r.ca_system_id, sizeof r.ca_system_id);
    existing.audio_pid = r.audio_pid;
    std::memcpy(existing.provider_name, r.provider_name, sizeof r.provider_name);
    std::memcpy(existing.service_name, r.service_name, sizeof r.service_name);
    existing.reserved2 = r.reserved2;  // the names' form comes with them
}

}  // namespace

void BuildRecords(const std::vector<std::unique_ptr<TransportStreamEntry>>& entries,
                  ChannelList& list) {
    for (const auto& entry : entries) {
        for (const auto& service : entry->services) {
            if (!Usable(*service)) continue;
            std::unique_ptr<ChannelRecord> record = MakeRecord(*entry, *service);
            // Updating in place keeps the object's address, so a ChannelView pointing at it stays
            // valid.
            if (ChannelRecord* existing = FindSame(list, *record))
                UpdateInPlace(*existing, *record);
            else
                list.push_back(std::move(record));
        }
    }
    if (list.size() > 1) {
        // The sort moves the owning pointers and not the records, so record addresses survive it
        // too.
        std::sort(list.begin(), list.end(), [](const auto& a, const auto& b) {
            return vorn_text::CompareNoCase(a->ServiceName(), b->ServiceName()) < 0;
        });
    }
}
