// The tuning procedure of both chips against the emulated module: what the chip is programmed
// with, what the module decodes from it, where it locks, the log lines, and the pauses taken.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <numeric>
#include <optional>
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

// The emulated module with some answers replaced: decoder registers that read a fixed value
// and the tuner's PLL status byte. Every request still reaches the module (and its log).
class CScriptedPort : public IDriverPort {
public:
    explicit CScriptedPort(std::shared_ptr<CEmulatedModule> module) : m_module(std::move(module)) {}
    std::vector<std::string> EnumerateDevices() override { return m_module->EnumerateDevices(); }
    // The wrapper keeps a bare pointer to this port, so the port has to outlive the handles it
    // gives out; Rig holds it in a shared_ptr. A null from the module is passed on as null,
    // because wrapping it would make a failed open look like a success.
    std::unique_ptr<IDriverHandle> OpenDevice(const std::string& path) override {
        std::unique_ptr<IDriverHandle> inner = m_module->OpenDevice(path);
        if (!inner) return nullptr;
        return std::make_unique<CHandle>(this, std::move(inner));
    }
    std::string DriverVersion() override { return m_module->DriverVersion(); }

    // Looked up on each read rather than copied at open, so a test can fill it once the device is
    // open and change only what is read from then on.
    std::map<std::uint8_t, std::uint8_t> registers;  // decoder register -> value read
    // While this is empty, the module's own status byte comes through.
    std::optional<std::uint8_t> pllStatus;           // first byte of the tuner's status read
    // Tuner writes (sub-address, then the data) the chip does not acknowledge.
    std::vector<std::vector<std::uint8_t>> nack;

private:
    class CHandle : public IDriverHandle {
    public:
        CHandle(CScriptedPort* port, std::unique_ptr<IDriverHandle> inner)
            : m_port(port), m_inner(std::move(inner)) {}
        bool Transact(std::uint32_t code, const void* in, std::uint32_t inLen, void* out,
                      std::uint32_t outLen, std::uint32_t* returned) override {
            // An I2C write carries its sub-address in byte 1 and its data from byte 3 on; the
            // length check keeps both accesses inside the buffer.
            if (code == io::kWriteI2c && inLen >= 3) {
                const auto* input = static_cast<const std::uint8_t*>(in);
                std::vector<std::uint8_t> key = {input[1]};
                key.insert(key.end(), input + 3, input + inLen);
                // The match covers the sub-address and all data bytes, so {0x30, 0x54} refuses
                // that one write and lets other values to 0x30 pass. A refused write returns
                // before the module is called: the module's state stays as it was and the write
                // does not show in its requests. Repeats of the same bytes are refused as well,
                // for as long as the entry is in the list.
                for (const auto& refused : m_port->nack)
                    if (refused == key) return false;
            }
            // The module answers first and the answer is patched afterwards, so its state and its
            // request log move on normally, and a failed read stays failed with nothing
            // overwritten.
            const bool ok = m_inner->Transact(code, in, inLen, out, outLen, returned);
            auto* bytes = static_cast<std::uint8_t*>(out);
            if (ok && code == io::kReadDemodRegister && inLen == 1 && outLen >= 1) {
                auto it = m_port->registers.find(*static_cast<const std::uint8_t*>(in));
                if (it != m_port->registers.end()) bytes[0] = it->second;
            }
            // The override is not tied to a sub-address: while pllStatus is set, the first byte of
            // a successful I2C read is replaced and the other bytes stay as the module gave them.
            if (ok && code == io::kReadI2c && outLen >= 1 && m_port->pllStatus)
                bytes[0] = *m_port->pllStatus;
            return ok;
        }

    private:
        CScriptedPort* m_port;
        std::unique_ptr<IDriverHandle> m_inner;
    };
    std::shared_ptr<CEmulatedModule> m_module;
};

// An opened device on the scripted module, observed in three places: requests in the module,
// pauses in a vector, and lines in the shared log from mark on. The pause function captures this,
// so a Rig must stay where it was built. The constructor also relies on the declaration order of
// module, script and device, since each one is made from the one before.
struct Rig {
    Rig(EmuTunerChip chip, std::vector<EmuMux> muxes)
        : module(MakeEmulatedModule(Config(chip, std::move(muxes)))),
          script(std::make_shared<CScriptedPort>(module)),
          device(std::make_unique<CDeviceIo>(script)) {
        // Installed before Open so that the pauses of opening are noted instead of waited out as
        // well.
        device->SetSleepFunction([this](int ms) { pauses.push_back(ms); });
        device->Open();
        // Open has already set up chip and decoder. Dropping its requests, pauses and log lines
        // lets a test compare complete lists for the one operation it runs.
        module->ClearRequests();
        pauses.clear();
        mark = CLogCapture::Instance().Mark();
    }
    std::string Log() const { return CLogCapture::Instance().Since(mark); }
    int PauseSum() const { return std::accumulate(pauses.begin(), pauses.end(), 0); }
    // Data bytes of the tuner writes (address, sub-address) since the rig was made.
    std::vector<std::vector<std::uint8_t>> TunerWrites(std::uint8_t subAddress) const {
        std::vector<std::vector<std::uint8_t>> out;
        // The list starts at the latest ClearRequests, so a test that clears again counts from
        // there. r.ok is not looked at: a write recorded as failed is returned too.
        for (const EmuRequest& r : module->Requests())
            if (r.code == io::kWriteI2c && r.input.size() >= 3 && r.input[1] == subAddress)
                out.emplace_back(r.input.begin() + 3, r.input.end());
        return out;
    }

