#pragma once
// CTunerTDA8274: the front end for the TDA8274 tuner at I2C address 0xC0.
#include <cstdint>

#include "device/Tuner.h"

class CTunerTDA8274 : public CTuner {
public:
    static constexpr std::uint8_t kAddress = 0xC0;

    // One row of the band table.
    struct Band {
        double fromMHz;
        double toMHz;
        std::uint8_t div;
        std::uint8_t h;
        std::uint8_t k1;
        std::uint8_t k2;
        std::uint8_t k3;
        std::uint8_t k4;
    };
    static constexpr int kBandCount = 25;
    static const Band kBands[kBandCount];

    // What SetFrequency programmes for one frequency (row -1: outside the band table).
    struct Programme {
        int row = -1;
        long double oscillator = 0;  // V, kHz
        bool oscillatorInWindow = false;
        std::uint32_t n = 0;
        std::uint8_t control[5] = {};  // B0..B4
        std::uint8_t finalByte = 0;    // sub-address 0x50: 0x9B below 553000 kHz, else 0x8B
    };
    static Programme Compute(std::uint32_t frequencyKHz);
    // Row for Fr in MHz (first match wins), -1 when none.
    static int FindBand(long double frMHz);

    CTunerTDA8274(IRegisterBus* bus, CTunerState* state);

    int Init() override;
    int EnterSleep() override;
    int SetFrequency(std::uint32_t frequencyKHz, std::int32_t bandwidthMHz) override;
    int IsPllLocked() override;
    std::uint8_t Address() const override { return kAddress; }
    bool InBand(std::uint32_t frequencyKHz) const override {
        return Compute(frequencyKHz).row >= 0;
    }
};
