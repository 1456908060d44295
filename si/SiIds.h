#pragma once
// The numbers the viewer reads the broadcast by: table ids, well-known PIDs, descriptor tags and
// the PMT's stream types. Only the ones the viewer acts on are named.
#include <cstdint>

namespace si_table {
inline constexpr std::uint8_t kPat = 0x00;
inline constexpr std::uint8_t kPmt = 0x02;
inline constexpr std::uint8_t kLastPsi = 0x03;  // 0x00..0x03: PAT, CAT, PMT, TSDT
inline constexpr std::uint8_t kSdtActual = 0x42;
inline constexpr std::uint8_t kEventPresentFollowing = 0x4E;  // of the actual transport stream
inline constexpr std::uint8_t kTimeOffset = 0x73;
}  // namespace si_table

// (Not si_pid: the C library defines that name as a macro.)
namespace si_pids {
inline constexpr std::uint16_t kPat = 0x0000;
inline constexpr std::uint16_t kSdt = 0x0011;
inline constexpr std::uint16_t kEit = 0x0012;
inline constexpr std::uint16_t kTimeTables = 0x0014;  // TDT and TOT
}  // namespace si_pids

namespace si_descriptor {
inline constexpr std::uint8_t kIso639Language = 0x0A;
inline constexpr std::uint8_t kService = 0x48;
inline constexpr std::uint8_t kShortEvent = 0x4D;
inline constexpr std::uint8_t kExtendedEvent = 0x4E;
inline constexpr std::uint8_t kCaIdentifier = 0x53;
inline constexpr std::uint8_t kTeletext = 0x56;
inline constexpr std::uint8_t kLocalTimeOffset = 0x58;
inline constexpr std::uint8_t kSubtitling = 0x59;
inline constexpr std::uint8_t kAc3 = 0x6A;
inline constexpr std::uint8_t kEnhancedAc3 = 0x7A;
}  // namespace si_descriptor

namespace si_stream {
inline constexpr std::uint8_t kMpeg1Video = 0x01;
inline constexpr std::uint8_t kMpeg2Video = 0x02;
inline constexpr std::uint8_t kMpeg1Audio = 0x03;
inline constexpr std::uint8_t kMpeg2Audio = 0x04;
inline constexpr std::uint8_t kPrivatePes = 0x06;  // teletext, subtitles, (E-)AC-3: by descriptor
inline constexpr std::uint8_t kAacAdts = 0x0F;
inline constexpr std::uint8_t kAacLatm = 0x11;  // HE-AAC as broadcast (LATM in LOAS)
inline constexpr std::uint8_t kH264Video = 0x1B;
inline constexpr std::uint8_t kHevcVideo = 0x24;

// The MPEG-1/2 streams: the ones a channel record without codec bytes holds.
constexpr bool IsMpegVideo(int type) {
    return type == kMpeg1Video || type == kMpeg2Video;
}
constexpr bool IsMpegAudio(int type) {
    return type == kMpeg1Audio || type == kMpeg2Audio;
}
// Every video stream type the viewer plays (see si/StreamCodec.h for audio, which for type
// 0x06 depends on the descriptors).
constexpr bool IsVideo(int type) {
    return IsMpegVideo(type) || type == kH264Video || type == kHevcVideo;
}
}  // namespace si_stream

// The service types of the SDT's service descriptor the viewer keeps: digital television in
// standard and high definition (MPEG-2, H.264, HEVC), and digital radio (MPEG and advanced
// codings).
namespace si_service {
inline constexpr std::uint8_t kTv = 0x01;
inline constexpr std::uint8_t kRadio = 0x02;
inline constexpr std::uint8_t kAdvancedRadio = 0x0A;
inline constexpr std::uint8_t kMpeg2HdTv = 0x11;
inline constexpr std::uint8_t kAdvancedSdTv = 0x16;
inline constexpr std::uint8_t kAdvancedHdTv = 0x19;
inline constexpr std::uint8_t kHevcTv = 0x1F;

constexpr bool IsTv(int type) {
    return type == kTv || type == kMpeg2HdTv || type == kAdvancedSdTv || type == kAdvancedHdTv ||
           type == kHevcTv;
}
constexpr bool IsRadio(int type) {
    return type == kRadio || type == kAdvancedRadio;
}
}  // namespace si_service
