// A recording on a disk that stalls: every 100th write of the recording file takes 1 s. The
// transport-stream source is filled at the cadence of the richest DVB-T multiplex (a 188,000-
// byte sample every 47 ms, 31.67 Mbit/s) from the emulated module, and the time between
// consecutive samples is what the picture sees. Ours: the source's own recording (a writer
// thread behind a bounded queue). Reference: the same fills with each sample written to the
// file right after it was read, on the same thread, with the same stalls (how the source wrote
// before). Both check that the file holds every byte delivered. Prints the longest gap between
// samples, ours / the reference's, last.
// Usage: bench_recording_stall [ts file, default the demo's ch21.ts] [stalls, default 3]
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <vector>

#include "device/DeviceIo.h"
#include "emu/EmulatedModule.h"
#include "filter/TsSourceStream.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Run {
    std::vector<double> gapsMs;  // between consecutive samples
    std::size_t delivered = 0;
    bool fileWhole = false;
};

// The disk: every 100th write takes a second more.
struct StallingDisk {
    std::atomic<int> writes{0};
    ssize_t operator()(int fd, const std::uint8_t* data, std::size_t size) {
        if (++writes % 100 == 0) std::this_thread::sleep_for(std::chrono::seconds(1));
        return ::write(fd, data, size);
    }
};

std::vector<std::uint8_t> ReadAll(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

Run Record(const std::string& mux, const std::string& file, bool ownThread, int stalls) {
    Run run;
    EmuConfig config;
    EmuMux m;
    m.name = "bench";
    m.frequencyKHz = 474000;
    m.bandwidthMHz = 8;
    m.file = mux;
    config.muxes.push_back(m);
    std::shared_ptr<CEmulatedModule> module = MakeEmulatedModule(config);
    module->SetUnpaced(true);
    module->SetRequestLogging(false);
    CDeviceIo device(module);
    if (!device.Open() || !device.Tune(474000, 21, 8)) {
        std::fprintf(stderr, "the emulated module does not lock\n");
        return run;
    }
    std::uint16_t pids[8] = {0, 0x101, 0x210, 0x211, 0x21F, 0, 0, 0};
    device.SetPidFilter(pids);
    CTsSourceStream pin;
    pin.SetDevice(&device);
    auto disk = std::make_shared<StallingDisk>();
    int fd = -1;
    if (ownThread) {
        pin.SetRecordingWrite(
            [disk](int f, const std::uint8_t* d, std::size_t n) { return (*disk)(f, d, n); });
        if (pin.SetRecordFile(file.c_str()) != S_OK) return run;
    } else {
        fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        if (fd < 0) return run;
    }
    pin.OnThreadCreate();
    std::vector<std::uint8_t> delivered;
    std::vector<std::uint8_t> sample(CTsSourceStream::kBufferSize);
    const auto period = std::chrono::microseconds(47'000);
    auto next = Clock::now();
    Clock::time_point last{};
    const int samples = 100 * stalls + 50;
    for (int i = 0; i < samples; ++i) {
        std::this_thread::sleep_until(next);
        next += period;
        TsSample s;
        s.data = sample.data();
        s.size = static_cast<std::int32_t>(sample.size());
        TsFillNotes notes;
        if (pin.FillBuffer(&s, &notes) != S_OK || !notes.recordingEnded.empty()) {
            std::fprintf(stderr, "fill %d: %s\n", i, notes.recordingEnded.c_str());
            break;
        }
        if (!ownThread) {
            std::size_t done = 0;
            while (done < static_cast<std::size_t>(s.length)) {
                const ssize_t n = (*disk)(fd, sample.data() + done, s.length - done);
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
        }
        const Clock::time_point now = Clock::now();
        if (i > 0)
            run.gapsMs.push_back(std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
        delivered.insert(delivered.end(), sample.begin(), sample.begin() + s.length);
        // A late sample does not make the next ones come faster.
        if (next < now) next = now + period;
    }
    if (ownThread)
        pin.SetRecordFile(nullptr);
    else
        ::close(fd);
    run.delivered = delivered.size();
    run.fileWhole = ReadAll(file) == delivered;
    return run;
}

void Print(const char* name, Run run) {
    std::sort(run.gapsMs.begin(), run.gapsMs.end());
    const auto over =
        std::count_if(run.gapsMs.begin(), run.gapsMs.end(), [](double g) { return g > 100; });
    std::printf(
        "%-36s %zu samples (%.1f MB): gap between samples min %.1f / median %.1f / max %.1f "
        "ms, %ld over 100 ms; file %s\n",
        name, run.gapsMs.size() + 1, run.delivered / 1e6, run.gapsMs.front(),
        run.gapsMs[run.gapsMs.size() / 2], run.gapsMs.back(), static_cast<long>(over),
        run.fileWhole ? "holds every byte delivered" : "DIFFERS from what was delivered");
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mux = argc > 1 ? argv[1] : std::string(VORN_DEMO_DIR) + "/ch21.ts";
    const int stalls = argc > 2 ? std::max(1, std::atoi(argv[2])) : 3;
    char pattern[] = "/tmp/bench-recording-XXXXXX";
    const char* made = mkdtemp(pattern);
    if (!made) {
        std::perror("cannot make a folder in /tmp");
        return 1;
    }
    const std::string dir = made;
    const Run ours = Record(mux, dir + "/ours.ts", true, stalls);
    const Run inline_ = Record(mux, dir + "/inline.ts", false, stalls);
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
    if (ours.gapsMs.empty() || inline_.gapsMs.empty()) {
        std::fprintf(stderr, "no samples\n");
        return 1;
    }
    std::printf("1 s write stall every 100 writes, a sample every 47 ms:\n");
    Print("recording on its own thread:", ours);
    Print("reference, written on the fill thread:", inline_);
    const double a = *std::max_element(ours.gapsMs.begin(), ours.gapsMs.end());
    const double b = *std::max_element(inline_.gapsMs.begin(), inline_.gapsMs.end());
    std::printf("longest gap between samples, own thread / on the fill thread: %.3f\n", a / b);
    return ours.fileWhole && inline_.fileWhole ? 0 : 2;
}
