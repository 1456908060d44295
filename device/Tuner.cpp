/*
 * Programmes a channel decoder and a synthesiser through an IRegisterBus, then watches the
 * decoder's registers until it locks. A tune stores its request in the CTunerState, resets and
 * sets up the decoder, sets the frequency, and then checks level, carrier and lock in that order.
 * Signal figures go into the same state object, and the tune reads them back from there to decide
 * whether to go on. A tune calls the set-up and the status read while it holds the tuner's lock,
 * and both take that lock again, so it has to be re-entrant.
 */
#include "device/Tuner.h"

#include "base/LogFile.h"
#include "device/RegisterBus.h"
#include "device/TunerState.h"

namespace {
constexpr std::uint8_t kRegPath = 0x07;
constexpr std::uint8_t kRegStatus = 0x06;
constexpr std::uint8_t kRegCarrier = 0x10;
constexpr std::uint8_t kRegControl27 = 0x27;
constexpr std::uint8_t kRegLevel = 0x52;
constexpr std::uint8_t kRegQuality = 0x23;
// Compared with the whole status byte; bit 0x04 alone counts only as a frequency lock in Tune.
constexpr std::uint8_t kLockedStatus = 0xAF;
constexpr std::uint8_t kCarrierLimit = 0x60;

// Entries are sent from first to last, and InitDemodulator later overwrites 0x37, 0x01 and 0x43,
// so the order matters as much as the values.
struct RegisterValue {
    std::uint8_t reg;
    std::uint8_t value;
};

// Channel decoder set-up written before the bandwidth-dependent timing registers.
constexpr RegisterValue kDecoderSetup[] = {
    {0x07, 0x00}, {0x16, 0x28}, {0x43, 0x00}, {0x3D, 0x60}, {0x3B, 0x60}, {0x3C, 0xE1},
    {0x2F, 0x0A}, {0x30, 0x03}, {0x3E, 0x63}, {0x4D, 0x8B}, {0x4E, 0xA3}, {0x47, 0x00},
    {0x48, 0xFF}, {0x49, 0x00}, {0x4A, 0xFF}, {0x4F, 0x0A}, {0x46, 0x01}, {0x01, 0x17},
    {0x1E, 0x07}, {0x1F, 0xC1}, {0x41, 0xCC}, {0x42, 0x08}, {0x50, 0x00}, {0x37, 0x74},
};

// Timing registers 0x31..0x35 per bandwidth.
constexpr std::uint8_t kTiming8[5] = {0x60, 0x12, 0xA8, 0xE4, 0xBD};
constexpr std::uint8_t kTiming7[5] = {0x6E, 0x02, 0x53, 0xC8, 0x25};
constexpr std::uint8_t kTiming6[5] = {0x80, 0x15, 0xFE, 0xAB, 0x8E};
}  // namespace

CTuner::CTuner(IRegisterBus* bus, CTunerState* state) : m_pBus(bus), m_pState(state) {}

CTuner::~CTuner() = default;

// InitDemodulator's table starts by writing 0x00 to this register, so a path opened before the
// set-up is closed by it. The bus must not be null.
void CTuner::OpenPath() {
    m_pBus->WriteDemodRegister(kRegPath, 0x02);
}

void CTuner::ClosePath() {
    m_pBus->WriteDemodRegister(kRegPath, 0x00);
}

void CTuner::Pause(int milliseconds) {
    m_pBus->Pause(milliseconds);
}

int CTuner::InitDemodulator(std::int32_t bandwidthMHz) {
    auto lock = Lock();
    if (!m_pBus) return 0;
    IRegisterBus& dev = *m_pBus;
    for (const RegisterValue& rv : kDecoderSetup) dev.WriteDemodRegister(rv.reg, rv.value);
    Pause(5);
    dev.WriteDemodRegister(0x37, 0x35);
    dev.WriteDemodRegister(0x01, 0x02);

    // Stays null for a bandwidth other than 6, 7 or 8; the timing registers are then not written,
    // but the rest of the set-up still runs.
    const std::uint8_t* timing = nullptr;
    if (bandwidthMHz == 8)
        timing = kTiming8;
    else if (bandwidthMHz == 7)
        timing = kTiming7;
    else if (bandwidthMHz == 6)
        timing = kTiming6;
    if (timing) {
        for (int i = 0; i < 5; ++i)
            dev.WriteDemodRegister(static_cast<std::uint8_t>(0x31 + i), timing[i]);
        if (bandwidthMHz == 8) dev.WriteDemodRegister(0x0C, 0xFF);
    }
    dev.WriteDemodRegister(0x0C, 0xFF);
    dev.WriteDemodRegister(0x43, 0x04);
    // The caller learns the result of this last write only.
    return dev.WriteDemodRegister(0x01, 0xC7);
}

int CTuner::ReadSignalStatus() {
    if (!m_pBus) return 0;
    return ReadSignalStatus(*m_pBus);
}

