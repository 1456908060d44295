// bench_watch: CPU and resident memory of the viewer watching a demo TV channel on the emulated
// module (its first row, tuned at start) against programs doing the same job on the same file
// and the same private Xvfb, measured over the same span once their pictures run, rounds
// alternating:
//  - gst-launch-1.0 with the viewer's own elements: tsdemux, the codec's parser and decoder,
//    deinterlace fields=top, videoscale and videoconvert to the viewer's 640x360 picture,
//    drawn on an X window (ximagesink), sound decoded to a synchronised fakesink;
//  - mpv: the same decoders (libavcodec), yadif for interlaced pictures (one frame per frame,
//    as the viewer's top-field deinterlacing gives), a 640x360 X window (vo x11), sound to its
//    synchronised null output;
//  - gst-play-1.0 as a user would run it (its own choice of deinterlacing and window size, sound
//    to a synchronised fakesink): for reference, not the same job.
// A program that is not installed is skipped with a line that says so. Prints the ratios last,
// the same-job pipeline's the very last.
//
//   bench_watch [seconds, default 10] [rounds, default 3] [broadcast.ini, default the demo]
//               [eins|hevc, default eins: Vorn Eins (MPEG-2) or Vorn Süd HD (HEVC 1080p50)]
//               [viewer program, default this build's VornTV (e.g. another build's, to compare)]
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "bench/app/BenchProcess.h"
#include "emu/BroadcastFile.h"

using namespace benchapp;

namespace {

constexpr auto kSettle = std::chrono::seconds(3);

// What is watched, and how the same job is written for the peers.
struct Job {
    const char* name;
    int frequencyKHz;
    int program;
    const char* videoPad;  // tsdemux's pad names
    const char* audioPad;
    const char* videoChain;  // parser ! decoder
    const char* audioChain;
    WatchedService service;
};
constexpr Job kEins = {"Vorn Eins (MPEG-2 720x576 interlaced, MPEG audio)",
                       474000,
                       0x101,
                       "video_0_0200",
                       "audio_0_0201",
                       "mpegvideoparse ! avdec_mpeg2video",
                       "mpegaudioparse ! avdec_mp2float",
                       WatchedService::VornEins};
constexpr Job kHevc = {
    "Vorn S\xC3\xBC"
    "d HD (HEVC 1920x1080 at 50/s, HE-AAC)",
    522000,
    0x701,
    "video_0_0700",
    "audio_0_0701",
    "h265parse ! avdec_h265",
    "aacparse ! avdec_aac_latm",
    WatchedService::Hevc};

bool Installed(const std::string& program) {
    const char* path = std::getenv("PATH");
    std::string dirs = path && *path ? path : "/usr/bin:/bin";
    std::size_t pos = 0;
    while (pos <= dirs.size()) {
        std::size_t end = dirs.find(':', pos);
        if (end == std::string::npos) end = dirs.size();
        const std::string candidate = dirs.substr(pos, end - pos) + "/" + program;
        if (::access(candidate.c_str(), X_OK) == 0) return true;
        pos = end + 1;
    }
    return false;
}

// The file the peers play: the multiplex itself, or (when it is shorter than a round) that many
// copies of it one after the other, as the emulated module loops it.
std::string PlayedFile(const std::string& file, std::uint64_t bitrate, double seconds,
                       const CRunFolder& run) {
    std::error_code ec;
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (ec || bitrate == 0 || size == 0) return file;
    const double duration = size * 8.0 / static_cast<double>(bitrate);
    const int copies = static_cast<int>(seconds / duration) + 1;
    if (copies <= 1) return file;
    const std::string looped = run.File("looped.ts");
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::ofstream out(looped, std::ios::binary);
    for (int k = 0; k < copies; ++k)
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return out ? looped : file;
}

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
    const Job& job = argc > 4 && std::string(argv[4]) == "hevc" ? kHevc : kEins;
    const std::string viewerPath = argc > 5 && *argv[5] ? argv[5] : VORN_VIEWER_PATH;
    EmuConfig config;
    std::string error;
    if (!LoadBroadcastFile(broadcast, &config, &error)) {
        std::fprintf(stderr, "%s: %s\n", broadcast.c_str(), error.c_str());
        return 1;
    }
    std::string watchedFile;
    std::uint64_t watchedBitrate = 0;
    std::uintmax_t muxBytes = 0;
    for (const EmuMux& mux : config.muxes) {
        std::error_code ec;
        const std::uintmax_t size = std::filesystem::file_size(mux.file, ec);
        if (!ec) muxBytes += size;
        if (mux.frequencyKHz == job.frequencyKHz) {
            watchedFile = mux.file;
            watchedBitrate = mux.bitrate;
        }
    }
    if (watchedFile.empty()) {
        std::fprintf(stderr, "%s has no multiplex at %d kHz\n", broadcast.c_str(),
                     job.frequencyKHz);
        return 1;
    }

