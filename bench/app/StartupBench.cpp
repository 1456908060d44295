// bench_startup: the viewer's start-up, from spawning the process to its main window being
// mapped on the X server, on the demo broadcast (emulated module, a channel list of four demo
// services), against the smallest Qt program showing a dialog (bench_minimal_window), both on
// one private Xvfb, rounds interleaved. Also: the viewer with its GStreamer registry rebuilt
// every start (a first start, or a start after the plugin set changed), and the in-process split
// of the start-up by bench_startup_steps. The floor is the minimal window plus the module's fixed
// pauses while the viewer opens it (the device open and the module descriptor read, counted on
// the same emulated module in this process). Prints the ratio to that floor last.
//
//   bench_startup [rounds, default 10] [broadcast.ini, default the build's demo] [other VornTV]
// With another viewer binary (beside its vornts.so and catalogs, e.g. a copy of an earlier
// build's bin/), it is measured in the same rounds, for a before/after ratio of one run.
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "app/ModuleDescriptor.h"
#include "bench/app/BenchProcess.h"
#include "device/DeviceIo.h"
#include "emu/EmulatedModule.h"

using namespace benchapp;

namespace {

struct Launch {
    std::vector<std::string> argv;
    std::vector<std::string> env;
    std::string title;
};

// Spawn to mapped dialog, in ms; -1 when it did not show within 30 s.
double TimeToWindow(CMapWatch& watch, const Launch& launch, const std::string& log) {
    watch.Drain();
    const auto start = Clock::now();
    const pid_t pid = Spawn(launch.argv, launch.env, log);
    if (pid < 0) return -1;
    Clock::time_point mapped;
    const bool shown =
        watch.WaitForDialog(pid, launch.title, start + std::chrono::seconds(30), &mapped);
    Stop(pid);
    return shown ? Milliseconds(mapped - start) : -1;
}

// Runs bench_startup_steps to its end and collects its "step <name> <ms>" lines.
bool Steps(const Launch& launch, const std::string& log,
           std::map<std::string, std::vector<double>>* steps, std::vector<std::string>* order) {
    std::vector<std::string> env = launch.env;
    const auto start = Clock::now();
    env.push_back("VORN_BENCH_SPAWNED_NS=" + std::to_string(start.time_since_epoch().count()));
    const std::string out = log + ".steps";
    std::filesystem::remove(out);
    const pid_t pid = Spawn(launch.argv, env, out);
    if (pid < 0) return false;
    while (Running(pid) && Clock::now() - start < std::chrono::seconds(30)) ::usleep(10000);
    Stop(pid);
    std::ifstream in(out);
    std::string line;
    bool any = false;
    while (std::getline(in, line)) {
        std::istringstream fields(line);
        std::string word, name;
        double ms = 0;
        if (!(fields >> word >> name >> ms) || word != "step") continue;
        if (!steps->count(name)) order->push_back(name);
        (*steps)[name].push_back(ms);
        any = true;
    }
    std::ofstream(log, std::ios::app) << std::ifstream(out).rdbuf();
    return any;
}

void Report(const char* name, const std::vector<double>& ms) {
    if (ms.empty()) {
        std::printf("  %-40s did not show its window\n", name);
        return;
    }
    std::printf("  %-40s median %7.1f ms  (min %.1f, max %.1f, %zu runs)\n", name, Median(ms),
                *std::min_element(ms.begin(), ms.end()), *std::max_element(ms.begin(), ms.end()),
                ms.size());
}

// The pauses of opening the module as the viewer does at start (Open, then the descriptor
// read), summed rather than slept; -1 when the broadcast cannot be loaded.
int OpeningPausesMs(const std::string& broadcast) {
    std::string error;
    auto module = LoadEmulatedModule(broadcast, &error);
    if (!module) return -1;
    CDeviceIo device(module);
    int paused = 0;
    device.SetSleepFunction([&](int ms) { paused += ms; });
    if (!device.Open()) return -1;
    vorn_descriptor::ReadModuleDescriptor(device);
    return paused;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const std::string broadcast = argc > 2 && *argv[2] ? argv[2] : VORN_DEMO_BROADCAST;
    if (!std::filesystem::exists(broadcast)) {
        std::fprintf(stderr, "no broadcast file %s (build the demo broadcast first)\n",
                     broadcast.c_str());
        return 1;
    }
    CRunFolder run;
    CXServer x;
    if (!x.Start(run.File("xvfb.log"))) return 1;
    CMapWatch watch;
    if (!watch.Connect(x.Display())) {
        std::fprintf(stderr, "cannot connect to %s\n", x.Display().c_str());
        return 1;
    }
    const std::string viewerFolder = run.File("viewer");
    const Launch viewer{{VORN_VIEWER_PATH},
                        ViewerEnvironment(viewerFolder, broadcast, x.Display(), true),
                        "Orvane"};
    const Launch minimal{
        {VORN_MINIMAL_WINDOW_PATH}, PlainEnvironment(run.File("minimal"), x.Display()), "Minimal"};
    const Launch steps{{VORN_STARTUP_STEPS_PATH},
                       ViewerEnvironment(run.File("steps"), broadcast, x.Display(), true),
                       "Orvane"};
    const std::string other = argc > 3 ? argv[3] : "";
    const Launch otherViewer{
        {other}, ViewerEnvironment(run.File("other"), broadcast, x.Display(), true), "Orvane"};
    const std::string registry = viewerFolder + "/gst/registry.bin";
    const std::string log = run.File("programs.log");

    // Warm: the registries exist, the libraries and multiplex files are in the page cache.
    TimeToWindow(watch, viewer, log);
    TimeToWindow(watch, minimal, log);
    if (!other.empty()) TimeToWindow(watch, otherViewer, log);
    std::map<std::string, std::vector<double>> stepTimes;
    std::vector<std::string> stepOrder;
    Steps(steps, log, &stepTimes, &stepOrder);
    stepTimes.clear();
    stepOrder.clear();

    std::vector<double> warm, cold, plain, others;
    for (int k = 0; k < rounds; ++k) {
        if (double ms = TimeToWindow(watch, viewer, log); ms >= 0) warm.push_back(ms);
        if (!other.empty())
            if (double ms = TimeToWindow(watch, otherViewer, log); ms >= 0) others.push_back(ms);
        if (double ms = TimeToWindow(watch, minimal, log); ms >= 0) plain.push_back(ms);
        std::filesystem::remove(registry);
        if (double ms = TimeToWindow(watch, viewer, log); ms >= 0) cold.push_back(ms);
        Steps(steps, log, &stepTimes, &stepOrder);
    }

    std::printf("start-up, spawn to the main window mapped (Xvfb %s, %s):\n", x.Display().c_str(),
                broadcast.c_str());
    Report("VornTV", warm);
    Report("VornTV, GStreamer registry rebuilt", cold);
    Report("minimal Qt window (bench_minimal_window)", plain);
    if (!other.empty()) {
        Report(("other: " + other).c_str(), others);
        if (!others.empty() && !warm.empty())
            std::printf("  VornTV / other: %.2f\n", Median(warm) / Median(others));
    }
    std::printf("where the viewer's start-up goes (bench_startup_steps, to the first paint):\n");
    double total = 0;
    for (const std::string& name : stepOrder) {
        const double ms = Median(stepTimes[name]);
        total += ms;
        std::printf("  %-40s median %7.1f ms\n", name.c_str(), ms);
    }
    std::printf("  %-40s        %7.1f ms (sum of the medians)\n", "total", total);
    if (warm.empty() || plain.empty()) {
        std::printf("start-up ratio VornTV / minimal Qt window: not measured\n");
        PrintTail(log);
        return 1;
    }
    std::printf("start-up ratio VornTV / minimal Qt window: %.2f\n", Median(warm) / Median(plain));
    const int pauses = OpeningPausesMs(broadcast);
    if (pauses < 0) {
        std::printf("start-up ratio VornTV / floor: not measured (the module did not open)\n");
        return 1;
    }
    const double floor = Median(plain) + pauses;
    std::printf("floor: minimal Qt window %.1f ms + the module's opening pauses %d ms = %.1f ms\n",
                Median(plain), pauses, floor);
    std::printf("start-up ratio VornTV / floor: %.2f\n", Median(warm) / floor);
    return 0;
}
