// bench_graph_watch: CPU of watching a live TV channel of the demo broadcast in the viewer's own
// video window: the emulated module plays the multiplex, CGraphManager::BuildLiveGraph renders
// it (audio to a synchronised fakesink), and CVideoWindow paints every picture on the X server
// of $DISPLAY (run it under xvfb-run or a desktop). Each round builds the graph, lets it settle
// for 3 s, then measures the process's CPU (all threads, the emulated module included) and the
// X server's over the span. Prints the medians, the pictures presented and painted per second,
// and the sink's dropped pictures.
//
//   xvfb-run -a -s "-screen 0 1280x1024x24" bench_graph_watch [file.ts] [seconds] [rounds] [WxH]
//       [hevc]
//
// Default: build/demo/ch21.ts, "Vorn Zwei" (PMT 0x101, video 0x210, audio 0x211, PCR 0x21F),
// 10 s, 3 rounds, the video window's own 640x480. "hevc": build/demo/ch27.ts, "Vorn Sued HD"
// (PMT 0x100, HEVC video and PCR 0x700, HE-AAC audio 0x701).
#include <gst/gst.h>
#include <time.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/graph/BenchStream.h"
#include "device/DeviceIo.h"
#include "emu/EmulatedModule.h"
#include "graph/GraphManager.h"
#include "ui/VideoWindow.h"

namespace {

double ProcessCpu() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// CPU seconds of another process from /proc (utime + stime), -1 when unknown.
double OtherCpu(long pid) {
    if (pid <= 0) return -1;
    std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) return -1;
    std::vector<std::string> fields;
    std::size_t pos = close + 2;
    while (pos < text.size()) {
        std::size_t end = text.find(' ', pos);
        if (end == std::string::npos) end = text.size();
        fields.push_back(text.substr(pos, end - pos));
        pos = end + 1;
    }
    if (fields.size() < 13) return -1;
    return (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) /
           static_cast<double>(sysconf(_SC_CLK_TCK));
}

// The X server of $DISPLAY ":<n>" from its lock file, or 0.
long XServerPid() {
    const char* display = std::getenv("DISPLAY");
    if (!display || display[0] != ':') return 0;
    std::ifstream lock(std::string("/tmp/.X") + std::to_string(std::atoi(display + 1)) + "-lock");
    long pid = 0;
    lock >> pid;
    return pid;
}