    // Decoder register writes (register, value) since the rig was made.
    std::size_t CountWrites(std::uint8_t reg, std::uint8_t value) const {
        std::size_t n = 0;
        for (const EmuRequest& r : module->Requests())
            if (r.code == io::kWriteDemodRegister && r.input.size() == 2 && r.input[0] == reg &&
                r.input[1] == value)
                ++n;
        return n;
    }

    std::shared_ptr<CEmulatedModule> module;
    std::shared_ptr<CScriptedPort> script;
    std::unique_ptr<CDeviceIo> device;
    std::vector<int> pauses;
    std::uintmax_t mark = 0;
};

struct TuneCase {
    EmuTunerChip chip;
    std::int32_t frequency;
    // When false, finalByte and lead are not used, because nothing is programmed.
    bool inTable;
    std::uint8_t finalByte;  // TDA8274: sub-address 0x50 after the synthesiser words
    // Leading bytes of the synthesiser block: TDA8274 B0..B4, TDA8275 S1 bytes 0..5.
    std::vector<std::uint8_t> lead;
};

TEST(TuneTest, WorkedExamplesLockWhereAMultiplexIs) {
    const EmuTunerChip k74 = EmuTunerChip::TDA8274, k75 = EmuTunerChip::TDA8275;
    // Both chips look up the frequency plus 5 MHz. 45000 kHz becomes 50 MHz, below the TDA8274's
    // first bound of 51 but inside the TDA8275's first row; 870000 becomes 875 MHz, above the
    // TDA8274's last bound of 874, and 907000 becomes 912 MHz, above the TDA8275's 911.
    const TuneCase cases[] = {
        {k74, 474000, true, 0x9B, {0x1D, 0xF0, 0x00, 0x40, 0x33}},
        {k74, 858000, true, 0x8B, {0x35, 0xF0, 0x00, 0x41, 0x1C}},
        {k74, 177500, true, 0x9B, {0x2D, 0xA0, 0x00, 0x40, 0x91}},
        {k74, 45000, false, 0, {}},
        {k74, 870000, false, 0, {}},
        {k75, 474000, true, 0, {0x1D, 0xF0, 0x00, 0x02, 0x03, 0x9B}},
        {k75, 858000, true, 0, {0x35, 0xF0, 0x00, 0x03, 0x1C, 0x8B}},
        {k75, 226500, true, 0, {0x1C, 0xF0, 0x00, 0x02, 0x22, 0xBB}},
        {k75, 45000, true, 0, {0x32, 0x00, 0x00, 0x02, 0x98, 0xBB}},
        {k75, 907000, false, 0, {}},
    };
    for (const TuneCase& c : cases) {
        const bool is8274 = c.chip == EmuTunerChip::TDA8274;
        SCOPED_TRACE(std::string(is8274 ? "TDA8274 " : "TDA8275 ") + std::to_string(c.frequency));
        // The multiplex sits exactly at the requested frequency even when that is outside the
        // table, so a failed tune comes from the table and not from an empty channel.
        Rig rig(c.chip, {Mux(c.frequency, 8)});
        const int locked = rig.device->Tune(c.frequency, 21, 8);
        const std::string log = rig.Log();
        const auto words = rig.TunerWrites(0x00);
        if (!c.inTable) {
            EXPECT_EQ(locked, 0);
            EXPECT_TRUE(words.empty()) << "no synthesiser transfer outside the band table";
            EXPECT_EQ(rig.module->CountRequests(io::kWriteI2c), 0u) << "no tuner write at all";
            EXPECT_FALSE(rig.module->Locked());
            EXPECT_EQ(CountOf(log, "*** No Signal! ***\n"), 1u);
            EXPECT_EQ(rig.module->CountRequests(io::kResetDemodulator), 1u);  // no second attempt
            continue;
        }
        EXPECT_EQ(locked, 1);
        EXPECT_TRUE(rig.module->Locked());
        EXPECT_EQ(rig.module->TunedFrequencyKHz(), c.frequency);
        EXPECT_TRUE(rig.device->Status().locked);
        EXPECT_EQ(rig.device->Status().level, 200);
        EXPECT_EQ(rig.device->Status().quality, 25);
        EXPECT_NE(log.find("TUNER LOCKED!\n"), std::string::npos);
        EXPECT_NE(log.find("Frequency locked\n"), std::string::npos);
        // The log shows the raw level of 200 as a share of the full byte range: 200 of 255 is a
        // little over 78 percent.
        EXPECT_NE(log.find("Signal Strength: 78%\n"), std::string::npos);
        EXPECT_EQ(log.find("*** BAD TUNER STATUS! ***"), std::string::npos);
        // The synthesiser is programmed by two successive blocks to sub-address 0x00; the lines
        // below check both, and their order.
        ASSERT_EQ(words.size(), 2u);
        if (is8274) {
            // The two TDA8274 blocks share the five frequency-dependent bytes and differ only in
            // bytes 5 and 6, where 0x8B, 0x3F becomes 0xAF, 0x2F.
            std::vector<std::uint8_t> p1 = c.lead, p2 = c.lead;
            p1.insert(p1.end(), {0x8B, 0x3F, 0xA9, 0x07});
            p2.insert(p2.end(), {0xAF, 0x2F, 0xA9, 0x07});
            EXPECT_EQ(words[0], p1);
            EXPECT_EQ(words[1], p2);
            EXPECT_EQ(rig.TunerWrites(0x30), std::vector<std::vector<std::uint8_t>>{{0x54}});
            const auto last = rig.TunerWrites(0x50);
            ASSERT_EQ(last.size(), 1u);
            EXPECT_EQ(last[0], std::vector<std::uint8_t>{c.finalByte});
            EXPECT_NE(log.find("\nFrequency = " + std::to_string(c.frequency) + " KHz\n"),
                      std::string::npos);
        } else {
            // The TDA8275 block has 13 bytes: six from the case, seven fixed. Its byte 5 takes the
            // values the TDA8274 gets in a separate write to 0x50, which is why no such write is
            // expected here. The second block repeats the first except at bytes 5, 6, 11 and 12.
            std::vector<std::uint8_t> s1 = c.lead;
            s1.insert(s1.end(), {0x0B, 0x04, 0x20, 0xFF, 0xC0, 0x00, 0x39});
            std::vector<std::uint8_t> s2 = s1;
            s2[5] = 0xAF;
            s2[6] = 0x3B;
            s2[11] = 0x01;
            s2[12] = 0x19;
            EXPECT_EQ(words[0], s1);
            EXPECT_EQ(words[1], s2);
            EXPECT_NE(log.find("\n--- FREQ = " + std::to_string(c.frequency) + " kHz ---"),
                      std::string::npos);
        }
    }
}

