// The emulated module's hardware model through raw driver requests: the I2C path gate, the
// synthesiser decoding of both chips, descriptor memory, registers and fault injection.
#include <gtest/gtest.h>

#include <thread>

#include "device/DeviceIo.h"
#include "emu/EmulatedModule.h"
#include "tests/emu/EmuTestSupport.h"

namespace io = vorn_ioctl;
using namespace std::chrono_literals;
using emu_test::Config;
using emu_test::Mux;

namespace {

// Sends raw requests to one handle of a module.
struct Raw {
    // Passes the shared module in and opens a handle on it. The handle's initialiser reads the
    // member, not the moved-from parameter, which works because module is declared before handle.
    explicit Raw(std::shared_ptr<CEmulatedModule> m)
        : module(std::move(m)), handle(module->OpenDevice(CEmulatedModule::kDevicePath)) {}
    // Empty input goes out as a null pointer with length 0. A handle that could not be opened
    // makes the request fail instead of being dereferenced, and the returned count is stored even
    // on failure, where r starts at 0.
    bool Send(std::uint32_t code, std::vector<std::uint8_t> in, std::uint8_t* out = nullptr,
              std::uint32_t outLen = 0, std::uint32_t* returned = nullptr) {
        std::uint32_t r = 0;
        bool ok =
            handle && handle->Transact(code, in.empty() ? nullptr : in.data(),
                                       static_cast<std::uint32_t>(in.size()), out, outLen, &r);
        if (returned) *returned = r;
        return ok;
    }
    bool Reg(std::uint8_t reg, std::uint8_t value) {
        return Send(io::kWriteDemodRegister, {reg, value});
    }
    // The result of Send is dropped, so the start value 0xEE is what a refused read would leave
    // behind. A test that expects 0x00 therefore also shows that the module wrote the byte.
    std::uint8_t Read(std::uint8_t reg) {
        std::uint8_t v = 0xEE;
        Send(io::kReadDemodRegister, {reg}, &v, 1);
        return v;
    }
    // Builds the write request as address, sub-address, data length, data. The length always
    // matches the data here, so a test that needs a wrong length has to call Send itself.
    bool I2c(std::uint8_t address, std::uint8_t sub, std::vector<std::uint8_t> data) {
        std::vector<std::uint8_t> in = {address, sub, static_cast<std::uint8_t>(data.size())};
        in.insert(in.end(), data.begin(), data.end());
        return Send(io::kWriteI2c, in);
    }
    // Fills registers 0x31 to 0x35, after which the module reports a decoder bandwidth of 8 MHz.
    // Lock depends on this as well as on the tuned frequency.
    void Timing8() {
        const std::uint8_t t[5] = {0x60, 0x12, 0xA8, 0xE4, 0xBD};
        for (int i = 0; i < 5; ++i) Reg(static_cast<std::uint8_t>(0x31 + i), t[i]);
    }
    // Must stay declared ahead of handle: members are initialised in this order and destroyed in
    // reverse, so the handle goes before this reference to its module.
    std::shared_ptr<CEmulatedModule> module;
    std::unique_ptr<IDriverHandle> handle;
};

TEST(EmulatedModuleTest, TunerTransfersNeedTheOpenPath) {
    Raw raw(MakeEmulatedModule(Config(EmuTunerChip::TDA8275)));
    const std::vector<std::uint8_t> s1 = {0x1D, 0xF0, 0x00, 0x02, 0x03, 0x9B, 0x0B,
                                          0x04, 0x20, 0xFF, 0xC0, 0x00, 0x39};
    // Starts as a non-zero value, so the expected 0 has to come from the module. A probe nobody
    // answers is still a successful request; only this byte tells the two apart.
    std::uint8_t probe = 0xEE;
    std::uint8_t status[3] = {};
    EXPECT_FALSE(raw.I2c(0xC2, 0x00, s1));
    ASSERT_TRUE(raw.Send(io::kProbeI2c, {0xC2}, &probe, 1));
    EXPECT_EQ(probe, 0);
    raw.Reg(0x07, 0x01);  // any value but 0x02 keeps it closed
    EXPECT_FALSE(raw.I2c(0xC2, 0x00, s1));
    EXPECT_FALSE(raw.Send(io::kReadI2c, {0xC2, 3}, status, 3));
    // Neither refused write may leave a trace in the synthesiser, even though their bytes were
    // well formed.
    EXPECT_EQ(raw.module->TunedFrequencyKHz(), 0);

    raw.Reg(0x07, 0x02);
    EXPECT_TRUE(raw.module->PathOpen());
    ASSERT_TRUE(raw.Send(io::kProbeI2c, {0xC2}, &probe, 1));
    EXPECT_NE(probe, 0);
    ASSERT_TRUE(raw.Send(io::kProbeI2c, {0xC0}, &probe, 1));
    EXPECT_EQ(probe, 0);  // no chip at the other address
    EXPECT_TRUE(raw.I2c(0xC2, 0x00, s1));
    EXPECT_FALSE(raw.I2c(0xC0, 0x00, s1));
    // Still the frequency of the write to 0xC2: the refused write to 0xC0 carried the same bytes
    // and changed nothing.
    EXPECT_EQ(raw.module->TunedFrequencyKHz(), 474000);
    std::uint32_t returned = 0;
    ASSERT_TRUE(raw.Send(io::kReadI2c, {0xC2, 3}, status, 3, &returned));
    EXPECT_EQ(returned, 3u);
    EXPECT_EQ(status[0] & 0x40, 0x40);
    // Malformed writes: a length above 29, a length that disagrees with the bytes sent.
    EXPECT_FALSE(raw.I2c(0xC2, 0x00, std::vector<std::uint8_t>(30, 0)));
    // The length byte announces five data bytes but only two follow, a mismatch the I2c helper
    // cannot produce.
    EXPECT_FALSE(raw.Send(io::kWriteI2c, {0xC2, 0x00, 5, 1, 2}));
    EXPECT_FALSE(raw.Send(io::kReadI2c, {0xC2, 8}, status, 3));  // more than the buffer
}

// The tuned frequency is the word times its step, divided by a power of two, less 5000 kHz.
// TDA8275: 0x1CF0 = 7408, times 62.5 kHz is 463000, halved for divider code 1 is 231500, giving
// 226500 kHz. TDA8274: 0x2DA000 = 2990080, times 0.244140625 kHz is 730000, a quarter for code 2
// is 182500, giving 177500 kHz.
TEST(EmulatedModuleTest, DecodesTheSynthesiserWordsOfBothChips) {
    struct Case {
        EmuTunerChip chip;
        std::vector<std::uint8_t> words;  // bytes 0..4 at sub-address 0
        std::int32_t expectKHz;
        bool inBand;
    };
    const Case cases[] = {
        // TDA8274: N in bytes 0..2, the divider from K4 (bits 6-7 of byte 4).
        {EmuTunerChip::TDA8274, {0x1D, 0xF0, 0x00, 0x40, 0x33}, 474000, true},
        {EmuTunerChip::TDA8274, {0x35, 0xF0, 0x00, 0x41, 0x1C}, 858000, true},
        {EmuTunerChip::TDA8274, {0x2D, 0xA0, 0x00, 0x40, 0x91}, 177500, true},
        {EmuTunerChip::TDA8274, {0x36, 0xB0, 0x00, 0x40, 0x1C}, 870000, false},
        // TDA8275: Nd / 256 in bytes 0..1, the divider from B4h (bits 5-7 of byte 4).
        {EmuTunerChip::TDA8275, {0x1D, 0xF0, 0x00, 0x02, 0x03}, 474000, true},
        {EmuTunerChip::TDA8275, {0x1C, 0xF0, 0x00, 0x02, 0x22}, 226500, true},
        {EmuTunerChip::TDA8275, {0x32, 0x00, 0x00, 0x02, 0x98}, 45000, true},
        {EmuTunerChip::TDA8275, {0x39, 0x00, 0x00, 0x02, 0x1C}, 907000, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expectKHz);
        Raw raw(MakeEmulatedModule(Config(c.chip)));
        // The two chips answer at different addresses, so a wrong choice here would make the
        // writes below fail rather than decode differently.
        const std::uint8_t address = c.chip == EmuTunerChip::TDA8274 ? 0xC0 : 0xC2;
        raw.Reg(0x07, 0x02);
        ASSERT_TRUE(raw.I2c(address, 0x00, c.words));
        EXPECT_EQ(raw.module->TunedFrequencyKHz(), c.expectKHz);
        EXPECT_EQ(raw.module->PllInBand(), c.inBand);
        // Preset to all ones, so in the out-of-band cases bit 6 must really be cleared by the
        // module.
        std::uint8_t status[3] = {0xFF, 0xFF, 0xFF};
        ASSERT_TRUE(raw.Send(io::kReadI2c, {address, 3}, status, 3));
        EXPECT_EQ((status[0] & 0x40) != 0, c.inBand);
        // A single-byte write elsewhere leaves the frequency alone.
        ASSERT_TRUE(raw.I2c(address, 0x50, {0x9B}));
        EXPECT_EQ(raw.module->TunedFrequencyKHz(), c.expectKHz);
        EXPECT_EQ(raw.module->TunerRegister(0x50), 0x9B);
    }
}

// Tunes 80 kHz and then 81 kHz above the multiplex to pin the upper edge of the lock window, and
// follows the registers that depend on lock on both sides of it.
TEST(EmulatedModuleTest, LockWindowAndSignalRegisters) {
    EmuMux m = Mux(474000);
    m.signalLevel = 180;
    m.quality = 21;
    m.bitErrors = 0x54321;
    Raw raw(MakeEmulatedModule(Config(EmuTunerChip::TDA8274, {m})));
    raw.Reg(0x07, 0x02);
    // 474080 kHz: N = 479080 / 0.244140625 = 1962311.68 -> 1962311 (0x1DF147).
    raw.I2c(0xC0, 0x00, {0x1D, 0xF1, 0x47, 0x40, 0x33});
    // The word stands for 474079.83 kHz, so the expected value holds only if the module rounds to
    // the nearest kHz; cutting off the fraction would give 474079.
    EXPECT_EQ(raw.module->TunedFrequencyKHz(), 474080);
    EXPECT_EQ(raw.Read(0x06), 0x00) << "no lock before the decoder's bandwidth is set";
    EXPECT_GT(raw.Read(0x10), 0x60);
    raw.Timing8();
    EXPECT_EQ(raw.module->DecoderBandwidthMHz(), 8);
    EXPECT_EQ(raw.Read(0x06), 0xAF);
    EXPECT_LE(raw.Read(0x10), 0x60);
    EXPECT_EQ(raw.Read(0x52), 180);
    EXPECT_EQ(raw.Read(0x23), 21);
    // The error count is spread over three registers, highest bits first: 0x54321 reads back as
    // 0x05, 0x43, 0x21.
    EXPECT_EQ(raw.Read(0x24), 0x05);
    EXPECT_EQ(raw.Read(0x25), 0x43);
    EXPECT_EQ(raw.Read(0x26), 0x21);
    std::uint8_t flag[2] = {};
    ASSERT_TRUE(raw.Send(io::kReadStatusFlag, {}, flag, 2));
    // Bit 0 of the first byte follows the lock: set here, clear once the tuner has left the
    // window.
    EXPECT_EQ(flag[0] & 1, 1);

    // 474081 kHz lies outside the window: N = 1962315 (0x1DF14B).
    raw.I2c(0xC0, 0x00, {0x1D, 0xF1, 0x4B, 0x40, 0x33});
    EXPECT_EQ(raw.module->TunedFrequencyKHz(), 474081);
    EXPECT_EQ(raw.Read(0x06), 0x00);
    EXPECT_EQ(raw.Read(0x52), 0);
    EXPECT_EQ(raw.Read(0x23), 0);
    ASSERT_TRUE(raw.Send(io::kReadStatusFlag, {}, flag, 2));
    EXPECT_EQ(flag[0] & 1, 0);

    // Other registers read back what was written; a reset clears them (and the lock).
    raw.Reg(0x27, 0x80);
    EXPECT_EQ(raw.Read(0x27), 0x80);
    // Back on the exact frequency, the lock returns without another Timing8, since retuning left
    // the decoder's bandwidth in place.
    raw.I2c(0xC0, 0x00, {0x1D, 0xF0, 0x00, 0x40, 0x33});
    EXPECT_TRUE(raw.module->Locked());
    ASSERT_TRUE(raw.Send(io::kResetDemodulator, {}));
    EXPECT_EQ(raw.Read(0x27), 0x00);
    EXPECT_FALSE(raw.module->Locked());
    // The reset also closes the tuner path, so 0x02 has to be written to register 0x07 again
    // before the next tuner transfer.
    EXPECT_FALSE(raw.module->PathOpen());
}

TEST(EmulatedModuleTest, DescriptorMemory) {
    EmuConfig config = Config(EmuTunerChip::TDA8275);
    config.descriptor = "ABC";
    Raw raw(MakeEmulatedModule(config));
    std::uint8_t reply[64];
    std::string text;
    for (int i = 0; i < 5; ++i) {
        std::uint32_t returned = 0;
        // The third byte is the memory offset and the descriptor starts at 0x41. Each request must
        // take a full 64-byte reply, of which only the first byte is used here, so five requests
        // read "ABC" and two zeros.
        ASSERT_TRUE(raw.Send(io::kReadI2cIndexed, {0xA0, 0x7F, static_cast<std::uint8_t>(0x41 + i)},
                             reply, 64, &returned));
        EXPECT_EQ(returned, 64u);
        text.push_back(static_cast<char>(reply[0]));
    }
    // The explicit length 5 keeps the two zeros in the comparison; a plain literal would end after
    // "ABC".
    EXPECT_EQ(text, std::string("ABC\0\0", 5));
    EXPECT_FALSE(raw.Send(io::kReadI2cIndexed, {0xA0, 0x7F, 0x41}, reply, 10));  // short buffer
    EXPECT_FALSE(raw.Send(io::kReadI2cIndexed, {0xA2, 0x7F, 0x41}, reply, 64));
    std::uint8_t probe = 0;
    ASSERT_TRUE(raw.Send(io::kProbeI2c, {0xA0}, &probe, 1));
    EXPECT_NE(probe, 0);  // the memory answers with the tuner path closed
}

TEST(EmulatedModuleTest, FaultInjection) {
    auto module = MakeEmulatedModule(Config(EmuTunerChip::TDA8275));
    Raw raw(module);
    // Starting with the second request of this code, two in a row fail: the first passes, the
    // second and third fail, the fourth passes again.
    module->FailRequest(io::kInitDevice, 2, 2);
    EXPECT_TRUE(raw.Send(io::kInitDevice, {}));
    EXPECT_TRUE(raw.Send(io::kStopStream, {}));  // other codes do not count
    EXPECT_FALSE(raw.Send(io::kInitDevice, {}));
    EXPECT_FALSE(raw.Send(io::kInitDevice, {}));
    EXPECT_TRUE(raw.Send(io::kInitDevice, {}));
    EXPECT_FALSE(raw.Send(0x222010, {}));  // a code the system never issues

    const auto log = module->Requests();
    // Four initialisations, one stop and the unknown code: refused requests are recorded too, with
    // ok false.
    ASSERT_EQ(log.size(), 6u);
    EXPECT_EQ(log[1].code, io::kStopStream);
    EXPECT_FALSE(log[2].ok);
    module->ClearRequests();
    EXPECT_TRUE(module->Requests().empty());

    // Only the next open fails; the one after it succeeds again.
    module->FailOpen(1);
    EXPECT_EQ(module->OpenDevice(CEmulatedModule::kDevicePath), nullptr);
    EXPECT_NE(module->OpenDevice(CEmulatedModule::kDevicePath), nullptr);
    EXPECT_EQ(module->OpenDevice("emulated:other"), nullptr);

    // Unplugged after a time: present until then (an hour is never reached here), gone after.
    module->UnplugAfter(std::chrono::hours(1));
    EXPECT_TRUE(raw.Send(io::kInitDevice, {}));
    EXPECT_TRUE(module->IsPresent());
    // Replaces the hour set above. The ten seconds in the wait are just an upper limit, as polling
    // ends once the module is gone.
    module->UnplugAfter(std::chrono::milliseconds(30));
    EXPECT_TRUE(emu_test::WaitUntil([&] { return !module->IsPresent(); }, 10s));
    EXPECT_FALSE(raw.Send(io::kInitDevice, {}));
    EXPECT_TRUE(module->EnumerateDevices().empty());
    EXPECT_FALSE(module->IsPresent());
    module->Replug();
    EXPECT_FALSE(raw.Send(io::kInitDevice, {})) << "a handle from before the unplug stays dead";
    Raw fresh(module);
    EXPECT_TRUE(fresh.Send(io::kInitDevice, {}));

    // Logging goes off before the list is cleared, so an empty list afterwards means the last
    // request was not recorded.
    module->SetRequestLogging(false);
    module->ClearRequests();
    fresh.Send(io::kInitDevice, {});
    EXPECT_TRUE(module->Requests().empty());
}

// Unplugged, the module loses power: plugged in again it holds no tuning, no decoder set-up,
// no PID filter and no stream until the viewer sets them again.
TEST(EmulatedModuleTest, AModulePluggedInAgainHasLostItsState) {
    auto module = MakeEmulatedModule(Config(EmuTunerChip::TDA8275, {Mux(474000)}));
    CDeviceIo device(module);
    // Replaces the device's waits with nothing, so tuning takes no real time in the test.
    device.SetSleepFunction([](int) {});
    ASSERT_EQ(device.Tune(474000, 21, 8), 1);
    std::uint16_t pids[8] = {0, 0x100, 0x200, 0, 0, 0, 0, 0};
    ASSERT_EQ(device.SetPidFilter(pids), 1);
    ASSERT_EQ(device.StartStream(), 1);
    module->Unplug();
    module->Replug();
    EXPECT_EQ(module->TunedFrequencyKHz(), 0);
    EXPECT_FALSE(module->PllInBand());
    EXPECT_FALSE(module->Locked());
    EXPECT_EQ(module->DecoderBandwidthMHz(), 0);
    // Compared with a value-initialised array, that is, eight zero entries.
    EXPECT_EQ(module->PidTable(), (std::array<std::uint16_t, 8>{}));
    EXPECT_FALSE(module->Streaming());
    EXPECT_EQ(module->BacklogPackets(), 0u);
}

TEST(EmulatedModuleTest, DeviceOnUnpluggedModuleAfterATime) {
    auto module = MakeEmulatedModule(Config(EmuTunerChip::TDA8275, {Mux(474000)}));
    CDeviceIo device(module);
    device.SetSleepFunction([](int) {});
    ASSERT_EQ(device.Open(), 1);
    module->UnplugAfter(std::chrono::milliseconds(20));
    EXPECT_TRUE(emu_test::WaitUntil([&] { return !module->IsPresent(); }, 10s));
    // The first request after the unplugging fails and also leaves the device closed. Tuning
    // afterwards cannot succeed either while the module is absent.
    EXPECT_EQ(device.StartStream(), 0);
    EXPECT_FALSE(device.IsOpen());
    EXPECT_EQ(device.Tune(474000, 21, 8), 0);
}

}  // namespace
