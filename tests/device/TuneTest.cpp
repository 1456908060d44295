// The tuning procedure of both chips against the emulated module: what the chip is programmed
// with, what the module decodes from it, where it locks, the log lines, and the pauses taken.
#include <gtest/gtest.h>

#include <memory>
#include <atomic>
#include <chrono>
#include <numeric>
#include <thread>

#include "device/DeviceIo.h"
#include "device/Tuner.h"
#include "emu/EmulatedModule.h"
#include "tests/emu/EmuTestSupport.h"

namespace io = vorn_ioctl;
using emu_test::CLogCapture;
using emu_test::Config;
using emu_test::CountOf;
using emu_test::Mux;

namespace {

struct Rig {
    Rig(EmuTunerChip chip, std::vector<EmuMux> muxes)
        : module(MakeEmulatedModule(Config(chip, std::move(muxes)))),
          device(std::make_unique<CDeviceIo>(module)) {
        device->SetSleepFunction([this](int ms) { pauses.push_back(ms); });
        device->Open();
        module->ClearRequests();
        pauses.clear();
        mark = CLogCapture::Instance().Mark();
    }
    std::string Log() const { return CLogCapture::Instance().Since(mark); }
    int PauseSum() const { return std::accumulate(pauses.begin(), pauses.end(), 0); }
    // Data bytes of the tuner writes (address, sub-address) since the rig was made.
    std::vector<std::vector<std::uint8_t>> TunerWrites(std::uint8_t subAddress) const {
        std::vector<std::vector<std::uint8_t>> out;
        for (const EmuRequest& r : module->Requests())
            if (r.code == io::kWriteI2c && r.input.size() >= 3 && r.input[1] == subAddress)
                out.emplace_back(r.input.begin() + 3, r.input.end());
        return out;
    }