// A frequency outside the chip's band table programmes nothing, so the synthesiser still holds
// the multiplex tuned before: the tune must not lock onto it. "No Signal", no lock reported by
// the module, and a later tune of a real frequency locks again.
TEST(TuneTest, AFrequencyOutsideTheBandsNeverLocksOnTheMultiplexTunedBefore) {
    const EmuTunerChip k74 = EmuTunerChip::TDA8274, k75 = EmuTunerChip::TDA8275;
    const std::pair<EmuTunerChip, std::int32_t> cases[] = {
        {k74, -167}, {k74, 0}, {k74, 45000}, {k74, 870000}, {k75, -167}, {k75, 0}, {k75, 907000},
    };
    for (const auto& [chip, frequency] : cases) {
        SCOPED_TRACE(std::string(chip == k74 ? "TDA8274 " : "TDA8275 ") +
                     std::to_string(frequency));
        // The only multiplex is at 474000 kHz. A tune that skipped programming but still tested
        // for lock would find the old signal and report success for the wrong frequency.
        Rig rig(chip, {Mux(474000, 8)});
        ASSERT_EQ(rig.device->Tune(474000, 21, 8), 1);
        // Requests and log restart here, so the counts below leave out the successful first tune.
        rig.module->ClearRequests();
        const auto mark = CLogCapture::Instance().Mark();
        EXPECT_EQ(rig.device->Tune(frequency, 3, 8), 0);
        const std::string log = CLogCapture::Instance().Since(mark);
        EXPECT_EQ(CountOf(log, "*** No Signal! ***\n"), 1u) << log;
        EXPECT_EQ(CountOf(log, "TUNER LOCKED!"), 0u) << log;
        EXPECT_EQ(rig.module->CountRequests(io::kWriteI2c), 0u) << "nothing programmed";
        // The refused tune still resets the decoder, once. That reset belongs to the single
        // attempt and there is no retry.
        EXPECT_EQ(rig.module->CountRequests(io::kResetDemodulator), 1u);
        EXPECT_FALSE(rig.module->Locked());
        // Starts at 1 so that a call which succeeds without storing anything would be noticed.
        int flag = 1;
        EXPECT_EQ(rig.device->ReadStatusFlag(&flag), 1);
        EXPECT_EQ(flag, 0);
        // The result 1 says that the reading was carried out, not that there is a signal; the lock
        // and the level are in the status.
        EXPECT_EQ(rig.device->UpdateSignalStatus(), 1);
        EXPECT_FALSE(rig.device->Status().locked);
        EXPECT_EQ(rig.device->Status().level, 0);
        // The requested frequency is kept in the status even though the tune failed.
        EXPECT_EQ(rig.device->Status().frequencyKHz, frequency);
        EXPECT_EQ(rig.device->Tune(474000, 21, 8), 1);
    }
}

