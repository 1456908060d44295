// bench_graph_probe: the PID probe of recordings against FFmpeg's probing of the same file, the
// one ffprobe runs (avformat_open_input, then avformat_find_stream_info), in this process and
// through a byte-counting reader, so that neither side pays for starting a program. For
// reference also the ffprobe program itself (its start included), with the bytes its reader
// reports. Reports mean time per file, bytes read by each and whether they agree on the PIDs;
// the ratio last.
//
//   bench_graph_probe [file.ts] [runs]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <string>

#include "bench/graph/BenchStream.h"
#include "graph/PidProbe.h"

#ifdef VORN_BENCH_LIBAV
extern "C" {
#include <libavformat/avformat.h>
#include <libavutil/dict.h>
#include <libavutil/mem.h>
}
#endif

namespace {
double Seconds(std::chrono::steady_clock::duration d) {
    return std::chrono::duration<double>(d).count();
}

// Bytes this process has read through read() and its kind so far (/proc/self/io "rchar").
unsigned long long BytesReadSoFar() {
    std::ifstream in("/proc/self/io");
    std::string key;
    unsigned long long value = 0;
    while (in >> key >> value)
        if (key == "rchar:") return value;
    return 0;
}

struct Probed {
    std::set<int> pids;
    unsigned long long bytes = 0;
    bool ok = false;
};

// The ffprobe program; the bytes are those of its reader's closing statistics
// ("Statistics: N bytes read"), printed at the debug level.
Probed FfprobeProgram(const std::string& path) {
    Probed r;
    const std::string cmd =
        "ffprobe -v debug -show_entries stream=id -of csv=p=0 '" + path + "' 2>&1";
    FILE* pipe = popen(cmd.c_str(), "r");
    if (!pipe) return r;
    char line[1024];
    while (std::fgets(line, sizeof line, pipe)) {
        if (line[0] == '0' && line[1] == 'x')
            r.pids.insert(static_cast<int>(std::strtol(line, nullptr, 0)));
        if (const char* s = std::strstr(line, "Statistics: "))
            if (std::strstr(s, "bytes read")) r.bytes += std::strtoull(s + 12, nullptr, 10);
    }
    r.ok = pclose(pipe) == 0;
    return r;
}

#ifdef VORN_BENCH_LIBAV
struct CountingFile {
    FILE* file = nullptr;
    unsigned long long bytes = 0;
};

int ReadCounted(void* opaque, std::uint8_t* buffer, int size) {
    auto* f = static_cast<CountingFile*>(opaque);
    const std::size_t got = std::fread(buffer, 1, static_cast<std::size_t>(size), f->file);
    f->bytes += got;
    return got > 0 ? static_cast<int>(got) : AVERROR_EOF;
}

std::int64_t SeekCounted(void* opaque, std::int64_t offset, int whence) {
    auto* f = static_cast<CountingFile*>(opaque);
    if (whence == AVSEEK_SIZE) {
        const long at = std::ftell(f->file);
        std::fseek(f->file, 0, SEEK_END);
        const long size = std::ftell(f->file);
        std::fseek(f->file, at, SEEK_SET);
        return size;
    }
    if (std::fseek(f->file, static_cast<long>(offset), whence & ~AVSEEK_FORCE) != 0) return -1;
    return std::ftell(f->file);
}

// ffprobe's probing in this process: open (format probe, PMT) and find the streams' parameters.
Probed LibavProbe(const std::string& path) {
    Probed r;
    CountingFile f;
    f.file = std::fopen(path.c_str(), "rb");
    if (!f.file) return r;
    constexpr int kBuffer = 32768;  // FFmpeg's own file reader's buffer
    auto* buffer = static_cast<std::uint8_t*>(av_malloc(kBuffer));
    AVIOContext* io = avio_alloc_context(buffer, kBuffer, 0, &f, ReadCounted, nullptr, SeekCounted);
    AVFormatContext* format = avformat_alloc_context();
    format->pb = io;
    // As ffprobe opens its input: every programme's PMT is read before the open returns.
    AVDictionary* options = nullptr;
    av_dict_set(&options, "scan_all_pmts", "1", 0);
    const int opened = avformat_open_input(&format, path.c_str(), nullptr, &options);
    av_dict_free(&options);
    if (opened == 0) {
        if (avformat_find_stream_info(format, nullptr) >= 0) {
            r.ok = true;
            for (unsigned i = 0; i < format->nb_streams; ++i) r.pids.insert(format->streams[i]->id);
        }
        avformat_close_input(&format);
    } else {
        avformat_free_context(format);
    }
    av_freep(&io->buffer);
    avio_context_free(&io);
    std::fclose(f.file);
    r.bytes = f.bytes;
    return r;
}
#endif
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
    std::printf("file: %s, %d runs each\n", path.c_str(), runs);

    std::int32_t audio = -1, video = -1;
    CPidProbe probe(&audio, &video);
    bool found = false;
    // Reading /proc/self/io is itself a read: its own share is taken off.
    const unsigned long long before = BytesReadSoFar();
    const unsigned long long ownRead = BytesReadSoFar() - before;
    unsigned long long probeBytes = BytesReadSoFar();
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) found = probe.ProbeFile(path);
    const double probeS = Seconds(std::chrono::steady_clock::now() - t0) / runs;
    probeBytes = (BytesReadSoFar() - probeBytes - ownRead) / runs;
    std::printf(
        "PID probe            : %9.3f ms per file, %10llu bytes read  (audio 0x%04x, "
        "video 0x%04x)\n",
        probeS * 1000, probeBytes, audio, video);

    Probed program;
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) program = FfprobeProgram(path);
    const double programS = Seconds(std::chrono::steady_clock::now() - t0) / runs;
    std::printf(
        "ffprobe program      : %9.3f ms per file, %10llu bytes read  (%zu streams%s; "
        "its start included)\n",
        programS * 1000, program.bytes, program.pids.size(), program.ok ? "" : ", failed");

    bool agree = found && program.pids.count(audio) && program.pids.count(video);
#ifdef VORN_BENCH_LIBAV
    av_log_set_level(AV_LOG_ERROR);
    Probed inProcess;
    t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < runs; ++i) inProcess = LibavProbe(path);
    const double libavS = Seconds(std::chrono::steady_clock::now() - t0) / runs;
    std::printf(
        "ffprobe's probing    : %9.3f ms per file, %10llu bytes read  (%zu streams%s; "
        "libavformat in this process)\n",
        libavS * 1000, inProcess.bytes, inProcess.pids.size(), inProcess.ok ? "" : ", failed");
    agree = agree && inProcess.pids.count(audio) && inProcess.pids.count(video);
    std::printf("agree on the PIDs: %s\n", agree ? "yes" : "no");
    std::printf("ratio ffprobe's probing / PID probe: time %.1f, bytes read %.1f\n",
                probeS > 0 ? libavS / probeS : 0.0,
                probeBytes > 0 ? static_cast<double>(inProcess.bytes) / probeBytes : 0.0);
#else
    std::printf("agree on the PIDs: %s\n", agree ? "yes" : "no");
    std::printf(
        "ratio ffprobe program / PID probe (libavformat headers missing, program start "
        "included): time %.1f, bytes read %.1f\n",
        probeS > 0 ? programS / probeS : 0.0,
        probeBytes > 0 ? static_cast<double>(program.bytes) / probeBytes : 0.0);
#endif
    if (!dir.empty()) benchgraph::RemoveDir(dir);
    return agree ? 0 : 2;
}
