// bench_watch: CPU and resident memory of the viewer watching a demo TV channel (Vorn Eins on
// the emulated module, its first row, tuned at the first clock tick) against gst-play-1.0
// playing the same multiplex file (ch21.ts, whose first programme is Vorn Eins) on the same
// private Xvfb, both with audio to a synchronised fakesink and video to a real X window
// (gst-play-1.0's autovideosink: ximagesink on an X server without XVideo). Each program is
// measured over the same span once its picture runs; rounds alternate. Prints the ratio last.
//
//   bench_watch [seconds, default 10] [rounds, default 3] [broadcast.ini, default the demo]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/app/BenchProcess.h"
#include "emu/BroadcastFile.h"

using namespace benchapp;

namespace {

constexpr int kWatchedKHz = 474000;  // ch21, Vorn Eins
constexpr auto kSettle = std::chrono::seconds(3);

struct Sample {
    double cpuShare = 0;        // CPU seconds per second of watching
    double serverCpuShare = 0;  // the X server's, meanwhile (drawing the program's pictures)
    Memory memory;
};

bool FileHolds(const std::string& path, const std::string& text) {
    std::ifstream in(path);
    std::string content((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    return content.find(text) != std::string::npos;
}

template <typename F>
bool PollUntil(F done, Clock::time_point deadline) {
    while (!done()) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

// CPU over `span` and memory at its end of a running process, and the X server's CPU meanwhile.
Sample Measure(pid_t pid, pid_t server, std::chrono::seconds span) {
    Sample s;
    const double cpu0 = CpuSeconds(pid), server0 = CpuSeconds(server);
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(span);
    const double cpu1 = CpuSeconds(pid), server1 = CpuSeconds(server);
    const auto t1 = Clock::now();
    s.memory = MemoryOf(pid);
    const double wall = std::chrono::duration<double>(t1 - t0).count();
    s.cpuShare = (cpu1 - cpu0) / wall;
    s.serverCpuShare = (server1 - server0) / wall;
    return s;
}

void Report(const char* name, const std::vector<Sample>& samples) {
    std::vector<double> cpu, server, rss, hwm, anon, file;
    for (const Sample& s : samples) {
        cpu.push_back(100 * s.cpuShare);
        server.push_back(100 * s.serverCpuShare);
        rss.push_back(s.memory.rssKb / 1024.0);
        hwm.push_back(s.memory.hwmKb / 1024.0);
        anon.push_back(s.memory.anonKb / 1024.0);
        file.push_back(s.memory.fileKb / 1024.0);
    }
    std::printf(
        "  %-34s CPU median %5.1f %% of a core (min %.1f, max %.1f); resident %6.1f MB "
        "(peak %.1f; anonymous %.1f, file %.1f); X server meanwhile %.1f %%; %zu runs\n",
        name, Median(cpu), cpu.empty() ? 0 : *std::min_element(cpu.begin(), cpu.end()),
        cpu.empty() ? 0 : *std::max_element(cpu.begin(), cpu.end()), Median(rss), Median(hwm),
        Median(anon), Median(file), Median(server), samples.size());
}

}  // namespace

int main(int argc, char** argv) {
    const int seconds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    const std::string broadcast = argc > 3 && *argv[3] ? argv[3] : VORN_DEMO_BROADCAST;
    EmuConfig config;
    std::string error;
    if (!LoadBroadcastFile(broadcast, &config, &error)) {
        std::fprintf(stderr, "%s: %s\n", broadcast.c_str(), error.c_str());
        return 1;
    }
    std::string watchedFile;
    std::uintmax_t muxBytes = 0;
    for (const EmuMux& mux : config.muxes) {
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(mux.file, ec);
        if (!ec) muxBytes += size;
        if (mux.frequencyKHz == kWatchedKHz) watchedFile = mux.file;
    }
    if (watchedFile.empty()) {
        std::fprintf(stderr, "%s has no multiplex at %d kHz\n", broadcast.c_str(), kWatchedKHz);
        return 1;
    }

    CRunFolder run;
    CXServer x;
    if (!x.Start(run.File("xvfb.log"))) return 1;
    CMapWatch watch;
    if (!watch.Connect(x.Display())) return 1;
    const std::string viewerFolder = run.File("viewer");
    const std::vector<std::string> viewerEnv =
        ViewerEnvironment(viewerFolder, broadcast, x.Display(), true);
    const std::string viewerLog = viewerFolder + "/data/logfile.txt";
    const std::vector<std::string> playEnv =
        PlainEnvironment(run.File("play"), x.Display(), run.File("play/registry.bin"));
    const std::vector<std::string> playArgs = {"gst-play-1.0", "--no-interactive",   "-q",
                                               "--audiosink",  "fakesink sync=true", watchedFile};
    const std::string log = run.File("programs.log");

    // The viewer: main window, the live graph built ("VPID(...) APID(...)" in its log), then
    // the first picture; measured once it has settled.
    auto watchViewer = [&](std::chrono::seconds span, Sample* out) {
        watch.Drain();
        const auto start = Clock::now();
        const pid_t pid = Spawn({VORN_VIEWER_PATH}, viewerEnv, log);
        Clock::time_point mapped;
        bool ok = pid > 0 &&
                  watch.WaitForDialog(pid, "Orvane", start + std::chrono::seconds(30), &mapped);
        ok = ok && PollUntil([&] { return FileHolds(viewerLog, "VPID("); },
                             Clock::now() + std::chrono::seconds(30));
        if (ok) {
            std::this_thread::sleep_for(kSettle);
            *out = Measure(pid, x.Pid(), span);
            ok = Running(pid);
        }
        Stop(pid);
        return ok;
    };
    // gst-play-1.0: its video window mapped, then measured after the same settling time.
    auto watchPlayer = [&](std::chrono::seconds span, Sample* out) {
        watch.Drain();
        const auto start = Clock::now();
        const pid_t pid = Spawn(playArgs, playEnv, log);
        Clock::time_point mapped;
        bool ok = pid > 0 && watch.WaitForAnyWindow(start + std::chrono::seconds(30), &mapped);
        if (ok) {
            std::this_thread::sleep_for(kSettle);
            *out = Measure(pid, x.Pid(), span);
            ok = Running(pid);
        }
        Stop(pid);
        return ok;
    };

    // Warm: registries made, libraries and files in the page cache.
    Sample ignored;
    watchViewer(std::chrono::seconds(1), &ignored);
    watchPlayer(std::chrono::seconds(1), &ignored);

    std::vector<Sample> viewer, player;
    for (int k = 0; k < rounds; ++k) {
        Sample s;
        if (watchViewer(std::chrono::seconds(seconds), &s))
            viewer.push_back(s);
        else
            std::fprintf(stderr, "round %d: the viewer did not play\n", k);
        if (watchPlayer(std::chrono::seconds(seconds), &s))
            player.push_back(s);
        else
            std::fprintf(stderr, "round %d: gst-play-1.0 did not play\n", k);
    }

    std::printf("watching %s (Vorn Eins) for %d s after %lld s of settling, Xvfb %s:\n",
                watchedFile.c_str(), seconds, static_cast<long long>(kSettle.count()),
                x.Display().c_str());
    Report("VornTV (emulated module inside)", viewer);
    Report("gst-play-1.0", player);
    std::printf("  multiplex files of the broadcast: %.1f MB (%zu files)\n", muxBytes / 1048576.0,
                config.muxes.size());
    if (viewer.empty() || player.empty()) {
        std::printf("watching CPU ratio VornTV / gst-play-1.0: not measured\n");
        PrintTail(log);
        return 1;
    }
    std::vector<double> cpuV, cpuP;
    for (const Sample& s : viewer) cpuV.push_back(s.cpuShare);
    for (const Sample& s : player) cpuP.push_back(s.cpuShare);
    std::printf("watching CPU ratio VornTV / gst-play-1.0: %.2f\n", Median(cpuV) / Median(cpuP));
    return 0;
}
