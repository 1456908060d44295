#pragma once
// The codecs of a service's picture and sound, as the PMT names them: the stream type and, for
// private PES streams (0x06), the (enhanced) AC-3 descriptor. Value 0 of each is what a channel
// record without codec bytes means: MPEG-2 video, MPEG audio.
#include <cstdint>
#include <optional>

#include "si/SiIds.h"

enum class VideoCodec : std::uint8_t { Mpeg2 = 0, H264 = 1, Hevc = 2 };
enum class AudioCodec : std::uint8_t { Mpeg = 0, Aac = 1, HeAac = 2, Ac3 = 3, Eac3 = 4 };

inline constexpr int kVideoCodecCount = 3;
inline constexpr int kAudioCodecCount = 5;

// The codec of a stored value; an unknown value (a damaged or newer file) is the default.
constexpr VideoCodec VideoCodecFromByte(int value) {
    return value > 0 && value < kVideoCodecCount ? static_cast<VideoCodec>(value)
                                                 : VideoCodec::Mpeg2;
}
constexpr AudioCodec AudioCodecFromByte(int value) {
    return value > 0 && value < kAudioCodecCount ? static_cast<AudioCodec>(value)
                                                 : AudioCodec::Mpeg;
}

// The video codec of a stream type; none for any other type.
constexpr std::optional<VideoCodec> VideoCodecOfStream(int type) {
    if (si_stream::IsMpegVideo(type)) return VideoCodec::Mpeg2;
    if (type == si_stream::kH264Video) return VideoCodec::H264;
    if (type == si_stream::kHevcVideo) return VideoCodec::Hevc;
    return std::nullopt;
}

// The audio codec of a stream type; a private PES stream is sound only with an AC-3 (0x6A) or
// enhanced AC-3 (0x7A) descriptor.
constexpr std::optional<AudioCodec> AudioCodecOfStream(int type, bool ac3Descriptor,
                                                       bool enhancedAc3Descriptor) {
    if (si_stream::IsMpegAudio(type)) return AudioCodec::Mpeg;
    if (type == si_stream::kAacAdts) return AudioCodec::Aac;
    if (type == si_stream::kAacLatm) return AudioCodec::HeAac;
    if (type == si_stream::kPrivatePes) {
        if (ac3Descriptor) return AudioCodec::Ac3;
        if (enhancedAc3Descriptor) return AudioCodec::Eac3;
    }
    return std::nullopt;
}

// How the user sees a codec: "MPEG-2", "H.264", "HEVC"; "MPEG", "AAC", "HE-AAC", "AC-3",
// "E-AC-3".
constexpr const char* VideoCodecName(VideoCodec codec) {
    switch (codec) {
        case VideoCodec::Mpeg2:
            return "MPEG-2";
        case VideoCodec::H264:
            return "H.264";
        case VideoCodec::Hevc:
            return "HEVC";
    }
    return "MPEG-2";
}
constexpr const char* AudioCodecName(AudioCodec codec) {
    switch (codec) {
        case AudioCodec::Mpeg:
            return "MPEG";
        case AudioCodec::Aac:
            return "AAC";
        case AudioCodec::HeAac:
            return "HE-AAC";
        case AudioCodec::Ac3:
            return "AC-3";
        case AudioCodec::Eac3:
            return "E-AC-3";
    }
    return "MPEG";
}
