#pragma once
// Plays one service of a transport-stream file through GStreamer's own elements (tsdemux, the
// codec's parser and libav decoder) into app sinks, so tests can count pictures, read the
// decoded picture format and find the tone.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/tsgen/MuxDescription.h"

namespace tstest {

struct PlayResult {
    bool ok = false;
    std::string error;
    int video_frames = 0;
    std::vector<std::uint8_t> picture;  // frame 40 (or the last), RGB 32x24
    std::vector<float> audio;           // mono 48 kHz
    // The decoder's picture format.
    int width = 0, height = 0, fps_num = 0, fps_den = 0;
    std::string interlace_mode;  // "progressive", "interleaved", "mixed", ...
    std::string field_order;     // "top-field-first", ... (empty when the caps carry none)
};

// The parser and decoder for each codec ("h264parse ! avdec_h264", ...).
std::string DecoderChain(tsgen::Codec codec);

// Private registry in a temporary folder, then gst_init (once per process).
void InitGstreamer();
// video_pid 0: audio only. limit_s > 0: stop after that much picture and sound.
PlayResult Play(const std::string& path, int program, int video_pid, int audio_pid,
                double limit_s = 0, tsgen::Codec video_codec = tsgen::Codec::Mpeg2Video,
                tsgen::Codec audio_codec = tsgen::Codec::Mp2);
// Goertzel power of `hz` over samples [from, from + count).
double ToneMagnitude(const std::vector<float>& samples, double hz, std::size_t from,
                     std::size_t count, double rate = 48000);
// The tone among the candidates with the largest power, and how much it beats the next one.
double StrongestTone(const std::vector<float>& samples, const std::vector<double>& candidates,
                     double* ratio);

}  // namespace tstest
