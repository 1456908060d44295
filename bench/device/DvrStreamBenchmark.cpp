// The Linux DVB device's dvr path at full speed: CLinuxDvbFrontEnd::ReadStream (poll with its
// wake descriptor, read, whole-packet check) on the real system calls, with a regular file in
// the dvr's place (looped at its end) and the frontend and demux calls answered at once;
// against plain reads of the same file in the same buffer size. Prints the throughput as a
// multiple of the richest DVB-T2 multiplex (50 Mbit/s), and the CPU per byte of the device
// path against the plain reads last.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <linux/dvb/dmx.h>
#include <linux/dvb/frontend.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <vector>

#include "device/linuxdvb/LinuxDvbFrontEnd.h"

namespace {

constexpr int kReadSize = 188000;  // the viewer's source buffer: 1000 packets
constexpr double kRichestMultiplexBitsPerSecond = 50e6;

struct CTempFile {
    std::string folder, path;
    ~CTempFile() {
        if (!path.empty()) std::remove(path.c_str());
        if (!folder.empty()) ::rmdir(folder.c_str());
    }
};

// 64 MiB of packets of a few PIDs (a page-cache-resident stand-in for a multiplex).
const std::string& StreamFile() {
    static CTempFile file;
    if (!file.path.empty()) return file.path;
    std::string pattern = (std::filesystem::temp_directory_path() / "vorn-dvr-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) std::abort();
    file.folder = pattern;
    file.path = pattern + "/mux.ts";
    std::ofstream out(file.path, std::ios::binary);
    std::vector<char> packet(188, '\x5A');
    for (int i = 0; i < (64 << 20) / 188; ++i) {
        const int pid = 0x100 + i % 5;
        packet[0] = 0x47;
        packet[1] = static_cast<char>(pid >> 8);
        packet[2] = static_cast<char>(pid & 0xFF);
        packet[3] = static_cast<char>(0x10 | (i & 0x0F));
        out.write(packet.data(), 188);
    }
    return file.path;
}

double ProcessCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// A file read from the start again at its end.
ssize_t ReadLooped(int fd, void* buffer, size_t size) {
    ssize_t n = ::read(fd, buffer, size);
    if (n == 0) {
        ::lseek(fd, 0, SEEK_SET);
        n = ::read(fd, buffer, size);
    }
    return n;
}

// The real calls, but the dvr is the stream file and the frontend and demux answer at once.
class CFileDvrCalls : public IDvbSysCalls {
public:
    int Open(const char* path, int flags) override {
        if (std::strstr(path, "dvr"))
            return Result(::open(StreamFile().c_str(), O_RDONLY | O_CLOEXEC));
        (void)flags;
        return Result(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    }
    int Close(int fd) override { return Result(::close(fd)); }
    int Ioctl(int, unsigned long request, void* arg) override {
        if (request == FE_READ_STATUS) *static_cast<fe_status_t*>(arg) = FE_HAS_LOCK;
        return 0;
    }
    int Poll(struct pollfd* fds, nfds_t count, int timeoutMs) override {
        return Result(::poll(fds, count, timeoutMs));
    }
    ssize_t Read(int fd, void* buffer, size_t size) override {
        const ssize_t n = ReadLooped(fd, buffer, size);
        return n < 0 ? -errno : n;
    }
    int MakeWakeFd() override { return RealDvbSysCalls()->MakeWakeFd(); }
    void Signal(int fd) override { RealDvbSysCalls()->Signal(fd); }
    void Drain(int fd) override { RealDvbSysCalls()->Drain(fd); }

private:
    static int Result(long v) { return v < 0 ? -errno : static_cast<int>(v); }
};

struct Figures {
    double cpuPerByte = 0;
    double bytesPerSecond = 0;
};
Figures g_file, g_device;

void Record(benchmark::State& state, std::int64_t bytes, double cpu, double wall, Figures* out) {
    state.SetBytesProcessed(bytes);
    out->cpuPerByte = cpu / static_cast<double>(bytes);
    out->bytesPerSecond = static_cast<double>(bytes) / wall;
    state.counters["x50Mbit"] = out->bytesPerSecond * 8 / kRichestMultiplexBitsPerSecond;
    state.counters["ns_cpu_per_KiB"] = out->cpuPerByte * 1024 * 1e9;
}

void BM_FileRead(benchmark::State& state) {
    const int fd = ::open(StreamFile().c_str(), O_RDONLY | O_CLOEXEC);
    std::vector<std::uint8_t> buffer(kReadSize);
    std::int64_t bytes = 0;
    const double cpu0 = ProcessCpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        const ssize_t n = ReadLooped(fd, buffer.data(), buffer.size());
        bytes += n > 0 ? n : 0;
        benchmark::DoNotOptimize(buffer.data());
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    Record(state, bytes, ProcessCpuSeconds() - cpu0, wall, &g_file);
    ::close(fd);
}
BENCHMARK(BM_FileRead)->MinTime(2.0)->UseRealTime();

void BM_DvrReadStream(benchmark::State& state) {
    DvbFrontEndInfo info;
    info.frontendPath = "/bench/adapter0/frontend0";
    info.demuxPath = "/bench/adapter0/demux0";
    info.dvrPath = "/bench/adapter0/dvr0";
    CLinuxDvbFrontEnd device(info, std::make_shared<CFileDvrCalls>());
    device.Open();
    device.Tune(474000, 21, 8);
    device.SetPidSet({IFrontEnd::kWholeMultiplex});
    device.StartStream();
    std::vector<std::uint8_t> buffer(kReadSize);
    std::int64_t bytes = 0;
    const double cpu0 = ProcessCpuSeconds();
    const auto wall0 = std::chrono::steady_clock::now();
    for (auto _ : state) {
        bytes += device.ReadStream(buffer.data(), kReadSize);
        benchmark::DoNotOptimize(buffer.data());
    }
    const double wall =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - wall0).count();
    Record(state, bytes, ProcessCpuSeconds() - cpu0, wall, &g_device);
}
BENCHMARK(BM_DvrReadStream)->MinTime(2.0)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    if (g_file.cpuPerByte > 0 && g_device.cpuPerByte > 0) {
        std::printf("dvr path: %.1f x 50 Mbit/s (goal >= 10); plain file reads %.1f x\n",
                    g_device.bytesPerSecond * 8 / kRichestMultiplexBitsPerSecond,
                    g_file.bytesPerSecond * 8 / kRichestMultiplexBitsPerSecond);
        std::printf("CPU per byte, dvr path / plain file reads: %.2f (goal <= 1.3)\n",
                    g_device.cpuPerByte / g_file.cpuPerByte);
    }
    return 0;
}