TEST(TuneTest, Tda8275LogShowsTheProgrammedBlocks) {
    Rig rig(EmuTunerChip::TDA8275, {Mux(474000)});
    ASSERT_EQ(rig.device->Tune(474000, 21, 8), 1);
    const std::string log = rig.Log();
    // 474 + 5 MHz is 479, and 479 x 4096 = 1961984 = 0x1DF000. The top byte 0x1D and the middle
    // byte 0xF0 are logged and open the block; the low byte is 0x00 here.
    EXPECT_NE(log.find("\nWriteTDA8275Freq\n--- FREQ = 474000 kHz ---\n--- Nd = 1961984 ---"
                       "\n--- Nd = 1df000 ---\n--- NdLsb = f0 ---\n--- NdMsb = 1d ---"),
              std::string::npos);
    EXPECT_NE(log.find("0x1D 0xF0 0x00 0x02 0x03 0x9B 0x0B 0x04 0x20 0xFF 0xC0 0x00 0x39 "),
              std::string::npos);
    EXPECT_NE(log.find("0x1D 0xF0 0x00 0x02 0x03 0xAF 0x3B 0x04 0x20 0xFF 0xC0 0x01 0x19 "),
              std::string::npos);
    // The first of the three status bytes has bit 6 set, which is the bit the PLL check tests.
    EXPECT_NE(log.find("\n--- 8275Status1 = 40 00 00 ---\n"), std::string::npos);
}

