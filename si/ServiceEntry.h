#pragma once
// ServiceEntry: one programme of a multiplex as seen so far in PAT, PMT and SDT.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "si/SectionContext.h"
#include "si/StreamCodec.h"

struct ServiceEntry {
    explicit ServiceEntry(std::uint16_t id) : service_id(id) {
        // 0xFFFF lies outside the 13-bit PID range, so an unused slot cannot pass for a real PID.
        audio_pids.fill(0xFFFF);
        ca_system_ids.fill(0xFF);
    }

    static constexpr int kMaxAudio = 32;

    std::uint16_t program_number = 0;
    std::uint16_t service_id;
    std::optional<std::string> provider_name;
    std::optional<std::string> service_name;
    std::uint16_t pmt_pid = 0;
    std::uint16_t pcr_pid = 0;
    std::uint16_t video_pid = 0;
    std::array<std::uint16_t, kMaxAudio> audio_pids;
    std::array<std::array<std::uint8_t, 4>, kMaxAudio> audio_languages{};
    // Each track's codec; the MPEG tracks come first, in PMT order, then the others.
    std::array<AudioCodec, kMaxAudio> audio_codecs{};
    std::int32_t audio_count = 0;
    VideoCodec video_codec = VideoCodec::Mpeg2;
    std::array<std::uint8_t, 32> ca_system_ids;
    std::uint16_t teletext_pid = 0;
    std::uint16_t subtitling_pid = 0;
    std::uint16_t ac3_pid = 0;
    std::uint8_t service_type = 0;
    bool scrambled = false;
    std::int32_t running_status = 0;
    // Once set, ParsePat does not read this service's PMT again.
    std::unique_ptr<SectionContext> pmt_context;
};
