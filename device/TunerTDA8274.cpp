/*
 * Turns a frequency in kHz into TDA8274 register bytes and sends them over I2C. Compute does the
 * arithmetic without touching the bus, taking its divider and control bits from the row FindBand
 * picks, and SetFrequency sends the result in timed steps. The methods that talk to the chip hold
 * the tuner's lock for the whole exchange and open the channel decoder's I2C path before writing
 * or reading.
 */
#include "device/TunerTDA8274.h"

#include "base/LogFile.h"
#include "device/RegisterBus.h"

namespace {
constexpr long double kIfOffsetKHz = 5000.0L;
constexpr long double kStepHz = 244.140625L;
constexpr long double kOscillatorLow = 2100000.0L;
constexpr long double kOscillatorHigh = 3500000.0L;
// Compared with the requested frequency, not with the sum that includes kIfOffsetKHz.
constexpr std::uint32_t kHighBandKHz = 553000;
constexpr std::uint8_t kBlockA[9] = {0x25, 0x00, 0x00, 0x50, 0xC8, 0xBF, 0xBF, 0xA9, 0x04};
}  // namespace

// Rows ascend and share their edges, covering 51 to 874 MHz after the 5 MHz offset, so requests
// from 46000 to 869000 kHz. The largest div times upper edge is 2 * 454 = 908 MHz, or n = 3719168,
// which fits the 22 bits Compute sends; a new row must keep that product below 1024 MHz.
const CTunerTDA8274::Band CTunerTDA8274::kBands[kBandCount] = {
    {51, 62, 8, 1, 2, 0, 0, 3},   {62, 66, 8, 1, 3, 0, 0, 3},   {66, 76, 8, 0, 1, 0, 0, 3},
    {76, 93, 8, 0, 2, 0, 0, 3},   {93, 106, 8, 0, 3, 0, 0, 3},  {106, 109, 8, 0, 3, 1, 0, 3},
    {109, 123, 4, 1, 2, 1, 0, 2}, {123, 133, 4, 1, 3, 1, 0, 2}, {133, 151, 4, 0, 1, 1, 0, 2},
    {151, 185, 4, 0, 2, 1, 0, 2}, {185, 217, 4, 0, 3, 2, 0, 2}, {217, 244, 2, 1, 2, 2, 0, 1},
    {244, 265, 2, 1, 3, 2, 0, 1}, {265, 302, 2, 0, 1, 2, 0, 1}, {302, 324, 2, 0, 2, 2, 0, 1},
    {324, 370, 2, 0, 2, 3, 0, 1}, {370, 454, 2, 0, 3, 3, 0, 1}, {454, 493, 1, 1, 2, 3, 0, 0},
    {493, 530, 1, 1, 3, 3, 0, 0}, {530, 554, 1, 0, 1, 3, 0, 0}, {554, 604, 1, 0, 1, 4, 0, 0},
    {604, 696, 1, 0, 2, 4, 0, 0}, {696, 740, 1, 0, 2, 4, 1, 0}, {740, 820, 1, 0, 3, 4, 0, 0},
    {820, 874, 1, 0, 3, 4, 1, 0},
};

// A shared edge goes to the lower row: 62 MHz gives row 0, not row 1.
int CTunerTDA8274::FindBand(long double frMHz) {
    for (int i = 0; i < kBandCount; ++i)
        if (kBands[i].fromMHz <= frMHz && frMHz <= kBands[i].toMHz) return i;
    return -1;
}

CTunerTDA8274::Programme CTunerTDA8274::Compute(std::uint32_t frequencyKHz) {
    Programme p;
    const long double ft = static_cast<long double>(frequencyKHz) + kIfOffsetKHz;
    p.row = FindBand(ft / 1000.0L);
    // The untouched row of -1 is what InBand and SetFrequency test.
    if (p.row < 0) return p;
    const Band& b = kBands[p.row];
    // For 495000 kHz, ft is 500000 and row 18 has div 1 and h 1, so this is 1 * 4 * 1.5 * 500000 =
    // 3000000, inside the window.
    p.oscillator = b.div * 4.0L * (b.h ? 1.5L : 1.0L) * ft;
    p.oscillatorInWindow = p.oscillator > kOscillatorLow && p.oscillator < kOscillatorHigh;
    // ft is in kHz and the step in Hz, hence the factor 1000. With ft 500000 and div 1, n is
    // 2048000 = 0x1F4000, split below into 0x1F, 0x40 and 0x00.
    p.n = static_cast<std::uint32_t>(ft / kStepHz * b.div * 1000.0L);
    p.control[0] = static_cast<std::uint8_t>((p.n >> 16) & 0x3F);
    p.control[1] = static_cast<std::uint8_t>((p.n >> 8) & 0xFF);
    p.control[2] = static_cast<std::uint8_t>(p.n & 0xFF);
    p.control[3] = static_cast<std::uint8_t>(b.k3 | 0x40);
    // Row 18 (k1 3, k2 3, h 1, k4 0) packs to 0x18 | 0x03 | 0x20 = 0x3B.
    p.control[4] = static_cast<std::uint8_t>((b.k1 << 3) | b.k2 | (b.h << 5) | (b.k4 << 6));
    p.finalByte = frequencyKHz < kHighBandKHz ? 0x9B : 0x8B;
    return p;
}

