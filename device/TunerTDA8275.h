#pragma once
// CTunerTDA8275: the front end for the TDA8275 tuner at I2C address 0xC2.
#include <cstdint>

#include "device/Tuner.h"

class CTunerTDA8275 : public CTuner {
public:
    static constexpr std::uint8_t kAddress = 0xC2;

    // One row of the band table.
    struct Band {
        double fromMHz;
        double toMHz;
        std::uint8_t div;
        std::uint8_t b3;
        std::uint8_t b4h;
        std::uint8_t b4m;
        std::uint8_t b4l;
        std::uint8_t b5;
    };
    static constexpr int kBandCount = 25;
    static const Band kBands[kBandCount];

    // The two 13-byte register blocks SetFrequency writes (row -1: outside the band table).
    struct Programme {
        int row = -1;
        std::uint32_t nd = 0;
        std::uint8_t s1[13] = {};
        std::uint8_t s2[13] = {};
    };
    static Programme Compute(std::uint32_t frequencyKHz);
    static int FindBand(long double fMHz);

    CTunerTDA8275(IRegisterBus* bus, CTunerState* state);

    int Init() override;
    int EnterSleep() override;
    int SetFrequency(std::uint32_t frequencyKHz, std::int32_t bandwidthMHz) override;
    int IsPllLocked() override;
    std::uint8_t Address() const override { return kAddress; }
    bool InBand(std::uint32_t frequencyKHz) const override {
        return Compute(frequencyKHz).row >= 0;
    }
};
