/*
 * Plays a transport-stream file through a GStreamer pipeline built from a text description, and
 * finds which test tone its sound holds. Play joins a demuxer to a decoding chain for the sound
 * and, when asked, the picture, then empties the video sink before the audio sink into one
 * PlayResult. Its audio samples can then go to StrongestTone, which runs ToneMagnitude for each
 * candidate frequency over one shared window.
 */
#include "GstPlay.h"

#include <gst/app/gstappsink.h>
#include <gst/gst.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "TsTestUtil.h"

namespace tstest {

void InitGstreamer() {
    static std::once_flag once;
    std::call_once(once, [] {
        const std::string dir = MakeTempDir();
        // gst_init reads both variables, so they have to be set before it.
        setenv("GST_REGISTRY", (dir + "/registry.bin").c_str(), 1);
        setenv("GST_REGISTRY_FORK", "no", 1);
        gst_init(nullptr, nullptr);
    });
}

namespace {

std::string BusError(GstElement* pipeline) {
    GstBus* bus = gst_element_get_bus(pipeline);
    std::string text;
    while (GstMessage* msg = gst_bus_pop_filtered(bus, GST_MESSAGE_ERROR)) {
        GError* err = nullptr;
        gst_message_parse_error(msg, &err, nullptr);
        if (err) {
            text += err->message;
            text += "; ";
            g_error_free(err);
        }
        gst_message_unref(msg);
    }
    gst_object_unref(bus);
    return text;
}

// The decoded picture format, from the caps after the decoder.
void ReadVideoCaps(GstElement* pipeline, PlayResult& result) {
    // The vcaps element sits before videoconvert and videoscale, so its caps still show the
    // decoded size, such as 1920x1080, and not the sink's 32x24.
    GstElement* probe = gst_bin_get_by_name(GST_BIN(pipeline), "vcaps");
    if (!probe) return;
    GstPad* pad = gst_element_get_static_pad(probe, "src");
    if (GstCaps* caps = pad ? gst_pad_get_current_caps(pad) : nullptr) {
        const GstStructure* st = gst_caps_get_structure(caps, 0);
        gst_structure_get_int(st, "width", &result.width);
        gst_structure_get_int(st, "height", &result.height);
        gst_structure_get_fraction(st, "framerate", &result.fps_num, &result.fps_den);
        const char* mode = gst_structure_get_string(st, "interlace-mode");
        result.interlace_mode = mode ? mode : "progressive";
        const char* order = gst_structure_get_string(st, "field-order");
        result.field_order = order ? order : "";
        gst_caps_unref(caps);
    }
    if (pad) gst_object_unref(pad);
    gst_object_unref(probe);
}

}  // namespace

std::string DecoderChain(tsgen::Codec codec) {
    using tsgen::Codec;
    switch (codec) {
        case Codec::Mpeg2Video:
            return "mpegvideoparse ! avdec_mpeg2video";
        case Codec::H264:
            return "h264parse ! avdec_h264";
        case Codec::Hevc:
            return "h265parse ! avdec_h265";
        case Codec::Mp2:
            return "mpegaudioparse ! avdec_mp2float";
        case Codec::AacAdts:
            return "aacparse ! avdec_aac";
        case Codec::AacLatm:
            return "aacparse ! avdec_aac_latm";
        case Codec::Ac3:
            return "ac3parse ! avdec_ac3";
        case Codec::Eac3:
            return "ac3parse ! avdec_eac3";
    }
    return "";
}

PlayResult Play(const std::string& path, int program, int video_pid, int audio_pid, double limit_s,
                tsgen::Codec video_codec, tsgen::Codec audio_codec) {
    InitGstreamer();
    PlayResult result;
    char buf[2048];
    std::string desc = "filesrc location=\"" + path +
                       "\" ! tsdemux name=d program-number=" + std::to_string(program) + " ";
    if (video_pid) {
        // PID 0x110 gives the pad name d.video_0_0110; the pad appears, and is linked, only after
        // the demuxer has read the program tables. The queues have no limits because one demuxer
        // thread feeds both branches, and a full queue would block the other branch too. With
        // sync=false the sink does not wait for the clock.
        std::snprintf(buf, sizeof buf,
                      "d.video_0_%04x ! queue max-size-buffers=0 max-size-bytes=0 max-size-time=0 "
                      "! %s ! identity name=vcaps ! videoconvert ! videoscale ! "
                      "video/x-raw,format=RGB,width=32,height=24 ! "
                      "appsink name=v sync=false ",
                      video_pid, DecoderChain(video_codec).c_str());
        desc += buf;
    }
    std::snprintf(buf, sizeof buf,
                  "d.audio_0_%04x ! queue max-size-buffers=0 max-size-bytes=0 max-size-time=0 ! "
                  "%s ! audioconvert ! audioresample ! "
                  "audio/x-raw,format=F32LE,channels=1,rate=48000 ! "
                  "appsink name=a sync=false",
                  audio_pid, DecoderChain(audio_codec).c_str());
    desc += buf;
    GError* err = nullptr;
    GstElement* pipeline = gst_parse_launch(desc.c_str(), &err);
    if (!pipeline || err) {
        result.error = err ? err->message : "parse failed";
        if (err) g_error_free(err);
        return result;
    }
    GstElement* v = gst_bin_get_by_name(GST_BIN(pipeline), "v");
    GstElement* a = gst_bin_get_by_name(GST_BIN(pipeline), "a");
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    bool failed = false;
    auto drain = [&](GstElement* sink, bool video) {
        while (!failed) {
            // The rate is unknown until the first picture has filled in the caps, so 25 is used
            // until then. With limit_s = 2, a 50/1 stream ends at 100 pictures, and the sound at
            // 96000 samples or slightly more, as buffers are added whole.
            const double fps = result.fps_num > 0 && result.fps_den > 0
                                   ? static_cast<double>(result.fps_num) / result.fps_den
                                   : 25;
            if (limit_s > 0 &&
                (video ? result.video_frames >= limit_s * fps
                       : static_cast<double>(result.audio.size()) >= limit_s * 48000))
                break;
            GstSample* sample = gst_app_sink_try_pull_sample(GST_APP_SINK(sink), 5 * GST_SECOND);
            if (!sample) {
                // Null means end of stream or five seconds without data. Only the second is a
                // failure, and it also keeps the audio loop from starting after a stalled video
                // loop.
                if (!gst_app_sink_is_eos(GST_APP_SINK(sink))) failed = true;
                break;
            }
            GstBuffer* buffer = gst_sample_get_buffer(sample);
            GstMapInfo map;
            if (buffer && gst_buffer_map(buffer, &map, GST_MAP_READ)) {
                if (video) {
                    if (result.video_frames == 0) ReadVideoCaps(pipeline, result);
                    ++result.video_frames;
                    // Each picture up to the 40th replaces the one before, so a shorter stream
                    // leaves its last. One takes 32 x 24 x 3 = 2304 bytes.
                    if (result.video_frames <= 40)
                        result.picture.assign(map.data, map.data + map.size);
                } else {
                    const auto* f = reinterpret_cast<const float*>(map.data);
                    result.audio.insert(result.audio.end(), f, f + map.size / sizeof(float));
                }
                gst_buffer_unmap(buffer, &map);
            }
            gst_sample_unref(sample);
        }
    };
    if (v) drain(v, true);
    drain(a, false);
    // Read before the change to NULL, which flushes the pipeline's bus.
    result.error = BusError(pipeline);
    if (failed && result.error.empty()) result.error = "no data within 5 s";
    result.ok = !failed && result.error.empty();
    gst_element_set_state(pipeline, GST_STATE_NULL);
    if (v) gst_object_unref(v);
    gst_object_unref(a);
    gst_object_unref(pipeline);
    return result;
}

// The result grows with the window: a sine of amplitude 0.5 at hz over 48000 samples gives about
// 0.5 x 48000 / 2 = 12000. Compare only results from equal windows.
double ToneMagnitude(const std::vector<float>& x, double hz, std::size_t from, std::size_t count,
                     double rate) {
    const double w = 2 * M_PI * hz / rate;
    const double c = 2 * std::cos(w);
    double s1 = 0, s2 = 0;
    for (std::size_t i = from; i < from + count && i < x.size(); ++i) {
        const double s0 = x[i] + c * s1 - s2;
        s2 = s1;
        s1 = s0;
    }
    // Rounding can push the sum just below zero when the tone is absent, and sqrt would then give
    // NaN.
    return std::sqrt(std::max(0.0, s1 * s1 + s2 * s2 - c * s1 * s2));
}

double StrongestTone(const std::vector<float>& samples, const std::vector<double>& candidates,
                     double* ratio) {
    // One second from 0.5 s on: away from the decoder's start.
    const std::size_t from = std::min<std::size_t>(24000, samples.size() / 4);
    // 144000 samples give from = 24000 and count = 48000; 40000 samples give 10000 and 30000. Over
    // a full second whole-number frequencies complete whole cycles, so a pure 500 Hz tone adds
    // almost nothing at 700 Hz.
    const std::size_t count = std::min<std::size_t>(48000, samples.size() - from);
    double best = 0, second = 0, bestHz = 0;
    for (double hz : candidates) {
        const double m = ToneMagnitude(samples, hz, from, count);
        if (m > best) {
            second = best;
            best = m;
            bestHz = hz;
        } else if (m > second) {
            second = m;
        }
    }
    // With no runner-up above zero, as for empty input, the ratio is 1e9; empty input also returns
    // 0 Hz.
    if (ratio) *ratio = second > 0 ? best / second : 1e9;
    return bestHz;
}

}  // namespace tstest
