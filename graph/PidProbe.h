#pragma once
// CPidProbe: finds the PIDs of one audio and one video stream of a recorded transport-stream
// file, reading it from the start: the PMT PIDs of the first usable PAT packet, then the first
// audio and the first video stream of those PMTs, of every codec the viewer plays
// (si/StreamCodec.h); of one PMT's sound its first MPEG audio stream wins, else its first
// stream of another codec. One packet is one section: no section spans packets. The file is
// expected to be packet-aligned. A PAT or PMT
// section declaring more than 1021 bytes of section_length is malformed and ignored.
//
// It writes its findings into the two integers it was given (the graph manager's PID pair):
// -1 = not found. With an audio PID known, reading stops after about one second. Only PIDs
// 33..8190 count as audio or video. At most the first kMaxProbeBytes are read; the file is then
// treated as ended there.
#include <cstdint>
#include <string>
#include <vector>

#include "si/StreamCodec.h"

class CPidProbe {
public:
    static constexpr std::size_t kReadSize = 188000;  // 1000 packets per read
    static constexpr std::uint32_t kAudioOnlyWaitMs = 1000;
    static constexpr std::uint64_t kMaxProbeBytes = 64ull << 20;

    CPidProbe(std::int32_t* audioPid, std::int32_t* videoPid);

    // True when at least an audio PID was found; the video PID then equals the audio PID when
    // the file has no video stream.
    bool ProbeFile(const std::string& path);
    // Walks `size` bytes of packets (exposed for tests and the benchmark).
    void WalkPackets(const std::uint8_t* data, std::size_t size);
    const std::vector<int>& PmtPids() const { return m_pmtPids; }
    // program_number of the PMT that gave the audio PID, -1 when none did.
    int ProgramNumber() const { return m_programNumber; }
    // The codecs of the PIDs found (MPEG-2 video, MPEG audio when none was found).
    VideoCodec FoundVideoCodec() const { return m_videoCodec; }
    AudioCodec FoundAudioCodec() const { return m_audioCodec; }

private:
    void ParsePat(const std::uint8_t* packet);
    void ParsePmt(const std::uint8_t* packet);

    std::vector<int> m_pmtPids;
    int m_programNumber = -1;
    VideoCodec m_videoCodec = VideoCodec::Mpeg2;
    AudioCodec m_audioCodec = AudioCodec::Mpeg;
    std::int32_t* m_audioPid;
    std::int32_t* m_videoPid;
};