    std::shared_ptr<CEmulatedModule> module;
    std::unique_ptr<CDeviceIo> device;
    std::vector<int> pauses;
    std::uintmax_t mark = 0;
};

struct TuneCase {
    EmuTunerChip chip;
    std::int32_t frequency;
    bool inTable;
    std::uint8_t finalByte;  // TDA8274: sub-address 0x50 after the synthesiser words
};

TEST(TuneTest, WorkedExamplesLockWhereAMultiplexIs) {
    const TuneCase cases[] = {
        {EmuTunerChip::TDA8274, 474000, true, 0x9B}, {EmuTunerChip::TDA8274, 858000, true, 0x8B},
        {EmuTunerChip::TDA8274, 177500, true, 0x9B}, {EmuTunerChip::TDA8274, 45000, false, 0},
        {EmuTunerChip::TDA8274, 870000, false, 0},   {EmuTunerChip::TDA8275, 474000, true, 0},
        {EmuTunerChip::TDA8275, 858000, true, 0},    {EmuTunerChip::TDA8275, 226500, true, 0},
        {EmuTunerChip::TDA8275, 45000, true, 0},     {EmuTunerChip::TDA8275, 907000, false, 0},
    };
    for (const TuneCase& c : cases) {
        const bool is8274 = c.chip == EmuTunerChip::TDA8274;
        SCOPED_TRACE(std::string(is8274 ? "TDA8274 " : "TDA8275 ") + std::to_string(c.frequency));
        Rig rig(c.chip, {Mux(c.frequency, 8)});
        const int locked = rig.device->Tune(c.frequency, 21, 8);
        const std::string log = rig.Log();
        const auto words = rig.TunerWrites(0x00);
        if (!c.inTable) {
            EXPECT_EQ(locked, 0);
            EXPECT_TRUE(words.empty()) << "no synthesiser transfer outside the band table";
            EXPECT_FALSE(rig.module->Locked());
            EXPECT_EQ(CountOf(log, "*** No Signal! ***\n"), 1u);
            EXPECT_EQ(rig.module->CountRequests(io::kResetDemodulator), 1u);  // no second attempt
            continue;
        }
        EXPECT_EQ(locked, 1);
        EXPECT_TRUE(rig.module->Locked());
        EXPECT_EQ(rig.module->TunedFrequencyKHz(), c.frequency);
        EXPECT_EQ(rig.device->m_locked, 1);
        EXPECT_EQ(rig.device->m_signalLevel, 200);
        EXPECT_EQ(rig.device->m_quality, 25);
        EXPECT_NE(log.find("TUNER LOCKED!\n"), std::string::npos);
        EXPECT_NE(log.find("Frequency locked\n"), std::string::npos);
        EXPECT_NE(log.find("Signal Strength: 78%\n"), std::string::npos);
        EXPECT_EQ(log.find("*** BAD TUNER STATUS! ***"), std::string::npos);
        ASSERT_EQ(words.size(), 2u);
        if (is8274) {
            ASSERT_EQ(words[0].size(), 9u);
            EXPECT_EQ(words[0][5], 0x8B);
            EXPECT_EQ(words[1][5], 0xAF);
            const auto last = rig.TunerWrites(0x50);
            ASSERT_EQ(last.size(), 1u);
            EXPECT_EQ(last[0], std::vector<std::uint8_t>{c.finalByte});
            EXPECT_NE(log.find("\nFrequency = " + std::to_string(c.frequency) + " KHz\n"),
                      std::string::npos);
        } else {
            ASSERT_EQ(words[0].size(), 13u);
            EXPECT_EQ(words[1][5], 0xAF);
            EXPECT_EQ(words[1][12], 0x19);
            EXPECT_NE(log.find("\n--- FREQ = " + std::to_string(c.frequency) + " kHz ---"),
                      std::string::npos);
        }
    }
}

TEST(TuneTest, Tda8275LogShowsTheProgrammedBlocks) {
    Rig rig(EmuTunerChip::TDA8275, {Mux(474000)});
    ASSERT_EQ(rig.device->Tune(474000, 21, 8), 1);
    const std::string log = rig.Log();
    EXPECT_NE(log.find("\nWriteTDA8275Freq\n--- FREQ = 474000 kHz ---\n--- Nd = 1961984 ---"
                       "\n--- Nd = 1df000 ---\n--- NdLsb = f0 ---\n--- NdMsb = 1d ---"),
              std::string::npos);
    EXPECT_NE(log.find("0x1D 0xF0 0x00 0x02 0x03 0x9B 0x0B 0x04 0x20 0xFF 0xC0 0x00 0x39 "),
              std::string::npos);
    EXPECT_NE(log.find("0x1D 0xF0 0x00 0x02 0x03 0xAF 0x3B 0x04 0x20 0xFF 0xC0 0x01 0x19 "),
              std::string::npos);
    EXPECT_NE(log.find("\n--- 8275Status1 = 40 00 00 ---\n"), std::string::npos);
}

TEST(TuneTest, OffsetTunesLockOnlyOnAMultiplexAtThatOffset) {
    for (EmuTunerChip chip : {EmuTunerChip::TDA8274, EmuTunerChip::TDA8275}) {
        for (int offset : {-167, -125, 125, 167}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(chip)) + " offset " + std::to_string(offset));
            const std::int32_t shifted = 474000 + offset;
            {
                Rig rig(chip, {Mux(shifted)});
                EXPECT_EQ(rig.device->Tune(shifted, 21, 8), 1);
                EXPECT_EQ(rig.module->LockedMux(), 0);
            }
            {
                Rig rig(chip, {Mux(474000)});
                EXPECT_EQ(rig.device->Tune(shifted, 21, 8), 0);
                EXPECT_FALSE(rig.module->Locked());
            }
            {
                Rig rig(chip, {Mux(shifted)});
                EXPECT_EQ(rig.device->Tune(474000, 21, 8), 0);
            }
        }
    }
}

TEST(TuneTest, BandwidthMustMatch) {
    Rig rig(EmuTunerChip::TDA8275, {Mux(474000, 7), Mux(482000, 6)});
    EXPECT_EQ(rig.device->Tune(474000, 21, 8), 0);
    EXPECT_EQ(rig.device->Tune(474000, 21, 7), 1);
    EXPECT_EQ(rig.device->Tune(482000, 22, 6), 1);
    EXPECT_EQ(rig.module->LockedMux(), 1);
    EXPECT_EQ(rig.device->Tune(482000, 22, 5), 0);
}

TEST(TuneTest, SuccessfulTunePausesAddUpToTheFixedFloor) {
    // 10 + 5 (decoder set-up) + chip + 150 + 100 + 50 (signal read) + 50 + 100 + 150 ms.
    Rig tda8274(EmuTunerChip::TDA8274, {Mux(474000)});
    ASSERT_EQ(tda8274.device->Tune(474000, 21, 8), 1);
    EXPECT_EQ(tda8274.PauseSum(), 615 + 350);
    Rig tda8275(EmuTunerChip::TDA8275, {Mux(474000)});
    ASSERT_EQ(tda8275.device->Tune(474000, 21, 8), 1);
    EXPECT_EQ(tda8275.PauseSum(), 615 + 550);
}

