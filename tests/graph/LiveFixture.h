#pragma once
// The emulated module tuned to a channel playing a test stream, as a channel switch leaves it:
// device open, tuned, PID table loaded.
#include <cstdint>
#include <memory>
#include <string>

#include "device/DeviceIo.h"
#include "emu/EmulatedModule.h"

namespace graphtest {

struct LiveChannel {
    explicit LiveChannel(const std::string& file, std::uint16_t pmt, std::uint16_t video,
                         std::uint16_t audio, std::uint16_t pcr) {
        EmuConfig config;
        EmuMux mux;
        mux.name = "ch21";
        mux.frequencyKHz = 474000;
        mux.bandwidthMHz = 8;
        mux.file = file;
        config.muxes.push_back(mux);
        module = std::make_shared<CEmulatedModule>(config);
        device = std::make_unique<CDeviceIo>(module);
        opened = device->Open() != 0;
        tuned = opened && device->Tune(474000, 21, 8) != 0;
        std::uint16_t table[8] = {0, pmt, video, audio, pcr, 0, 0, 0};
        for (int i = 0; i < 8; ++i) pids[i] = table[i];
        std::uint16_t copy[8];
        for (int i = 0; i < 8; ++i) copy[i] = pids[i];
        device->SetPidFilter(copy);
    }
    // Slot 5 lent to a section request's PID, as the viewer's PID table does it.
    void LendSlot(std::uint16_t pid) {
        pids[5] = pid;
        std::uint16_t copy[8];
        for (int i = 0; i < 8; ++i) copy[i] = pids[i];
        device->SetPidFilter(copy);
    }
    std::shared_ptr<CEmulatedModule> module;
    std::unique_ptr<CDeviceIo> device;
    std::uint16_t pids[8] = {};
    bool opened = false;
    bool tuned = false;
};

}  // namespace graphtest
