// Stream delivery of the emulated module in its unpaced mode: the emulator's own cost per
// 188000-byte read (module level), and the same through CDeviceIo with its 1 ms pause; and the
// start-up time and memory of a module whose multiplex file is huge, and of one with 3000
// multiplexes.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include "device/DeviceIo.h"
#include "emu/EmulatedModule.h"

namespace {

constexpr int kReadSize = 188000;

// Removes the benchmark's temporary folder at exit.
struct CTempFolder {
    std::string path;
    ~CTempFolder() {
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};

// A 4000-packet file cycling through PAT, PMT, video, audio and a PID the filter drops.
std::string MakeStreamFile() {
    static CTempFolder folder;
    static std::string path;
    if (!path.empty()) return path;
    std::string pattern = (std::filesystem::temp_directory_path() / "vorn-bench-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) return {};
    folder.path = pattern;
    path = pattern + "/mux.ts";
    std::ofstream f(path, std::ios::binary);
    const std::uint16_t pids[5] = {0x000, 0x100, 0x101, 0x102, 0x1FF};
    std::vector<char> packet(188, '\xFF');
    for (int i = 0; i < 4000; ++i) {
        packet[0] = 0x47;
        packet[1] = static_cast<char>(pids[i % 5] >> 8);
        packet[2] = static_cast<char>(pids[i % 5] & 0xFF);
        packet[3] = static_cast<char>(0x10 | (i & 0x0F));
        f.write(packet.data(), 188);
    }
    return path;
}

std::shared_ptr<CEmulatedModule> StreamingModule(CDeviceIo** deviceOut) {
    EmuConfig config;
    config.tuner = EmuTunerChip::TDA8275;
    EmuMux mux;
    mux.frequencyKHz = 474000;
    mux.file = MakeStreamFile();
    config.muxes.push_back(mux);
    auto module = MakeEmulatedModule(config);
    module->SetRequestLogging(false);
    module->SetUnpaced(true);
    auto* device = new CDeviceIo(module);
    device->SetSleepFunction([](int) {});
    device->Open();
    device->Tune(474000, 21, 8);
    std::uint16_t pids[8] = {0, 0x100, 0x101, 0x102, 0x101, 0, 0, 0};
    device->SetPidFilter(pids);
    device->StartStream();
    *deviceOut = device;
    return module;
}

void BM_EmulatorUnpacedRead(benchmark::State& state) {
    CDeviceIo* device = nullptr;
    auto module = StreamingModule(&device);
    auto handle = module->OpenDevice(CEmulatedModule::kDevicePath);
    std::vector<std::uint8_t> buffer(kReadSize);
    std::int64_t bytes = 0;
    for (auto _ : state) {
        std::uint32_t got = 0;
        handle->Transact(vorn_ioctl::kReadStream, nullptr, 0, buffer.data(), kReadSize, &got);
        bytes += got;
    }
    state.SetBytesProcessed(bytes);
    delete device;
}
BENCHMARK(BM_EmulatorUnpacedRead)->Unit(benchmark::kMicrosecond);

void BM_DeviceReadStreamUnpaced(benchmark::State& state) {
    CDeviceIo* device = nullptr;
    auto module = StreamingModule(&device);
    std::vector<std::uint8_t> buffer(kReadSize);
    std::int64_t bytes = 0;
    for (auto _ : state) bytes += device->ReadStream(buffer.data(), kReadSize);
    state.SetBytesProcessed(bytes);
    delete device;
}
BENCHMARK(BM_DeviceReadStreamUnpaced)->Unit(benchmark::kMicrosecond)->UseRealTime();

// Resident memory of the process in bytes (/proc/self/statm).
double ResidentBytes() {
    std::ifstream statm("/proc/self/statm");
    long pages = 0, resident = 0;
    statm >> pages >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE));
}

// Start-up with a 2 GiB multiplex file (sparse: the 4000-packet stream at its start): the time
// to make the module and the resident memory it adds, and the same after streaming 64 MiB of it.
void BM_EmulatorStartWithHugeFile(benchmark::State& state) {
    const std::string small = MakeStreamFile();
    const std::string huge = std::filesystem::path(small).parent_path() / "huge.ts";
    std::filesystem::copy_file(small, huge, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::resize_file(huge, std::uintmax_t{2} << 30);
    EmuConfig config;
    EmuMux mux;
    mux.frequencyKHz = 474000;
    mux.file = huge;
    config.muxes.push_back(mux);
    double added = 0, addedAfterReading = 0;
    for (auto _ : state) {
        const double before = ResidentBytes();
        auto module = MakeEmulatedModule(config);
        benchmark::DoNotOptimize(module.get());
        state.PauseTiming();
        added = ResidentBytes() - before;
        module->SetRequestLogging(false);
        module->SetUnpaced(true);
        CDeviceIo device(module);
        device.SetSleepFunction([](int) {});
        device.Open();
        device.Tune(474000, 21, 8);
        std::uint16_t pids[8] = {0, 0x100, 0x101, 0x102, 0, 0, 0, 0};
        device.SetPidFilter(pids);
        device.StartStream();
        std::vector<std::uint8_t> buffer(kReadSize);
        for (int i = 0; i < 64 * 1024 * 1024 / kReadSize; ++i)
            device.ReadStream(buffer.data(), kReadSize);
        addedAfterReading = ResidentBytes() - before;
        state.ResumeTiming();
    }
    state.counters["resident_added_MiB"] = added / (1 << 20);
    state.counters["resident_after_64MiB_MiB"] = addedAfterReading / (1 << 20);
    std::filesystem::remove(huge);
}
BENCHMARK(BM_EmulatorStartWithHugeFile)->Unit(benchmark::kMillisecond)->Iterations(3);

// Start-up with 3000 multiplex sections, each naming a 2 MiB file (a copy of the 4000-packet
// stream, sparse behind it): the time to make the module and the resident memory it adds, and
// what tuning and streaming one of them adds then.
void BM_EmulatorStartWith3000Multiplexes(benchmark::State& state) {
    const std::string small = MakeStreamFile();
    const std::string file = std::filesystem::path(small).parent_path() / "two-mib.ts";
    std::filesystem::copy_file(small, file, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::resize_file(file, std::uintmax_t{2} << 20);
    EmuConfig config;
    for (int i = 0; i < 3000; ++i) {
        EmuMux mux;
        mux.frequencyKHz = 474000 + i;  // only the first one is ever tuned
        mux.file = file;
        config.muxes.push_back(mux);
    }
    double added = 0, addedAfterTuning = 0;
    for (auto _ : state) {
        const double before = ResidentBytes();
        auto module = MakeEmulatedModule(config);
        benchmark::DoNotOptimize(module.get());
        state.PauseTiming();
        added = ResidentBytes() - before;
        module->SetRequestLogging(false);
        module->SetUnpaced(true);
        CDeviceIo device(module);
        device.SetSleepFunction([](int) {});
        device.Open();
        device.Tune(474000, 21, 8);
        std::uint16_t pids[8] = {0, 0x100, 0x101, 0x102, 0, 0, 0, 0};
        device.SetPidFilter(pids);
        device.StartStream();
        std::vector<std::uint8_t> buffer(kReadSize);
        for (int i = 0; i < 64; ++i) device.ReadStream(buffer.data(), kReadSize);
        addedAfterTuning = ResidentBytes() - before;
        state.ResumeTiming();
    }
    state.counters["resident_added_MiB"] = added / (1 << 20);
    state.counters["resident_after_tuning_MiB"] = addedAfterTuning / (1 << 20);
    std::filesystem::remove(file);
}
BENCHMARK(BM_EmulatorStartWith3000Multiplexes)->Unit(benchmark::kMillisecond)->Iterations(1);

}  // namespace

BENCHMARK_MAIN();
