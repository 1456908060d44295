// A tuner over a register bus alone, without a device: what its status read and its tuning
// request do to the tuner state.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <vector>

#include "device/RegisterBus.h"
#include "device/TunerState.h"
#include "device/TunerTDA8274.h"
#include "device/TunerTDA8275.h"

namespace {

// Answers register reads from a table and records every request.
class CTableBus : public IRegisterBus {
public:
    bool open = true;
    // A register that is not listed reads as 0.
    std::map<std::uint8_t, std::uint8_t> registers;
    std::vector<std::uint8_t> reads;
    int requests = 0;
    int paused = 0;

    bool IsOpen() const override { return open; }
    // Counts the request and reports success; the writes below do the same, so a test sees how
    // much was sent but no failures.
    int ResetDemodulator() override { return ++requests, 1; }
    int WriteDemodRegister(std::uint8_t, std::uint8_t) override { return ++requests, 1; }
    std::uint8_t ReadDemodRegister(std::uint8_t reg) override {
        ++requests;
        reads.push_back(reg);
        auto it = registers.find(reg);
        return it == registers.end() ? 0 : it->second;
    }
    int ReadI2c(std::uint8_t, std::uint8_t, std::uint8_t*) override { return ++requests, 1; }
    int WriteI2c(std::uint8_t, std::uint8_t, std::uint8_t, const std::uint8_t*) override {
        return ++requests, 1;
    }
    int WriteI2cByte(std::uint8_t, std::uint8_t, std::uint8_t) override { return ++requests, 1; }
    void Pause(int milliseconds) const override {
        // Pause is const in the interface, so the sum is kept through a cast. This is valid as
        // long as the bus object itself is not declared const.
        const_cast<CTableBus*>(this)->paused += milliseconds;
    }
};

TEST(TunerBusTest, StatusReadFillsTheStateFromTheDecoderRegisters) {
    struct Case {
        std::uint8_t status, level, quality, high, mid, low;
        bool locked;
        std::uint8_t shownLevel;
        std::int32_t shownQuality;
        std::uint32_t bitErrors;
    };
    // 0xAF and 0xAE differ only in bit 0, and only the first counts as locked. A level of 255
    // becomes 0. Quality keeps five bits: 0xFF gives 31, 0x25 gives 5. Of the high error byte only
    // the low four bits count, so 0xF1, 0x02, 0x03 make 0x10203, and 0x00, 0x02, 0x59 make 601.
    const Case cases[] = {
        {0xAF, 200, 0xFF, 0xF1, 0x02, 0x03, true, 200, 31, 0x10203},
        {0xAE, 255, 0x25, 0x00, 0x02, 0x59, false, 0, 5, 601},
    };
    for (const Case& c : cases) {
        CTableBus bus;
        bus.registers = {{0x06, c.status}, {0x52, c.level}, {0x23, c.quality},
                         {0x24, c.high},   {0x25, c.mid},   {0x26, c.low}};
        CTunerState state;
        CTunerTDA8275 tuner(&bus, &state);
        ASSERT_EQ(tuner.ReadSignalStatus(), 1);
        const FrontEndStatus s = state.Get();
        EXPECT_EQ(s.locked, c.locked);
        EXPECT_EQ(s.level, c.shownLevel);
        EXPECT_EQ(s.quality, c.shownQuality);
        EXPECT_EQ(s.bitErrors, c.bitErrors);
        // The order is part of the check: lock and level first, then 0x27 before the quality and
        // error registers.
        EXPECT_EQ(bus.reads, (std::vector<std::uint8_t>{0x06, 0x52, 0x27, 0x23, 0x24, 0x25, 0x26}));
        EXPECT_EQ(bus.paused, 50);
    }
}

TEST(TunerBusTest, ClosedBusStoresTheTuningRequestAndIssuesNothing) {
    CTableBus bus;
    bus.open = false;
    CTunerState state;
    CTunerTDA8274 tuner(&bus, &state);
    // The request is stored before the bus is found closed, so frequency, channel and bandwidth
    // can be read back even though the call returns 0.
    EXPECT_EQ(tuner.Tune(546000, 30, 7), 0);
    EXPECT_EQ(tuner.ReadSignalStatus(), 0);
    // Even a decoder reset or a register read would raise this count.
    EXPECT_EQ(bus.requests, 0);
    const FrontEndStatus s = state.Get();
    EXPECT_EQ(s.frequencyKHz, 546000);
    EXPECT_EQ(s.channel, 30);
    EXPECT_EQ(s.bandwidthMHz, 7);
}

}  // namespace