// Reads through the caller's bus instead of m_pBus, so the caller can apply its own rules to these
// requests. A failed register read arrives as 0 and the method still returns 1.
int CTuner::ReadSignalStatus(IRegisterBus& bus) {
    auto lock = Lock();
    if (!m_pState || !bus.IsOpen()) return 0;
    CTunerState& state = *m_pState;
    state.SetLocked(bus.ReadDemodRegister(kRegStatus) == kLockedStatus);
    std::uint8_t level = bus.ReadDemodRegister(kRegLevel);
    // A reading of 255 is stored as 0, which Tune treats as no level.
    state.SetLevel(level == 255 ? std::uint8_t{0} : level);
    (void)bus.ReadDemodRegister(kRegControl27);
    bus.Pause(50);
    state.SetQuality(bus.ReadDemodRegister(kRegQuality) & 0x1F);
    std::uint32_t high = bus.ReadDemodRegister(0x24) & 0x0Fu;
    std::uint32_t mid = bus.ReadDemodRegister(0x25);
    std::uint32_t low = bus.ReadDemodRegister(0x26);
    // Joins a 20-bit count: 0x03, 0x12 and 0x34 give 0x31234, or 201268.
    state.SetBitErrors((high << 16) | (mid << 8) | low);
    return 1;
}

int CTuner::Tune(std::int32_t frequencyKHz, std::int32_t channel, std::int32_t bandwidthMHz) {
    auto lock = Lock();
    if (!m_pBus || !m_pState) return 0;
    IRegisterBus& dev = *m_pBus;
    CTunerState& state = *m_pState;
    // Stored before the open check, so the status names the requested channel even when the device
    // is closed.
    state.SetTuning(frequencyKHz, channel, bandwidthMHz);
    if (!dev.IsOpen()) return 0;

    // The second attempt runs only when the lock polling runs out; the other failures return at
    // once.
    for (int attempt = 0; attempt < 2; ++attempt) {
        dev.ResetDemodulator();
        Pause(10);
        const auto frequency = static_cast<std::uint32_t>(frequencyKHz);
        if (!InBand(frequency)) {
            // Nothing is programmed (SetFrequency only logs the request), so the synthesiser
            // still holds the multiplex tuned before. The decoder stays reset, without its
            // register set, so that it cannot lock onto that multiplex.
            SetFrequency(frequency, bandwidthMHz);
            LogPrintf("*** No Signal! ***\n");
            return 0;
        }
        InitDemodulator(bandwidthMHz);
        SetFrequency(frequency, bandwidthMHz);
        Pause(150);
        if (!IsPllLocked()) LogPrintf("*** BAD TUNER STATUS! ***\n");

        for (int i = 0; i < 4; ++i) {
            Pause(100);
            ReadSignalStatus();
            LogPrintf("Signal Strength: %d%c\n", state.Get().level * 100 / 255, '%');
            if (state.Get().level != 0) break;
        }
        // No level does not end the tune by itself: a non-zero quality from one more reading lets
        // it go on.
        if (state.Get().level == 0) {
            Pause(100);
            ReadSignalStatus();
            LogPrintf("Signal Quality: %d%c\n", state.Get().quality * 100 / 255, '%');
            if (state.Get().quality == 0) {
                LogPrintf("*** No Signal! ***\n");
                return 0;
            }
        }

        std::uint8_t carrier = 0;
        // Running through all ten passes is no failure; only a carrier reading above the limit,
        // 0x61 or more, ends the tune below.
        for (int i = 0; i < 10; ++i) {
            Pause(50);
            carrier = dev.ReadDemodRegister(kRegCarrier);
            if (carrier > kCarrierLimit) break;
            std::uint8_t status = dev.ReadDemodRegister(kRegStatus);
            LogPrintf("TunerStatus: 0x%02X\n", dev.ReadDemodRegister(kRegStatus));
            if (status & 0x04) {
                LogPrintf("Frequency locked\n");
                break;
            }
        }
        if (carrier > kCarrierLimit) return 0;

        for (int i = 0; i < 20; ++i) {
            if (dev.ReadDemodRegister(kRegControl27) != 0x80)
                dev.WriteDemodRegister(kRegControl27, 0x00);
            if (dev.ReadDemodRegister(kRegStatus) == kLockedStatus) {
                if (dev.ReadDemodRegister(kRegControl27) == 0x80) {
                    for (int k = 0; k < 3; ++k) dev.WriteDemodRegister(kRegControl27, 0x00);
                }
                Pause(100);
                // The lock must still be there 100 ms later, so a momentary one just continues the
                // polling.
                if (dev.ReadDemodRegister(kRegStatus) == kLockedStatus) {
                    LogPrintf("TUNER LOCKED!\n");
                    Pause(150);
                    return 1;
                }
            }
            if (i + 1 < 20) Pause(70);  // between passes only
        }
        LogPrintf("TunerStatus: 0x%02X\n", dev.ReadDemodRegister(kRegStatus));
        LogPrintf("*** TUNER NOT LOCKED! ***\n\n");
    }
    return 0;
}