TEST(TuneTest, OffsetTunesLockOnlyOnAMultiplexAtThatOffset) {
    for (EmuTunerChip chip : {EmuTunerChip::TDA8274, EmuTunerChip::TDA8275}) {
        // Each offset is tried three ways: request and multiplex shifted together, only the
        // request shifted, only the multiplex shifted. Only the first may lock, so even an error
        // of 125 kHz has to show up in the programmed words and prevent a lock.
        for (int offset : {-167, -125, 125, 167}) {
            SCOPED_TRACE(std::to_string(static_cast<int>(chip)) + " offset " +
                         std::to_string(offset));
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

// One device goes through five tunes in a row, so a failed tune must not spoil the next. At 474000
// kHz the multiplex is 7 MHz wide: 8 fails and 7 locks. The final 5 MHz request fails on a 6 MHz
// multiplex that locked just before; for 5 MHz the decoder gets no timing set, as
// DecoderSetsPerBandwidth shows.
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
    // 10 + 5 + 150 + 100 + 50 + 50 + 100 + 150 = 615 ms are common to both chips. The synthesiser
    // adds 350 ms on the TDA8274 and 550 ms on the TDA8275, always as the third pause of the list.
    EXPECT_EQ(tda8274.PauseSum(), 615 + 350);
    EXPECT_EQ(tda8274.pauses, (std::vector<int>{10, 5, 350, 150, 100, 50, 50, 100, 150}));
    // The comparison is for equality, so an extra, lost or reordered log line fails it.
    EXPECT_EQ(tda8274.Log(),
              "\nFrequency = 474000 KHz\nSignal Strength: 78%\nTunerStatus: 0xAF\n"
              "Frequency locked\nTUNER LOCKED!\n");
    Rig tda8275(EmuTunerChip::TDA8275, {Mux(474000)});
    ASSERT_EQ(tda8275.device->Tune(474000, 21, 8), 1);
    EXPECT_EQ(tda8275.PauseSum(), 615 + 550);
    EXPECT_EQ(tda8275.pauses, (std::vector<int>{10, 5, 550, 150, 100, 50, 50, 100, 150}));
    const std::string separator = "\n--------------------------------------------------------\n";
    EXPECT_EQ(tda8275.Log(),
              "\nWriteTDA8275Freq\n--- FREQ = 474000 kHz ---\n--- Nd = 1961984 ---"
              "\n--- Nd = 1df000 ---\n--- NdLsb = f0 ---\n--- NdMsb = 1d ---" +
                  separator + "0x1D 0xF0 0x00 0x02 0x03 0x9B 0x0B 0x04 0x20 0xFF 0xC0 0x00 0x39 " +
                  separator + "0x1D 0xF0 0x00 0x02 0x03 0xAF 0x3B 0x04 0x20 0xFF 0xC0 0x01 0x19 " +
                  separator +
                  "\n--- 8275Status1 = 40 00 00 ---\nSignal Strength: 78%\nTunerStatus: 0xAF\n"
                  "Frequency locked\nTUNER LOCKED!\n");
}

TEST(TuneTest, ExitsOfTheProcedure) {
    // Per attempt up to the lock wait: reset 10, decoder set-up 5, TDA8275 550, PLL check 150,
    // first signal reading 100 + 50.
    const std::vector<int> head = {10, 5, 550, 150, 100, 50};
    // Strings pause lists together in the order given, so that an expected sequence can be read as
    // its phases.
    auto join = [](std::initializer_list<std::vector<int>> parts) {
        std::vector<int> all;
        for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
        return all;
    };
    struct Case {
        const char* name;
        std::vector<EmuMux> muxes;
        std::map<std::uint8_t, std::uint8_t> registers;
        int result;
        // Counted as decoder resets, since each attempt begins with one.
        std::size_t attempts;
        std::vector<int> pauses;
        std::size_t statusLines;  // "TunerStatus: 0x..\n"
        std::size_t notLocked;    // "*** TUNER NOT LOCKED! ***\n\n"
    };
    // Five signal readings of 100 + 50 ms follow the PLL check, and then the tune gives up: 715 +
    // 750 = 1465 ms in all. NoSignalEndsAfterOneAttempt sees the matching log, four strength lines
    // and one quality line.
    const std::vector<int> noSignal =
        join({{10, 5, 550, 150}, {100, 50, 100, 50, 100, 50, 100, 50}, {100, 50}});
    // The head takes 865 ms, then come ten pauses of 50 and nineteen of 70 ms: 865 + 500 + 1330 =
    // 2695 ms for an attempt that never locks. Two of them make 5390 ms, with eleven status lines
    // and one "not locked" line each.
    const std::vector<int> attempt =
        join({head, std::vector<int>(10, 50), std::vector<int>(19, 70)});
    const Case cases[] = {
        {"no signal", {}, {}, 0, 1, noSignal, 0, 0},
        // The carrier register above 0x60 ends at once, without a second attempt.
        {"carrier", {Mux(474000)}, {{0x10, 0x61}}, 0, 1, join({head, {50}}), 0, 0},
        // 0x60 itself is not above the limit.
        {"carrier at limit",
         {Mux(474000)},
         {{0x10, 0x60}},
         1,
         1,
         join({head, {50, 100, 150}}),
         1,
         0},
        // The decoder never reports lock: two full attempts.
        {"never locked", {Mux(474000)}, {{0x06, 0x00}}, 0, 2, join({attempt, attempt}), 22, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(EmuTunerChip::TDA8275, c.muxes);
        // Set after the Rig has opened the device, so the replaced registers act on the tune
        // alone.
        rig.script->registers = c.registers;
        EXPECT_EQ(rig.device->Tune(474000, 21, 8), c.result);
        EXPECT_EQ(rig.module->CountRequests(io::kResetDemodulator), c.attempts);
        EXPECT_EQ(rig.pauses, c.pauses);
        const std::string log = rig.Log();
        EXPECT_EQ(CountOf(log, "TunerStatus: 0x"), c.statusLines);
        EXPECT_EQ(CountOf(log, "*** TUNER NOT LOCKED! ***\n\n"), c.notLocked);
        // "TUNER LOCKED!" is not part of "*** TUNER NOT LOCKED! ***", so a failed attempt does not
        // add to this count.
        EXPECT_EQ(CountOf(log, "TUNER LOCKED!\n"), c.result == 1 ? 1u : 0u);
    }
}

TEST(TuneTest, LockWaitClearsRegister27AndPllStatusIsOnlyLogged) {
    {
        // 0x27 reading 0x80 is left alone first, then cleared three times once locked.
        Rig rig(EmuTunerChip::TDA8274, {Mux(474000)});
        // The replacement acts on reads only. Writing 0x00 does not change what register 0x27
        // reads next, so it looks set on each pass and the clearing is repeated.
        rig.script->registers = {{0x27, 0x80}};
        EXPECT_EQ(rig.device->Tune(474000, 21, 8), 1);
        EXPECT_EQ(rig.CountWrites(0x27, 0x00), 3u);
    }
    {
        // Otherwise one write of 0x00 before the lock test, none after it.
        Rig rig(EmuTunerChip::TDA8274, {Mux(474000)});
        EXPECT_EQ(rig.device->Tune(474000, 21, 8), 1);
        EXPECT_EQ(rig.CountWrites(0x27, 0x00), 1u);
        EXPECT_EQ(rig.module->DemodRegister(0x27), 0x00);
    }
    for (EmuTunerChip chip : {EmuTunerChip::TDA8274, EmuTunerChip::TDA8275}) {
        // A synthesiser reported unlocked is logged and the procedure goes on.
        Rig rig(chip, {Mux(474000)});
        // 0xBF lacks just bit 6, the one the check needs, so a test against any other bit would
        // wrongly pass. The tune still succeeds because the lock is judged by the decoder, not by
        // this byte.
        rig.script->pllStatus = 0xBF;  // every bit but bit 6
        EXPECT_EQ(rig.device->Tune(474000, 21, 8), 1);
        EXPECT_EQ(CountOf(rig.Log(), "*** BAD TUNER STATUS! ***\n"), 1u);
    }
}

TEST(TuneTest, NoSignalEndsAfterOneAttempt) {
    // With no multiplex the level reads zero. The strength is tried four times before the quality
    // is asked for, and as that is zero too, the procedure ends without a lock wait or a second
    // reset.
    Rig rig(EmuTunerChip::TDA8274, {});
    EXPECT_EQ(rig.device->Tune(474000, 21, 8), 0);
    const std::string log = rig.Log();
    EXPECT_EQ(CountOf(log, "Signal Strength: 0%\n"), 4u);
    EXPECT_EQ(CountOf(log, "Signal Quality: 0%\n"), 1u);
    EXPECT_EQ(CountOf(log, "*** No Signal! ***\n"), 1u);
    EXPECT_EQ(rig.module->CountRequests(io::kResetDemodulator), 1u);
    EXPECT_FALSE(rig.device->Status().locked);
}

TEST(TuneTest, LevelReading255IsStoredAsZeroAndQualityCarriesOn) {
    EmuMux m = Mux(474000);
    // A raw level of 255 is stored as 0, so the strength is tried four times as if there were no
    // signal. The quality is not zero, though, and that alone is enough to go on and lock. With
    // quality 0 as well, the tune would end as in NoSignalEndsAfterOneAttempt.
    m.signalLevel = 255;
    m.quality = 28;
    Rig rig(EmuTunerChip::TDA8275, {m});
    EXPECT_EQ(rig.device->Tune(474000, 21, 8), 1);
    const std::string log = rig.Log();
    EXPECT_EQ(CountOf(log, "Signal Strength: 0%\n"), 4u);
    // The raw quality 28 is logged as 10%: the percentage is a converted figure, while the status
    // keeps the raw one.
    EXPECT_EQ(CountOf(log, "Signal Quality: 10%\n"), 1u);
    EXPECT_EQ(rig.device->Status().level, 0);
}

TEST(TuneTest, SignalStatusReadsTheDecoderFigures) {
    EmuMux m = Mux(474000);
    m.signalLevel = 123;
    m.quality = 0x3F;  // only the low five bits count
    m.bitErrors = 0xABCDE;
    Rig rig(EmuTunerChip::TDA8274, {m});
    ASSERT_EQ(rig.device->Tune(474000, 21, 8), 1);
    // Changes the signal of multiplex 0 without a new tune: level 90, quality 12, 601 bit errors.
    // The next status reading has to fetch these and not repeat the figures stored during the
    // tune.
    rig.module->SetMuxSignal(0, 90, 12, 601);
    ASSERT_EQ(rig.device->UpdateSignalStatus(), 1);
    EXPECT_EQ(rig.device->Status().level, 90);
    EXPECT_EQ(rig.device->Status().quality, 12);
    EXPECT_EQ(rig.device->Status().bitErrors, 601u);
    EXPECT_TRUE(rig.device->Status().locked);
    // 0x3F is 63, and its low five bits give 31. 0xABCDE needs 20 bits, so it comes out right only
    // if the top four bits are taken from a third register.
    rig.module->SetMuxSignal(0, 90, 0x3F, 0xABCDE);
    rig.device->UpdateSignalStatus();
    EXPECT_EQ(rig.device->Status().quality, 31);
    EXPECT_EQ(rig.device->Status().bitErrors, 0xABCDEu);
    // Starts at 0, so the 1 below must have been stored by the call.
    int flag = 0;
    EXPECT_EQ(rig.device->ReadStatusFlag(&flag), 1);
    EXPECT_EQ(flag, 1);
}

using Write = std::pair<std::uint8_t, std::uint8_t>;
// Lets the tables be written with plain int literals; a brace-initialised pair of bytes would
// otherwise reject int variables as narrowing. A value above 0xFF is cut to its low byte.
constexpr Write W(int reg, int value) {
    return {static_cast<std::uint8_t>(reg), static_cast<std::uint8_t>(value)};
}

TEST(TuneTest, DecoderSetsPerBandwidth) {
    struct Set {
        int bandwidth;
        std::vector<std::uint8_t> timing;  // 0x31..0x35; empty: none written
        int writesOf0C;
    };
    // The total depends on the width: 24 common writes, 2 more, 5 timing bytes where there are
    // any, one extra 0x0C for 8 MHz, and 3 at the end. That makes 35 for 8 MHz, 34 for 7 and 6,
    // and 29 for 5.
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
        // Order counts as well as content, since several registers are written more than once:
        // 0x37 gets 0x74 and then 0x35, 0x01 goes 0x17, 0x02, 0xC7, and 0x43 changes from 0x00 to
        // 0x04 near the end. The first write, 0x07 = 0x00, closes the path to the tuner.
        const std::vector<Write> common = {
            W(0x07, 0x00), W(0x16, 0x28), W(0x43, 0x00), W(0x3D, 0x60), W(0x3B, 0x60),
            W(0x3C, 0xE1), W(0x2F, 0x0A), W(0x30, 0x03), W(0x3E, 0x63), W(0x4D, 0x8B),
            W(0x4E, 0xA3), W(0x47, 0x00), W(0x48, 0xFF), W(0x49, 0x00), W(0x4A, 0xFF),
            W(0x4F, 0x0A), W(0x46, 0x01), W(0x01, 0x17), W(0x1E, 0x07), W(0x1F, 0xC1),
            W(0x41, 0xCC), W(0x42, 0x08), W(0x50, 0x00), W(0x37, 0x74)};
        EXPECT_EQ(std::vector<Write>(writes.begin(), writes.begin() + 24), common);
        EXPECT_EQ(writes[24], W(0x37, 0x35));
        EXPECT_EQ(writes[25], W(0x01, 0x02));
        // i moves past each optional group, so the three closing writes are found wherever the
        // bandwidth puts them.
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
        // At 5 MHz no timing is written and the module reports 0. Without the reset above it would
        // still hold the 8 MHz set from Open.
        EXPECT_EQ(rig.module->DecoderBandwidthMHz(), s.timing.empty() ? 0 : s.bandwidth);
        // The reset above adds no pause of its own; the 10 ms seen in a full tune are not part of
        // ResetDemodulator or InitDemodulator.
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
            // Register 0x07 is the gate: 0x02 opens the path and any other value closes it. The
            // state is followed in request order, so each transfer is judged by the latest gate
            // write before it.
            if (r.code == io::kWriteDemodRegister && r.input[0] == 0x07) open = r.input[1] == 0x02;
            if (r.code == io::kWriteI2c || r.code == io::kReadI2c) {
                EXPECT_TRUE(open);
                EXPECT_TRUE(r.ok);
                ++transfers;
            }
        }
        EXPECT_FALSE(open) << "the path ends closed";
        // Keeps the loop from passing on an empty list. The TDA8275 has the shorter sequence, two
        // blocks and a status read, which makes three.
        EXPECT_GT(transfers, 2);
    }
}

// The path writes and tuner transfers of one operation as a word: O opens the path, C closes
// it, Wxx writes at sub-address xx, R reads the status.
std::string PathTrace(const std::vector<EmuRequest>& log) {
    // Other decoder writes are left out and results are not looked at, so the trace shows order
    // only. The longest piece, such as "W50 ", is four characters plus the terminator and fits the
    // buffer.
    std::string out;
    char text[8];
    for (const EmuRequest& r : log) {
        if (r.code == io::kWriteDemodRegister && r.input[0] == 0x07)
            out += r.input[1] == 0x02 ? "O " : "C ";
        if (r.code == io::kWriteI2c) {
            std::snprintf(text, sizeof text, "W%02X ", r.input[1]);
            out += text;
        }
        if (r.code == io::kReadI2c) out += "R ";
    }
    return out;
}

TEST(TuneTest, PathBracketsOfEachChipOperation) {
    struct Case {
        EmuTunerChip chip;
        std::string init, setFrequency, pll;
        std::vector<int> initPauses;
    };
    // On the TDA8274 Init opens the path again before each write and closes it once at the end,
    // whereas the TDA8275 closes it after each block. For a frequency, the TDA8274 writes 0x30
    // first and the final byte to 0x50 last; the TDA8275 sends just its two blocks.
    const Case cases[] = {
        {EmuTunerChip::TDA8274,
         "O W00 O W30 O W00 O W50 C ",
         "O W30 O W00 W00 W50 C ",
         "O R C ",
         {60, 60}},
        {EmuTunerChip::TDA8275, "O W00 C O W00 C O W00 C ", "O W00 W00 C ", "O R C ", {30, 60}},
    };
    for (const Case& c : cases) {
        Rig rig(c.chip, {Mux(474000)});
        std::shared_ptr<CTuner> tuner = rig.device->Tuner();
        EXPECT_EQ(tuner->Init(), 1);
        EXPECT_EQ(PathTrace(rig.module->Requests()), c.init);
        // Compared before SetFrequency runs, because the pause list is not cleared between the
        // operations.
        EXPECT_EQ(rig.pauses, c.initPauses);
        rig.module->ClearRequests();
        EXPECT_EQ(tuner->SetFrequency(474000, 8), 1);
        EXPECT_EQ(PathTrace(rig.module->Requests()), c.setFrequency);
        rig.module->ClearRequests();
        EXPECT_EQ(tuner->IsPllLocked(), 1);
        EXPECT_EQ(PathTrace(rig.module->Requests()), c.pll);
    }
}

TEST(TuneTest, Tda8274InitAndNackLines) {
    // Built without Rig, since the failure has to be set up before Open and the log of Open itself
    // is what is examined.
    auto module = MakeEmulatedModule(Config(EmuTunerChip::TDA8274, {Mux(474000)}));
    CDeviceIo device(module);
    device.SetSleepFunction([](int) {});
    const auto mark = CLogCapture::Instance().Mark();
    // The chip's first two writes during Open are not acknowledged.
    module->FailRequest(io::kWriteI2c, 1, 2);
    // Opening still succeeds: a lost acknowledge on these early writes is logged and
    // initialisation goes on.
    ASSERT_EQ(device.Open(), 1);
    std::string log = CLogCapture::Instance().Since(mark);
    EXPECT_NE(log.find("TDA8274 no ACK1\n"), std::string::npos);
    EXPECT_NE(log.find("TDA8274 no ACK2\n"), std::string::npos);
    EXPECT_EQ(log.find("TDA8274 no ACK3"), std::string::npos);
    EXPECT_EQ(device.Tuner()->EnterSleep(), 1);
    EXPECT_NE(CLogCapture::Instance().Since(mark).find("Sleep TDA8274\n"), std::string::npos);
}

// SetFrequency writes sub-address 0x30 first, so the second I2C write is the first synthesiser
// block.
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
    // The module decodes the frequency from what it received, so this shows that the repeated
    // block really arrived, beyond the log saying so.
    EXPECT_EQ(rig.module->TunedFrequencyKHz(), 474000);
}

