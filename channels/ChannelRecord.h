#pragma once
// ChannelRecord: one service of the channel list, exactly as stored in channel.dat
// (740 bytes, little-endian, stored raw). Records from foreign or damaged files may lack
// terminating zeros, so texts are read only through the bounded accessors below.
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

static_assert(std::endian::native == std::endian::little,
              "ChannelRecord is stored raw in little-endian order");

#pragma pack(push, 1)
struct ChannelRecord {
    std::uint32_t frequency_khz;
    std::uint8_t reserved0[3];
    std::uint8_t channel_number;
    std::uint8_t bandwidth_mhz;
    std::uint8_t reserved1[3];
    std::uint16_t program_number;
    std::uint16_t service_id;
    std::uint8_t service_type;  // 1 = TV, 2 = radio
    char provider_name[256];
    char service_name[256];
    std::uint8_t reserved2;  // how the names are stored: kNamesAsBroadcast or kNamesUtf8
    std::uint16_t pmt_pid;
    std::uint16_t video_pid;
    std::uint16_t audio_pid;
    std::uint16_t pcr_pid;
    std::uint8_t reserved3[2];
    std::uint8_t ca_system_id[2];  // most significant byte first; FF FF: none
    std::uint16_t audio_pids[32];
    char audio_languages[32][4];
    std::uint8_t reserved4[2];
    std::int32_t audio_count;  // 0..32

    static constexpr int kMaxAudio = 32;

    // reserved2: files written before the names were decoded hold 0 there, and their names
    // are the broadcast's bytes without control codes (no character table applied). Records
    // made now hold kNamesUtf8 and their names in UTF-8, cut on a character boundary.
    static constexpr std::uint8_t kNamesAsBroadcast = 0;
    static constexpr std::uint8_t kNamesUtf8 = 1;
    bool NamesAreUtf8() const { return reserved2 == kNamesUtf8; }

    // Bounded reads of the stored bytes: never past the field, whatever the bytes hold.
    std::string ServiceName() const { return Bounded(service_name, sizeof service_name); }
    std::string ProviderName() const { return Bounded(provider_name, sizeof provider_name); }
    // The names as UTF-8 for what is shown: a kNamesUtf8 record's as stored; an older
    // record's as the viewer always showed them (valid UTF-8 as such, anything else as
    // Latin-1). Any other marker byte is read as an older record.
    std::string ServiceNameUtf8() const { return ShownText(ServiceName()); }
    std::string ProviderNameUtf8() const { return ShownText(ProviderName()); }
    std::string AudioLanguage(int k) const {
        if (k < 0 || k >= kMaxAudio) return {};
        return Bounded(audio_languages[k], sizeof audio_languages[k]);
    }
    // audio_count clamped to 0..32, for loops over audio_pids.
    int AudioCount() const {
        return audio_count < 0 ? 0 : (audio_count > kMaxAudio ? kMaxAudio : audio_count);
    }
    static void SetText(char* field, std::size_t size, const std::string& text) {
        std::size_t n = text.size() < size - 1 ? text.size() : size - 1;
        std::memset(field, 0, size);
        std::memcpy(field, text.data(), n);
    }
    // Both names from UTF-8 (each cut to its field on a character boundary) and the marker.
    void SetNamesUtf8(const std::string& provider, const std::string& service);

private:
    std::string ShownText(const std::string& stored) const;
    static std::string Bounded(const char* p, std::size_t size) {
        const void* end = std::memchr(p, 0, size);
        return std::string(p, end ? static_cast<const char*>(end) - p : size);
    }
};
#pragma pack(pop)

static_assert(sizeof(ChannelRecord) == 740);
static_assert(offsetof(ChannelRecord, channel_number) == 7);
static_assert(offsetof(ChannelRecord, bandwidth_mhz) == 8);
static_assert(offsetof(ChannelRecord, program_number) == 12);
static_assert(offsetof(ChannelRecord, service_id) == 14);
static_assert(offsetof(ChannelRecord, service_type) == 16);
static_assert(offsetof(ChannelRecord, provider_name) == 17);
static_assert(offsetof(ChannelRecord, service_name) == 273);
static_assert(offsetof(ChannelRecord, pmt_pid) == 530);
static_assert(offsetof(ChannelRecord, video_pid) == 532);
static_assert(offsetof(ChannelRecord, audio_pid) == 534);
static_assert(offsetof(ChannelRecord, pcr_pid) == 536);
static_assert(offsetof(ChannelRecord, ca_system_id) == 540);
static_assert(offsetof(ChannelRecord, audio_pids) == 542);
static_assert(offsetof(ChannelRecord, audio_languages) == 606);
static_assert(offsetof(ChannelRecord, audio_count) == 736);
