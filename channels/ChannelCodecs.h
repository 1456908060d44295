#pragma once
// The codecs of a channel record, kept in bytes that files written before left zero (and zero
// means what those files meant: MPEG-2 video, MPEG audio):
//   offset 4        video codec: 0 MPEG-2, 1 H.264, 2 HEVC
//   offsets 5, 6, 538, 539, 734, 735
//                   the audio codecs of tracks 0..11, two to a byte, the even track in the low
//                   nibble: 0 MPEG, 1 AAC, 2 HE-AAC (LATM), 3 AC-3, 4 E-AC-3
// Tracks 12..31 have no codec byte: they are MPEG audio (the scan stores no other track there).
// An unknown value reads as 0.
#include "channels/ChannelRecord.h"
#include "si/StreamCodec.h"

namespace channel_codecs {

inline constexpr int kStoredAudioCodecs = 12;

namespace detail {
// The byte holding track k's nibble (0 <= k < kStoredAudioCodecs).
template <class Record>
auto& AudioByte(Record& r, int k) {
    switch (k / 2) {
        case 0:
            return r.reserved0[1];
        case 1:
            return r.reserved0[2];
        case 2:
            return r.reserved3[0];
        case 3:
            return r.reserved3[1];
        case 4:
            return r.reserved4[0];
        default:
            return r.reserved4[1];
    }
}
}  // namespace detail

inline VideoCodec VideoCodecOf(const ChannelRecord& r) {
    return VideoCodecFromByte(r.reserved0[0]);
}
inline void SetVideoCodec(ChannelRecord& r, VideoCodec codec) {
    r.reserved0[0] = static_cast<std::uint8_t>(codec);
}

// The codec of track k (0..31); MPEG for a track without a codec byte.
inline AudioCodec AudioCodecOfTrack(const ChannelRecord& r, int k) {
    if (k < 0 || k >= kStoredAudioCodecs) return AudioCodec::Mpeg;
    const std::uint8_t byte = detail::AudioByte(r, k);
    return AudioCodecFromByte(k % 2 == 0 ? byte & 0x0F : byte >> 4);
}
// False (nothing stored) for a track without a codec byte and a codec other than MPEG.
inline bool SetAudioCodec(ChannelRecord& r, int k, AudioCodec codec) {
    if (k < 0 || k >= kStoredAudioCodecs) return codec == AudioCodec::Mpeg;
    std::uint8_t& byte = detail::AudioByte(r, k);
    const auto value = static_cast<std::uint8_t>(codec);
    byte = k % 2 == 0 ? static_cast<std::uint8_t>((byte & 0xF0) | value)
                      : static_cast<std::uint8_t>((byte & 0x0F) | (value << 4));
    return true;
}

// The codec of the record's current track (audio_pid): the codec of the first track with that
// PID, MPEG when no track has it.
inline AudioCodec CurrentAudioCodec(const ChannelRecord& r) {
    for (int k = 0; k < r.AudioCount(); ++k)
        if (r.audio_pids[k] == r.audio_pid) return AudioCodecOfTrack(r, k);
    return AudioCodec::Mpeg;
}

}  // namespace channel_codecs