// Unlike FailRequest, which fails writes by their position, the nack list refuses given bytes each
// time they are sent, so the retries inside the chip code fail too and the later log lines are
// reached.
TEST(TuneTest, Tda8274NackLines) {
    // Sub-address, then the data bytes.
    using Bytes = std::vector<std::uint8_t>;
    // Init sends this block as its first and its third write, which is why refusing it yields both
    // ACK1 and ACK3 while the write to 0x30 between them reports ACK2.
    const Bytes blockA = {0x00, 0x25, 0x00, 0x00, 0x50, 0xC8, 0xBF, 0xBF, 0xA9, 0x04};
    const Bytes p1 = {0x00, 0x1D, 0xF0, 0x00, 0x40, 0x33, 0x8B, 0x3F, 0xA9, 0x07};
    const Bytes p2 = {0x00, 0x1D, 0xF0, 0x00, 0x40, 0x33, 0xAF, 0x2F, 0xA9, 0x07};
    struct Case {
        bool init;  // Init, else SetFrequency(474000)
        std::vector<std::uint8_t> refused;
        int result;
        std::vector<const char*> lines;
    };
    // The result follows the last write to 0x50. Refused blocks are logged and passed over, so
    // blockA, 0x30 and even a twice-refused P1 end in 1; the result is 0 once the write to 0x50
    // fails, directly or because the path was left closed.
    const Case cases[] = {
        {true, blockA, 1, {"TDA8274 no ACK1\n", "TDA8274 no ACK3\n"}},
        {true, {0x30, 0x54}, 1, {"TDA8274 no ACK2\n"}},
        {true, {0x50, 0xBB, 0x3F}, 0, {"TDA8274 no ACK4\n"}},
        {false, p1, 1, {"NO ACK write pll\n", "NO ACK2 write pll\n"}},
        // Each refused block re-opens the device, which leaves the path closed: the final byte
        // after a twice-refused P2 is refused as well.
        {false, p2, 0, {"NO ACK3 write pll\n", "\nNO ACK4 write pll", "NO ACK\n"}},
        {false, {0x50, 0x9B}, 0, {"NO ACK\n"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.lines.front());
        Rig rig(EmuTunerChip::TDA8274, {Mux(474000)});
        // Filled after the Rig has opened the device, so the initialisation done by Open is not
        // refused.
        rig.script->nack = {c.refused};
        std::shared_ptr<CTuner> tuner = rig.device->Tuner();
        EXPECT_EQ(c.init ? tuner->Init() : tuner->SetFrequency(474000, 8), c.result);
        const std::string log = rig.Log();
        for (const char* line : c.lines) EXPECT_NE(log.find(line), std::string::npos) << line;
        // The path must be closed again on the failing exits too, not just after success.
        EXPECT_EQ(rig.module->PathOpen(), false);
    }
}

}  // namespace

