#pragma once
// Plays one service of a transport-stream file through GStreamer's own elements
// (tsdemux, mpegvideoparse/avdec_mpeg2video, mpegaudioparse/avdec_mp2float) into app sinks,
// so tests can count pictures and find the tone.
#include <cstdint>
#include <string>
#include <vector>

namespace tstest {

struct PlayResult {
    bool ok = false;
    std::string error;
    int video_frames = 0;
    std::vector<std::uint8_t> picture;  // frame 40 (or the last), RGB 32x24
    std::vector<float> audio;           // mono 48 kHz
};

// Private registry in a temporary folder, then gst_init (once per process).
void InitGstreamer();
// video_pid 0: audio only. limit_s > 0: stop after that much picture and sound.
PlayResult Play(const std::string& path, int program, int video_pid, int audio_pid,
                double limit_s = 0);
// Goertzel power of `hz` over samples [from, from + count).
double ToneMagnitude(const std::vector<float>& samples, double hz, std::size_t from,
                     std::size_t count, double rate = 48000);
// The tone among the candidates with the largest power, and how much it beats the next one.
double StrongestTone(const std::vector<float>& samples, const std::vector<double>& candidates,
                     double* ratio);

}  // namespace tstest
