// How long a successful Tune takes on the emulated module, with the real pauses, against the
// floor of the procedure's fixed pauses (10 + 150 + 100 ms, the chip's synthesiser pause and
// the lock wait: about 0.9 s). Reported as a ratio per chip; the overhead above the pauses is
// the cost of the requests themselves.
#include <benchmark/benchmark.h>

#include <chrono>
#include <memory>

#include "device/DeviceIo.h"
#include "emu/EmulatedModule.h"

namespace {

EmuConfig Broadcast(EmuTunerChip chip) {
    EmuConfig config;
    config.tuner = chip;
    EmuMux mux;
    mux.name = "ch21";
    mux.frequencyKHz = 474000;
    config.muxes.push_back(mux);
    return config;
}

// The pauses a successful first-attempt Tune always takes, in ms: reset 10, decoder set-up 5,
// the synthesiser (TDA8274 350 / TDA8275 550), 150 before the PLL check, 100 + 50 for the
// first signal reading, 50 in the lock wait, 100 for the lock confirmation, 150 after it.
double PauseFloorMs(EmuTunerChip chip) {
    return 10 + 5 + (chip == EmuTunerChip::TDA8274 ? 350 : 550) + 150 + 100 + 50 + 50 + 100 + 150;
}

// The documented floor: 10 + 150 + 100 ms, 350 ms between the TDA8274's synthesiser writes,
// and the lock wait of a first-pass lock (50 + 100 + 150 ms).
constexpr double kDocumentedFloorMs = 910;

void BM_Tune(benchmark::State& state, EmuTunerChip chip) {
    auto module = MakeEmulatedModule(Broadcast(chip));
    module->SetRequestLogging(false);
    CDeviceIo device(module);
    if (!device.Open()) {
        state.SkipWithError("the emulated module did not open");
        return;
    }
    double totalMs = 0;
    int failures = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const int locked = device.Tune(474000, 21, 8);
        const auto end = std::chrono::steady_clock::now();
        if (!locked) ++failures;
        const double ms = std::chrono::duration<double, std::milli>(end - start).count();
        totalMs += ms;
        state.SetIterationTime(ms / 1000.0);
    }
    if (failures) state.SkipWithError("a Tune did not lock");
    const double meanMs = totalMs / static_cast<double>(state.iterations());
    state.counters["tune_ms"] = meanMs;
    state.counters["pause_floor_ms"] = PauseFloorMs(chip);
    state.counters["ratio_to_pauses"] = meanMs / PauseFloorMs(chip);
    state.counters["ratio_to_0.9s"] = meanMs / kDocumentedFloorMs;
}

BENCHMARK_CAPTURE(BM_Tune, TDA8274, EmuTunerChip::TDA8274)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Tune, TDA8275, EmuTunerChip::TDA8275)
    ->Iterations(5)
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