TEST(TuneTest, NoSignalEndsAfterOneAttempt) {
    Rig rig(EmuTunerChip::TDA8274, {});
    EXPECT_EQ(rig.device->Tune(474000, 21, 8), 0);
    const std::string log = rig.Log();
    EXPECT_EQ(CountOf(log, "Signal Strength: 0%\n"), 4u);
    EXPECT_EQ(CountOf(log, "Signal Quality: 0%\n"), 1u);
    EXPECT_EQ(CountOf(log, "*** No Signal! ***\n"), 1u);
    EXPECT_EQ(rig.module->CountRequests(io::kResetDemodulator), 1u);
    EXPECT_EQ(rig.device->m_locked, 0);
}

TEST(TuneTest, LevelReading255IsStoredAsZeroAndQualityCarriesOn) {
    EmuMux m = Mux(474000);
    m.signalLevel = 255;
    m.quality = 28;
    Rig rig(EmuTunerChip::TDA8275, {m});
    EXPECT_EQ(rig.device->Tune(474000, 21, 8), 1);
    const std::string log = rig.Log();
    EXPECT_EQ(CountOf(log, "Signal Strength: 0%\n"), 4u);
    EXPECT_EQ(CountOf(log, "Signal Quality: 10%\n"), 1u);
    EXPECT_EQ(rig.device->m_signalLevel, 0);
}

TEST(TuneTest, SignalStatusReadsTheDecoderFigures) {
    EmuMux m = Mux(474000);
    m.signalLevel = 123;
    m.quality = 0x3F;  // only the low five bits count
    m.bitErrors = 0xABCDE;
    Rig rig(EmuTunerChip::TDA8274, {m});
    ASSERT_EQ(rig.device->Tune(474000, 21, 8), 1);
    rig.module->SetMuxSignal(0, 90, 12, 601);
    ASSERT_EQ(rig.device->UpdateSignalStatus(), 1);
    EXPECT_EQ(rig.device->m_signalLevel, 90);
    EXPECT_EQ(rig.device->m_quality, 12);
    EXPECT_EQ(rig.device->m_bitErrors, 601u);
    EXPECT_EQ(rig.device->m_locked, 1);
    rig.module->SetMuxSignal(0, 90, 0x3F, 0xABCDE);
    rig.device->UpdateSignalStatus();
    EXPECT_EQ(rig.device->m_quality, 31);
    EXPECT_EQ(rig.device->m_bitErrors, 0xABCDEu);
    int flag = 0;
    EXPECT_EQ(rig.device->ReadStatusFlag(&flag), 1);
    EXPECT_EQ(flag, 1);
}

using Write = std::pair<std::uint8_t, std::uint8_t>;
constexpr Write W(int reg, int value) {
    return {static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(value)};
}

TEST(TuneTest, DecoderSetsPerBandwidth) {
    struct Set {
        int bandwidth;
        std::vector<std::uint8_t> timing;  // 0x31..0x35; empty: none written
        int writesOf0C;
    };
    const Set sets[] = {{8, {0x60, 0x12, 0xA8, 0xE4, 0xBD}, 2},
                        {7, {0x6E, 0x02, 0x53, 0xC8, 0x25}, 1},
                        {6, {0x80, 0x15, 0xFE, 0xAB, 0x8E}, 1},
                        {5, {}, 1}};
    for (const Set& s : sets) {
        SCOPED_TRACE(s.bandwidth);
        Rig rig(EmuTunerChip::TDA8275, {});
        rig.device->ResetDemodulator();  // clears the 8 MHz set written by Open
        rig.module->ClearRequests();
        rig.device->Tuner()->InitDemodulator(s.bandwidth);
        std::vector<std::pair<std::uint8_t, std::uint8_t>> writes;
        for (const EmuRequest& r : rig.module->Requests())
            if (r.code == io::kWriteDemodRegister) writes.emplace_back(r.input[0], r.input[1]);
        ASSERT_GE(writes.size(), 27u);
        EXPECT_EQ(writes[0], W(0x07, 0x00));
        EXPECT_EQ(writes[23], W(0x37, 0x74));
        EXPECT_EQ(writes[24], W(0x37, 0x35));
        EXPECT_EQ(writes[25], W(0x01, 0x02));
        std::size_t i = 26;
        for (std::size_t k = 0; k < s.timing.size(); ++k, ++i)
            EXPECT_EQ(writes[i], W(static_cast<int>(0x31 + k), s.timing[k]));
        if (s.bandwidth == 8) {
            EXPECT_EQ(writes[i], W(0x0C, 0xFF));
            ++i;
        }
        ASSERT_EQ(writes.size(), i + 3);
        EXPECT_EQ(writes[i], W(0x0C, 0xFF));
        EXPECT_EQ(writes[i + 1], W(0x43, 0x04));
        EXPECT_EQ(writes[i + 2], W(0x01, 0xC7));
        EXPECT_EQ(rig.module->DecoderBandwidthMHz(), s.timing.empty() ? 0 : s.bandwidth);
        EXPECT_EQ(rig.pauses, std::vector<int>{5});
    }
}

