// bench_graph_probe: the PID probe of recordings against ffprobe finding the streams of the
// same file. Both are run N times; the report gives the mean wall time of each, their ratio and
// whether they agree on the PIDs.
//
//   bench_graph_probe [file.ts] [runs]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <set>
#include <string>

#include "bench/graph/BenchStream.h"
#include "graph/PidProbe.h"

namespace {
double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Runs ffprobe once; returns the stream ids it printed ("0x200" ...).
std::set<int> FfprobePids(const std::string& path, bool* ok) {
    std::string cmd = "ffprobe -v error -show_entries stream=id -of csv=p=0 '" + path + "'";
    std::set<int> pids;
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) {
        *ok = false;
        return pids;
    }
    char line[128];
    while (std::fgets(line, sizeof line, pipe))
        if (line[0] == '0') pids.insert(static_cast<int>(std::strtol(line, nullptr, 0)));
    *ok = pclose(pipe) == 0;
    return pids;
}
}  // namespace

int main(int argc, char** argv) {
    std::string dir;
    std::string path = argc > 1 ? argv[1] : "";
    int runs = argc > 2 ? std::atoi(argv[2]) : 20;
    if (runs < 1) runs = 1;
    if (path.empty()) {
        dir = benchgraph::TempDir();
        path = benchgraph::MakeStream(dir);
        if (path.empty()) {
            std::fprintf(stderr, "ffmpeg could not make the test stream\n");
            return 1;
        }
    }

    std::int32_t audio = -1, video = -1;
    CPidProbe probe(&audio, &video);
    bool found = false;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) found = probe.ProbeFile(path);
    double probeS = Seconds(std::chrono::steady_clock::now() - t0) / runs;

    bool ok = true;
    std::set<int> pids;
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) pids = FfprobePids(path, &ok);
    double ffprobeS = Seconds(std::chrono::steady_clock::now() - t0) / runs;

    const bool agree = found && pids.count(audio) && pids.count(video);
    std::printf("file: %s\n", path.c_str());
    std::printf("PID probe : %9.3f ms per file  (audio 0x%04x, video 0x%04x)\n", probeS * 1000,
                audio, video);
    std::printf("ffprobe   : %9.3f ms per file  (%zu streams%s)\n", ffprobeS * 1000, pids.size(),
                ok ? "" : ", failed");
    std::printf("ratio ffprobe / probe: %.1f   agree: %s   runs: %d\n",
                probeS > 0 ? ffprobeS / probeS : 0.0, agree ? "yes" : "no", runs);
    if (!dir.empty()) benchgraph::RemoveDir(dir);
    return agree ? 0 : 2;
}