// Runs the event loop (the window paints) for `ms`.
void Spin(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

double Median(std::vector<double> v) {
    if (v.empty()) return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    const double seconds = argc > 2 ? std::atof(argv[2]) : 10;
    const int rounds = argc > 3 ? std::atoi(argv[3]) : 3;
    int width = 640, height = 480;
    if (argc > 4) std::sscanf(argv[4], "%dx%d", &width, &height);
    const bool hevc = argc > 5 && std::string(argv[5]) == "hevc";
    const std::string file = argc > 1 && *argv[1] ? argv[1]
                             : hevc               ? VORN_DEMO_DIR "/ch27.ts"
                                                  : VORN_DEMO_DIR "/ch21.ts";

    const std::string dir = benchgraph::TempDir();
    setenv("GST_REGISTRY", (dir + "/registry.bin").c_str(), 1);
    gst_init(&argc, &argv);
    GError* error = nullptr;
    GstPlugin* plugin = gst_plugin_load_file(VORN_PLUGIN_FILE, &error);
    if (!plugin) {
        std::fprintf(stderr, "cannot load %s\n", VORN_PLUGIN_FILE);
        return 1;
    }
    gst_object_unref(plugin);
    QApplication app(argc, argv);

    EmuConfig config;
    EmuMux mux;
    mux.name = "ch21";
    mux.frequencyKHz = hevc ? 522000 : 474000;
    mux.bandwidthMHz = 8;
    mux.file = file;
    config.muxes.push_back(mux);
    auto module = std::make_shared<CEmulatedModule>(config);
    CDeviceIo device(module);
    if (!device.Open() || !device.Tune(hevc ? 522000 : 474000, hevc ? 27 : 21, 8)) {
        std::fprintf(stderr, "the emulated module does not tune %s\n", file.c_str());
        return 1;
    }
    std::uint16_t pids[8] = {0, 0x101, 0x210, 0x211, 0x21F, 0, 0, 0};
    if (hevc) {
        const std::uint16_t hd[8] = {0, 0x100, 0x700, 0x701, 0, 0, 0, 0};
        std::copy(hd, hd + 8, pids);
    }
    device.SetPidFilter(pids);

    std::atomic<int> closing{0}, fullScreen{0};
    CVideoWindow window(nullptr, &closing, &fullScreen);
    if (!window.Create(true)) {
        std::fprintf(stderr, "no video window (is DISPLAY set?)\n");
        return 1;
    }
    window.resize(width, height);
    std::atomic<long> painted{0};
    // Time from the build to the first and the second picture painted, per round.
    QElapsedTimer sinceBuild;
    long paintedAtBuild = 0;
    double firstAt = -1, secondAt = -1;
    QObject::connect(&window, &CVideoWindow::FramePresented, [&] {
        const long n = ++painted - paintedAtBuild;
        if (n == 1) firstAt = sinceBuild.nsecsElapsed() / 1e6;
        if (n == 2) secondAt = sinceBuild.nsecsElapsed() / 1e6;
    });
    Spin(300);

    CGraphManager graph(&device);
    graph.SetFactoryOverride(CGraphManager::Filter::AudioRender,
                             "audioconvert ! audioresample ! fakesink sync=true");
    const long server = XServerPid();
    std::vector<double> cpu, serverCpu, presentedRate, paintedRate, dropped, firstMs, secondMs,
        latencyMs;
    // With "hevc" each round also switches as a user does: the tune (its pauses counted) and
    // the graph's build, to the first and the second picture painted. Floors: the pauses plus
    // one group of pictures (100 frames at 50/s, 2 s: a decoder joining at a random point waits
    // up to that for a key picture) in the worst case, half a group in the median.
    std::atomic<int> pausedMs{0};
    device.SetSleepFunction([&](int ms) {
        pausedMs += ms;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    });
    constexpr double kHevcGroupMs = 2000;
    std::vector<double> switchFirst, switchMoving, switchPauses;
    QElapsedTimer sinceTune;
    for (int r = 0; r < rounds; ++r) {
        if (hevc) {
            pausedMs = 0;
            sinceTune.start();
            if (!device.Tune(522000, 27, 8)) {
                std::fprintf(stderr, "the emulated module does not tune again\n");
                return 1;
            }
            device.SetPidFilter(pids);
            switchPauses.push_back(pausedMs.load());
        }
        if (hevc) {
            graph.SetPids(0x701, 0x700);
            graph.SetCodecs(VideoCodec::Hevc, AudioCodec::HeAac);
        } else {
            graph.SetPids(0x211, 0x210);
        }
        paintedAtBuild = painted.load();
        firstAt = secondAt = -1;
        sinceBuild.start();
        if (graph.BuildLiveGraph(&window) != S_OK) {
            std::fprintf(stderr, "live graph failed\n");
            return 1;
        }
        Spin(3000);
        if (hevc && firstAt >= 0 && secondAt >= 0) {
            const double tuneMs = sinceTune.nsecsElapsed() / 1e6 - sinceBuild.nsecsElapsed() / 1e6;
            switchFirst.push_back(tuneMs + firstAt);
            switchMoving.push_back(tuneMs + secondAt);
        }
        firstMs.push_back(firstAt);
        secondMs.push_back(secondAt);
        GstQuery* query = gst_query_new_latency();
        GstClockTime minLatency = 0;
        if (gst_element_query(graph.RenderingGraph(), query))
            gst_query_parse_latency(query, nullptr, &minLatency, nullptr);
        gst_query_unref(query);
        latencyMs.push_back(minLatency / 1e6);
        const std::uint64_t presented0 = graph.FramesPresented();
        const long painted0 = painted.load();
        const std::uint64_t dropped0 = graph.FramesDropped();
        const double cpu0 = ProcessCpu(), server0 = OtherCpu(server);
        QElapsedTimer wall;
        wall.start();
        Spin(static_cast<int>(seconds * 1000));
        const double span = wall.elapsed() / 1000.0;
        cpu.push_back(100 * (ProcessCpu() - cpu0) / span);
        serverCpu.push_back(server0 >= 0 ? 100 * (OtherCpu(server) - server0) / span : -1);
        presentedRate.push_back((graph.FramesPresented() - presented0) / span);
        paintedRate.push_back((painted.load() - painted0) / span);
        dropped.push_back(static_cast<double>(graph.FramesDropped() - dropped0));
        graph.TearDown();
    }
    std::printf(
        "watching %s in a %dx%d window, %d rounds of %.1f s\n"
        "  viewer process CPU median %5.1f %% of a core (min %.1f, max %.1f); X server %.1f %%\n"
        "  pictures presented %.1f/s, painted %.1f/s, dropped by the sink %.0f per round\n"
        "  live latency %.0f ms; first picture painted %.0f ms after the build, the second %.0f "
        "ms\n",
        file.c_str(), width, height, rounds, seconds, Median(cpu),
        *std::min_element(cpu.begin(), cpu.end()), *std::max_element(cpu.begin(), cpu.end()),
        Median(serverCpu), Median(presentedRate), Median(paintedRate), Median(dropped),
        Median(latencyMs), Median(firstMs), Median(secondMs));
    if (hevc && !switchMoving.empty()) {
        const double pauses = Median(switchPauses);
        const auto spread = [](std::vector<double> v) {
            std::sort(v.begin(), v.end());
            return std::vector<double>{v.front(), v[v.size() / 2], v.back()};
        };
        const std::vector<double> f = spread(switchFirst), m = spread(switchMoving);
        std::printf(
            "  switch (tune + build) to the first picture %.0f / %.0f / %.0f ms, to the moving "
            "picture %.0f / %.0f / %.0f ms (min / median / max of %zu)\n"
            "  floors: tune pauses %.0f ms; worst case (+ one group, 2000 ms) %.0f ms; median (+ "
            "half a group) %.0f ms\n"
            "  first picture / worst-case floor %.2f; moving picture / median floor %.2f\n",
            f[0], f[1], f[2], m[0], m[1], m[2], switchMoving.size(), pauses, pauses + kHevcGroupMs,
            pauses + kHevcGroupMs / 2, f[1] / (pauses + kHevcGroupMs),
            m[1] / (pauses + kHevcGroupMs / 2));
    }
    benchgraph::RemoveDir(dir);
    return 0;
}
