// bench_graph_playback: process CPU time of playing a TV service of a file for a fixed span,
// through CGraphManager::BuildPlaybackGraph (vornmpeg2 -> tsdemux -> decoders -> deinterlace ->
// BGRx frames to a window that drops them, audio to a synchronised fakesink), against plain
// GStreamer pipelines doing the same on the same file: a hand-written gst-launch pipeline with
// filesrc and playbin (what gst-play-1.0 uses) with the same sinks.
//
//   bench_graph_playback [file.ts] [seconds]
#include <gst/app/gstappsink.h>
#include <gst/gst.h>
#include <time.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench/graph/BenchStream.h"
#include "graph/GraphManager.h"
#include "graph/IVideoWindow.h"

namespace {
// The process clock adds up the CPU time of all threads, so work on GStreamer's streaming threads
// is counted although the main thread only waits. Only the difference of two readings is used.
double CpuSeconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Reports 1024x576, the square-pixel size of a 720x576 picture shown at 16:9 (576 * 16 / 9 =
// 1024).
struct NullWindow : IVideoWindow {
    void PresentFrame(const VideoFrame&) override { ++frames; }
    void Clear() override {}
    void ClientSize(int* w, int* h) const override { *w = 1024, *h = 576; }
    std::atomic<long> frames{0};
};

// Both times are in seconds. The frame count is the counter's value at the end, not a difference,
// so a counter used twice has to be zeroed first.
struct Result {
    double cpu = 0;
    double wall = 0;
    long frames = 0;
};

// Plays until `seconds` have passed or the stream ended; measures the CPU used meanwhile.
Result Measure(GstElement* pipeline, double seconds, const std::function<long()>& frames) {
    Result r;
    GstBus* bus = gst_element_get_bus(pipeline);
    double cpu0 = CpuSeconds();
    auto t0 = std::chrono::steady_clock::now();
    // The clocks are already running, so the start-up of the two comparison pipelines counts as
    // part of their span.
    if (pipeline) gst_element_set_state(pipeline, GST_STATE_PLAYING);
    while (true) {
        double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (wall >= seconds) break;
        // Waiting at most 20 ms keeps the time check above regular without burning CPU that would
        // be measured. End of stream or an error ends the span early, which is why the wall time
        // is taken again below.
        GstMessage* m = gst_bus_timed_pop_filtered(
            bus, 20 * GST_MSECOND,
            static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
        if (m) {
            gst_message_unref(m);
            break;
        }
    }
    r.wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    r.cpu = CpuSeconds() - cpu0;
    r.frames = frames();
    gst_object_unref(bus);
    return r;
}

// Shared by both comparison pipelines, which run one after the other.
std::atomic<long> g_plainFrames{0};
// Called on a streaming thread for each new picture. The buffer belongs to the sample, so
// releasing the sample releases both.
GstFlowReturn PullAndDrop(GstAppSink* sink, gpointer) {
    GstSample* s = gst_app_sink_pull_sample(sink);
    if (s) {
        GstBuffer* b = gst_sample_get_buffer(s);
        GstMapInfo map;
        if (b && gst_buffer_map(b, &map, GST_MAP_READ)) gst_buffer_unmap(b, &map);
        gst_sample_unref(s);
        ++g_plainFrames;
    }
    return GST_FLOW_OK;
}

// Has to run before the pipeline starts, or early pictures go uncounted. The lookup returns a
// reference of its own, dropped at the end while the bin keeps the sink.
void HookAppSink(GstElement* pipeline, const char* name) {
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), name);
    if (!sink) return;
    GstAppSinkCallbacks cb{};
    cb.new_sample = PullAndDrop;
    gst_app_sink_set_callbacks(GST_APP_SINK(sink), &cb, nullptr, nullptr);
    gst_object_unref(sink);
}

// The last column compares CPU per second, so spans of different length stay comparable: 1.5 s
// over 10 s against a base of 2 s over 10 s prints x0.75.
void Print(const char* name, const Result& r, const Result& base) {
    std::printf(
        "%-28s cpu %7.3f s over %5.2f s = %6.1f %% of a core, %5ld frames (%.1f/s)   x%.2f\n", name,
        r.cpu, r.wall, r.wall > 0 ? 100 * r.cpu / r.wall : 0, r.frames,
        r.wall > 0 ? r.frames / r.wall : 0,
        base.cpu > 0 && r.wall > 0 && base.wall > 0 ? (r.cpu / r.wall) / (base.cpu / base.wall)
                                                    : 0);
}
}  // namespace