    CRunFolder run;
    CXServer x;
    if (!x.Start(run.File("xvfb.log"))) return 1;
    CMapWatch watch;
    if (!watch.Connect(x.Display())) return 1;
    const std::string played =
        PlayedFile(watchedFile, watchedBitrate, 2.0 * kSettle.count() + seconds + 10, run);
    const std::string viewerFolder = run.File("viewer");
    const std::vector<std::string> viewerEnv =
        ViewerEnvironment(viewerFolder, broadcast, x.Display(), true, job.service);
    const std::string viewerLog = viewerFolder + "/data/logfile.txt";
    const std::vector<std::string> plainEnv =
        PlainEnvironment(run.File("peers"), x.Display(), run.File("peers/registry.bin"));
    const std::string log = run.File("programs.log");

    struct Peer {
        std::string name;
        std::vector<std::string> argv;
        bool sameJob;
        std::vector<Sample> samples;
        bool installed = true;
    };
    const std::string launchLine =
        std::string("filesrc location=") + played +
        " ! tsdemux name=d program-number=" + std::to_string(job.program) + " d." + job.videoPad +
        " ! queue ! " + job.videoChain +
        " ! deinterlace fields=top ! videoscale add-borders=false ! videoconvert ! "
        "video/x-raw,width=640,height=360,pixel-aspect-ratio=1/1 ! ximagesink d." +
        job.audioPad + " ! queue ! " + job.audioChain +
        " ! audioconvert ! audioresample ! fakesink sync=true";
    std::vector<std::string> launchArgs = {"gst-launch-1.0", "-q"};
    {
        std::istringstream words(launchLine);
        std::string w;
        while (words >> w) launchArgs.push_back(w);
    }
    std::vector<Peer> peers = {
        {"gst-launch-1.0, same job", launchArgs, true, {}},
        {"mpv, same job",
         {"mpv", "--no-config", "--really-quiet", "--no-terminal", "--vo=x11", "--ao=null",
          "--hwdec=no", "--geometry=640x360", "--osd-level=0",
          "--vf=lavfi=[yadif=mode=send_frame:parity=tff:deint=interlaced]", "--vid=1", "--aid=1",
          played},
         true,
         {}},
        {"gst-play-1.0, its own job",
         {"gst-play-1.0", "--no-interactive", "-q", "--audiosink", "fakesink sync=true", played},
         false,
         {}},
    };
    for (Peer& p : peers) {
        p.installed = Installed(p.argv[0]);
        if (!p.installed)
            std::printf("%s is not installed: skipped (tools/install-deps.sh test installs it)\n",
                        p.argv[0].c_str());
    }

    // The viewer: main window, the live graph built ("VPID(...) APID(...)" in its log), then
    // the first picture; measured once it has settled.
    auto watchViewer = [&](std::chrono::seconds span, Sample* out) {
        watch.Drain();
        const auto start = Clock::now();
        const pid_t pid = Spawn({viewerPath}, viewerEnv, log);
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
    // A peer: its video window mapped, then measured after the same settling time.
    auto watchPeer = [&](const Peer& peer, std::chrono::seconds span, Sample* out) {
        watch.Drain();
        const auto start = Clock::now();
        const pid_t pid = Spawn(peer.argv, plainEnv, log);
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
    for (const Peer& p : peers)
        if (p.installed) watchPeer(p, std::chrono::seconds(1), &ignored);

    std::vector<Sample> viewer;
    for (int k = 0; k < rounds; ++k) {
        Sample s;
        if (watchViewer(std::chrono::seconds(seconds), &s))
            viewer.push_back(s);
        else
            std::fprintf(stderr, "round %d: the viewer did not play\n", k);
        for (Peer& p : peers) {
            if (!p.installed) continue;
            if (watchPeer(p, std::chrono::seconds(seconds), &s))
                p.samples.push_back(s);
            else
                std::fprintf(stderr, "round %d: %s did not play\n", k, p.argv[0].c_str());
        }
    }

    std::printf("watching %s from %s for %d s after %lld s of settling, Xvfb %s:\n", job.name,
                watchedFile.c_str(), seconds, static_cast<long long>(kSettle.count()),
                x.Display().c_str());
    std::printf("  the same job: %s\n", launchLine.c_str());
    Report("VornTV (emulated module inside)", viewer);
    for (const Peer& p : peers)
        if (p.installed) Report(p.name.c_str(), p.samples);
    std::printf("  multiplex files of the broadcast: %.1f MB (%zu files)\n", muxBytes / 1048576.0,
                config.muxes.size());
    if (viewer.empty()) {
        std::printf("watching CPU ratio VornTV / gst-launch-1.0 (same job): not measured\n");
        PrintTail(log);
        return 1;
    }
    std::vector<double> cpuV;
    for (const Sample& s : viewer) cpuV.push_back(s.cpuShare);
    // The references first, the same-job pipeline last.
    bool allMeasured = true;
    for (int order : {2, 1, 0}) {
        const Peer& p = peers[static_cast<std::size_t>(order)];
        std::vector<double> cpuP;
        for (const Sample& s : p.samples) cpuP.push_back(s.cpuShare);
        if (!p.installed || cpuP.empty()) {
            std::printf("watching CPU ratio VornTV / %s: not measured\n", p.name.c_str());
            allMeasured = allMeasured && !p.installed;
            continue;
        }
        std::printf("watching CPU ratio VornTV / %s: %.2f\n", p.name.c_str(),
                    Median(cpuV) / Median(cpuP));
    }
    if (!allMeasured) PrintTail(log);
    return allMeasured ? 0 : 1;
}