namespace {

// While the tune runs on a second thread, the main thread asks for a signal reading. If the two
// exclude each other, the reading returns only after the last pause of the tune, so no pause can
// find updateDone set.
TEST(TuneTest, SignalReadingWaitsForARunningTune) {
    auto module = MakeEmulatedModule(Config(EmuTunerChip::TDA8275, {Mux(474000)}));
    CDeviceIo device(module);
    std::atomic<bool> tuneStarted{false};
    std::atomic<bool> updateDone{false};
    std::atomic<int> overlaps{0};
    std::atomic<std::thread::id> tuneThread{};
    device.SetSleepFunction([&](int) {
        // Open and the signal reading pause on the main thread; only pauses of the tuning thread
        // may signal the start or count as an overlap.
        if (std::this_thread::get_id() != tuneThread) return;
        tuneStarted = true;
        // A real wait gives a reading that was not held back time to finish while the tune is
        // still running.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
        if (updateDone) ++overlaps;
    });
    ASSERT_EQ(device.Open(), 1);
    std::thread tuner([&] {
        // Stored before Tune, or the first pauses would not be recognised as belonging to the
        // tuning thread.
        tuneThread = std::this_thread::get_id();
        device.Tune(474000, 21, 8);
    });
    while (!tuneStarted) std::this_thread::yield();
    // EXPECT and not ASSERT: leaving the test before join would destroy a running std::thread,
    // which terminates the process.
    EXPECT_EQ(device.UpdateSignalStatus(), 1);
    updateDone = true;
    tuner.join();
    EXPECT_EQ(overlaps, 0) << "the signal reading ran while the tuning procedure was running";
    EXPECT_TRUE(device.Status().locked);
}

}  // namespace