CTunerTDA8274::CTunerTDA8274(IRegisterBus* bus, CTunerState* state) : CTuner(bus, state) {}

// A write without acknowledge is logged and the sequence carries on; the result is that of the
// last write alone. A failed step closes the path, so the next one opens it again first.
int CTunerTDA8274::Init() {
    auto lock = Lock();
    if (!m_pBus) return 0;
    IRegisterBus& dev = *m_pBus;

    OpenPath();
    if (!dev.WriteI2c(kAddress, 0x00, sizeof kBlockA, kBlockA)) {
        LogPrintf("TDA8274 no ACK1\n");
        ClosePath();
    }
    OpenPath();
    if (!dev.WriteI2cByte(kAddress, 0x30, 0x54)) {
        LogPrintf("TDA8274 no ACK2\n");
        ClosePath();
    }
    Pause(60);
    OpenPath();
    if (!dev.WriteI2c(kAddress, 0x00, sizeof kBlockA, kBlockA)) {
        LogPrintf("TDA8274 no ACK3\n");
        ClosePath();
    }
    Pause(60);
    OpenPath();
    static constexpr std::uint8_t kBlock50[2] = {0xBB, 0x3F};
    int result = dev.WriteI2c(kAddress, 0x50, sizeof kBlock50, kBlock50);
    if (!result) LogPrintf("TDA8274 no ACK4\n");
    ClosePath();
    return result;
}

int CTunerTDA8274::EnterSleep() {
    auto lock = Lock();
    if (!m_pBus) return 0;
    LogPrintf("Sleep TDA8274\n");
    return 1;
}

int CTunerTDA8274::SetFrequency(std::uint32_t frequencyKHz, std::int32_t /*bandwidthMHz*/) {
    auto lock = Lock();
    if (!m_pBus) return 0;
    IRegisterBus& dev = *m_pBus;

    LogPrintf("\nFrequency = %d KHz\n", static_cast<int>(frequencyKHz));
    const Programme p = Compute(frequencyKHz);
    if (p.row < 0) return 0;
    // Only logged, the tuning goes on: 445000 kHz falls in row 16 and gives 2 * 4 * 450000 =
    // 3600000, above the window.
    if (!p.oscillatorInWindow) LogPrintf("\n*** CheckOscillator Error *** ");

    OpenPath();
    dev.WriteI2cByte(kAddress, 0x30, 0x54);

    std::uint8_t p1[9] = {p.control[0], p.control[1], p.control[2], p.control[3], p.control[4],
                          0x8B,         0x3F,         0xA9,         0x07};
    OpenPath();
    if (!dev.WriteI2c(kAddress, 0x00, sizeof p1, p1)) {
        LogPrintf("NO ACK write pll\n");
        Pause(5);
        OpenPath();
        if (!dev.WriteI2c(kAddress, 0x00, sizeof p1, p1)) LogPrintf("NO ACK2 write pll\n");
    }

    Pause(350);

    // Repeats the frequency and control bytes of p1; just the sixth and seventh bytes change, so
    // both blocks must come from the same Programme.
    std::uint8_t p2[9] = {p.control[0], p.control[1], p.control[2], p.control[3], p.control[4],
                          0xAF,         0x2F,         0xA9,         0x07};
    // Relies on the path still being open from the first block; nothing closes it during the
    // pause.
    if (!dev.WriteI2c(kAddress, 0x00, sizeof p2, p2)) {
        LogPrintf("NO ACK3 write pll\n");
        Pause(5);
        OpenPath();
        if (!dev.WriteI2c(kAddress, 0x00, sizeof p2, p2)) LogPrintf("\nNO ACK4 write pll");
    }

    int result = dev.WriteI2cByte(kAddress, 0x50, p.finalByte);
    if (!result) LogPrintf("NO ACK\n");
    ClosePath();
    return result;
}

int CTunerTDA8274::IsPllLocked() {
    auto lock = Lock();
    if (!m_pBus) return 0;
    std::uint8_t status[3] = {0, 0, 0};
    OpenPath();
    int ok = m_pBus->ReadI2c(kAddress, sizeof status, status);
    ClosePath();
    // A failed read counts as not locked, whatever bytes it left in status.
    return (ok && (status[0] & 0x40)) ? 1 : 0;
}