TEST(TuneTest, EveryTunerTransferIsBracketedByThePath) {
    for (EmuTunerChip chip : {EmuTunerChip::TDA8274, EmuTunerChip::TDA8275}) {
        Rig rig(chip, {Mux(474000)});
        ASSERT_EQ(rig.device->Tune(474000, 21, 8), 1);
        bool open = false;
        int transfers = 0;
        for (const EmuRequest& r : rig.module->Requests()) {
            if (r.code == io::kWriteDemodRegister && r.input[0] == 0x07) open = r.input[1] == 0x02;
            if (r.code == io::kWriteI2c || r.code == io::kReadI2c) {
                EXPECT_TRUE(open);
                EXPECT_TRUE(r.ok);
                ++transfers;
            }
        }
        EXPECT_FALSE(open) << "the path ends closed";
        EXPECT_GT(transfers, 2);
    }
}

TEST(TuneTest, Tda8274InitAndNackLines) {
    auto module = MakeEmulatedModule(Config(EmuTunerChip::TDA8274, {Mux(474000)}));
    CDeviceIo device(module);
    device.SetSleepFunction([](int) {});
    const auto mark = CLogCapture::Instance().Mark();
    // The chip's first two writes during Open are not acknowledged.
    module->FailRequest(io::kWriteI2c, 1, 2);
    ASSERT_EQ(device.Open(), 1);
    std::string log = CLogCapture::Instance().Since(mark);
    EXPECT_NE(log.find("TDA8274 no ACK1\n"), std::string::npos);
    EXPECT_NE(log.find("TDA8274 no ACK2\n"), std::string::npos);
    EXPECT_EQ(log.find("TDA8274 no ACK3"), std::string::npos);
    EXPECT_EQ(device.Tuner()->EnterSleep(), 1);
    EXPECT_NE(CLogCapture::Instance().Since(mark).find("Sleep TDA8274\n"), std::string::npos);
}

TEST(TuneTest, Tda8274SynthesiserRetriesAfterNack) {
    Rig rig(EmuTunerChip::TDA8274, {Mux(474000)});
    // The first synthesiser block is not acknowledged. The device's request rule re-opens
    // (which closes the path, so its own retry fails too); the chip code then re-opens the
    // path and writes the block again.
    rig.module->FailRequest(io::kWriteI2c, 2, 1);
    std::shared_ptr<CTuner> tuner = rig.device->Tuner();
    EXPECT_EQ(tuner->SetFrequency(474000, 8), 1);
    const std::string log = rig.Log();
    EXPECT_NE(log.find("NO ACK write pll\n"), std::string::npos);
    EXPECT_EQ(log.find("NO ACK2 write pll"), std::string::npos);
    EXPECT_EQ(rig.module->TunedFrequencyKHz(), 474000);
}

}  // namespace

namespace {

TEST(TuneTest, SignalReadingWaitsForARunningTune) {
    auto module = MakeEmulatedModule(Config(EmuTunerChip::TDA8275, {Mux(474000)}));
    CDeviceIo device(module);
    std::atomic<bool> tuneStarted{false};
    std::atomic<bool> updateDone{false};
    std::atomic<int> overlaps{0};
    std::atomic<std::thread::id> tuneThread{};
    device.SetSleepFunction([&](int) {
        if (std::this_thread::get_id() != tuneThread) return;
        tuneStarted = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (updateDone) ++overlaps;
    });
    ASSERT_EQ(device.Open(), 1);
    std::thread tuner([&] {
        tuneThread = std::this_thread::get_id();
        device.Tune(474000, 21, 8);
    });
    while (!tuneStarted) std::this_thread::yield();
    EXPECT_EQ(device.UpdateSignalStatus(), 1);
    updateDone = true;
    tuner.join();
    EXPECT_EQ(overlaps, 0) << "the signal reading ran while the tuning procedure was running";
    EXPECT_EQ(device.m_locked, 1);
}

}  // namespace