int main(int argc, char** argv) {
    std::string dir = benchgraph::TempDir();
    // GStreamer reads this variable during gst_init, so it must be set first. The plugin cache
    // then lives in the run's own folder and leaves the user's untouched.
    setenv("GST_REGISTRY", (dir + "/registry.bin").c_str(), 1);
    gst_init(&argc, &argv);
    GError* error = nullptr;
    GstPlugin* plugin = gst_plugin_load_file(VORN_PLUGIN_FILE, &error);
    if (!plugin) {
        std::fprintf(stderr, "cannot load %s\n", VORN_PLUGIN_FILE);
        return 1;
    }
    gst_object_unref(plugin);

    std::string path = argc > 1 ? argv[1] : "";
    double seconds = argc > 2 ? std::atof(argv[2]) : 10;
    if (path.empty()) path = benchgraph::MakeStream(dir);
    if (path.empty()) return 1;

    // With sync=true the sink follows the clock, so playback runs in real time instead of as fast
    // as the CPU allows.
    const char* audioSink = "audioconvert ! audioresample ! fakesink sync=true";
    // The viewer's playback graph.
    NullWindow window;
    CGraphManager gm;
    gm.SetFactoryOverride(CGraphManager::Filter::AudioRender, audioSink);
    if (gm.BuildPlaybackGraph(&window, path) != S_OK) {
        std::fprintf(stderr, "playback graph failed for %s\n", path.c_str());
        return 1;
    }
    const int audioPid = gm.AudioPid(), videoPid = gm.VideoPid();
    gm.Pause(false);
    Result viewer = Measure(gm.RenderingGraph(), seconds, [&] { return window.frames.load(); });
    // Stopped before the next measurement, since the process clock would count its threads too.
    gm.TearDown();

    // The same work as one plain pipeline from filesrc.
    char desc[2048];
    // tsdemux names its pads by PID in four hex digits, so video PID 0x200 becomes d.video_0_0200,
    // and this pipeline decodes the streams the viewer chose. The lateness limit is in
    // nanoseconds: 40 ms, one picture at 25 per second.
    std::snprintf(
        desc, sizeof desc,
        "filesrc location=\"%s\" ! tsdemux name=d "
        "d.video_0_%04x ! queue ! mpegvideoparse ! avdec_mpeg2video ! deinterlace ! videoconvert ! "
        "video/x-raw,format=BGRx ! appsink name=v sync=true qos=false max-lateness=40000000 "
        "max-buffers=2 drop=true "
        "d.audio_0_%04x ! queue ! mpegaudioparse ! avdec_mp2float ! %s",
        path.c_str(), videoPid, audioPid, audioSink);
    GstElement* plain = gst_parse_launch(desc, nullptr);
    HookAppSink(plain, "v");
    g_plainFrames = 0;
    Result plainR = Measure(plain, seconds, [] { return g_plainFrames.load(); });
    // An element must be back in the NULL state before its last reference goes.
    gst_element_set_state(plain, GST_STATE_NULL);
    gst_object_unref(plain);

    // playbin, as gst-play-1.0 plays a file, with the same sinks.
    GstElement* playbin = gst_element_factory_make("playbin", nullptr);
    // playbin takes a URI, not a path.
    gchar* uriText = gst_filename_to_uri(path.c_str(), nullptr);
    std::string uri = uriText ? uriText : "";
    g_free(uriText);
    // TRUE exposes the unlinked input as a pad of the bin, which lets playbin link to it like a
    // single sink.
    GstElement* vsink = gst_parse_bin_from_description(
        "deinterlace ! videoconvert ! video/x-raw,format=BGRx ! appsink name=pv sync=true "
        "qos=false max-lateness=40000000 max-buffers=2 drop=true",
        TRUE, nullptr);
    GstElement* asink = gst_parse_bin_from_description(audioSink, TRUE, nullptr);
    // playbin takes over both sinks' floating references, so they are not released here.
    g_object_set(playbin, "uri", uri.c_str(), "video-sink", vsink, "audio-sink", asink, nullptr);
    HookAppSink(vsink, "pv");
    g_plainFrames = 0;
    Result playbinR = Measure(playbin, seconds, [] { return g_plainFrames.load(); });
    gst_element_set_state(playbin, GST_STATE_NULL);
    gst_object_unref(playbin);

    std::printf("file: %s (audio 0x%04x, video 0x%04x), span %.1f s\n", path.c_str(), audioPid,
                videoPid, seconds);
    // The viewer is its own base, so its row shows x1.00 whenever it used CPU.
    Print("viewer playback graph", viewer, viewer);
    Print("plain pipeline (filesrc)", plainR, viewer);
    Print("playbin (gst-play-1.0)", playbinR, viewer);
    std::printf("(last column: CPU per second relative to the viewer's graph)\n");
    benchgraph::RemoveDir(dir);
    return 0;
}
