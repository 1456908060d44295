// bench_timeshift_window: the recording page's seek while time shifting, as the user sees it:
// on the user-interface thread Pause, SeekToPercent and Run, then the event loop runs until the
// viewer's own video window (CVideoWindow, offscreen Qt or an X server) has painted a picture.
// Measured from the Pause to the first picture painted after it, and to the next one (the
// picture moves). The emulated module plays the multiplex; backing files of 15 s, so that the
// seek window is mostly filled after the 10 s of filling.
//
//   QT_QPA_PLATFORM=offscreen bench_timeshift_window [file.ts] [seeks]
//
// Default: the demo broadcast's ch21.ts, "Vorn Zwei" (video 0x210, audio 0x211), 15 seeks.
// Prints min / median / max; the median against the goal of 150 ms last.
#include <gst/gst.h>
#include <stdlib.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench/timeshift/TimeShiftBenchSetup.h"
#include "device/DeviceIo.h"
#include "emu/EmulatedModule.h"
#include "graph/GraphManager.h"
#include "ui/VideoWindow.h"

namespace {

// Runs the event loop until `done` holds or `ms` have passed.
template <typename F>
void SpinUntil(F done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done() && t.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

struct Spread {
    double min = 0, median = 0, max = 0;
};
Spread SpreadOf(std::vector<double> v) {
    if (v.empty()) return {};
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = benchts::SetUp("tsw", &argc, &argv);
    if (dir.empty()) return 1;
    QApplication app(argc, argv);
    const std::string file = argc > 1 && *argv[1] ? argv[1] : VORN_DEMO_DIR "/ch21.ts";
    const int seeks = argc > 2 ? std::max(1, std::atoi(argv[2])) : 15;
    const std::string folder = dir + "/rec";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);

    int rc = 1;
    {
        EmuConfig config;
        EmuMux mux;
        mux.name = "bench";
        mux.frequencyKHz = 474000;
        mux.file = file;
        config.muxes.push_back(mux);
        auto module = std::make_shared<CEmulatedModule>(config);
        CDeviceIo device(module);
        std::uint16_t pids[8] = {0, 0x101, 0x210, 0x211, 0x21F, 0, 0, 0};
        std::atomic<int> closing{0}, fullScreen{0};
        CVideoWindow window(nullptr, &closing, &fullScreen);
        if (!device.Open() || !device.Tune(474000, 21, 8) || !window.Create(true)) {
            std::fprintf(stderr, "no tune of %s or no video window\n", file.c_str());
            std::filesystem::remove_all(dir, ec);
            return 1;
        }
        device.SetPidFilter(pids);
        std::vector<double> painted;  // ms since the start, per painted picture
        QElapsedTimer clock;
        clock.start();
        QObject::connect(&window, &CVideoWindow::FramePresented,
                         [&] { painted.push_back(clock.nsecsElapsed() / 1e6); });
        CGraphManager gm(&device);
        gm.SetSettingsReader(
            [folder](const char*, const char*, const std::string&) { return folder; });
        gm.SetTimeShiftingPlatform(true);
        gm.SetFactoryOverride(CGraphManager::Filter::AudioRender,
                              "audioconvert ! audioresample ! fakesink sync=true");
        gm.SetFreeSpaceMeasure([](const std::string&) { return std::int64_t{524288 + 1000}; });
        gm.PrepareStreamBuffer();
        gm.SetPids(0x211, 0x210);
        if (gm.BuildTimeShiftGraph(&window) != S_OK) {
            std::fprintf(stderr, "time-shift graph failed\n");
        } else {
            SpinUntil([] { return false; }, 10000);
            std::mt19937 random(21);
            std::vector<double> first, moving;
            for (int k = 0; k < seeks; ++k) {
                std::int64_t position = 0, available = 0;
                gm.GetPositionPercent(&position, &available);
                if (available < 2) {
                    SpinUntil([] { return false; }, 500);
                    continue;
                }
                const int percent =
                    std::uniform_int_distribution<int>(0, static_cast<int>(available) - 1)(random);
                const std::size_t before = painted.size();
                const double t0 = clock.nsecsElapsed() / 1e6;
                gm.Pause(true);
                gm.SeekToPercent(percent);
                gm.Run();
                SpinUntil([&] { return painted.size() > before + 1; }, 5000);
                if (painted.size() > before) first.push_back(painted[before] - t0);
                if (painted.size() > before + 1) moving.push_back(painted[before + 1] - t0);
                // Let it play a little, as a user looks at the new place.
                SpinUntil([] { return false; }, 700);
            }
            gm.TearDown();
            const Spread f = SpreadOf(first), m = SpreadOf(moving);
            std::printf(
                "page seek through the window (pause, seek, run), %zu of %d: to the next picture "
                "(moving) min %.1f / median %.1f / max %.1f ms\n",
                moving.size(), seeks, m.min, m.median, m.max);
            std::printf(
                "page seek through the window: to the first picture painted min %.1f / median "
                "%.1f / max %.1f ms; median / goal 150 ms: %.2f\n",
                f.min, f.median, f.max, f.median / 150.0);
            rc = first.empty() ? 2 : 0;
        }
    }
    std::filesystem::remove_all(dir, ec);
    return rc;
}
