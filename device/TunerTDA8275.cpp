/*
 * Programmes the TDA8275 by sending it whole 13-byte register blocks from sub-address 0x00.
 * Compute builds both tuning blocks from the band row and the frequency without using the bus, and
 * SetFrequency logs them and sends one after the other with a long pause between. The methods that
 * talk to the chip hold the tuner's lock throughout and work between OpenPath and ClosePath.
 */
#include "device/TunerTDA8275.h"

#include "base/LogFile.h"
#include "device/RegisterBus.h"

namespace {
constexpr long double kIfOffsetKHz = 5000.0L;
constexpr long double kStepHz = 244.140625L;
constexpr std::uint8_t kBlockI[13] = {0x29, 0xF0, 0x00, 0x02, 0x14, 0x8B, 0x0B,
                                      0x04, 0x20, 0xFF, 0xC0, 0x00, 0x39};
constexpr const char* kSeparator = "\n--------------------------------------------------------\n";

// Taking the array by reference keeps its size in the type, so the loop covers exactly the 13
// bytes and a block of another length does not compile.
void LogBlock(const std::uint8_t (&block)[13]) {
    for (std::uint8_t byte : block) LogPrintf("0x%02X ", byte);
}
}  // namespace

// Rows ascend without gaps from 49 to 911 MHz after the 5 MHz offset, so requests from 44000 to
// 906000 kHz have a row. Div times the upper edge is at most 911 MHz, which keeps nd at 3731456 or
// less, within the 22 bits that the masks in Compute allow for.
const CTunerTDA8275::Band CTunerTDA8275::kBands[kBandCount] = {
    {49, 56.875, 16, 0, 4, 3, 0, 3},  {56.875, 67.25, 8, 0, 3, 0, 0, 3},
    {67.25, 81.25, 8, 0, 3, 1, 0, 3}, {81.25, 97.5, 8, 0, 3, 2, 0, 3},
    {97.5, 113.75, 8, 0, 3, 3, 1, 1}, {113.75, 134.5, 4, 0, 2, 0, 1, 1},
    {134.5, 154, 4, 0, 2, 1, 1, 1},   {154, 162.5, 4, 0, 2, 1, 1, 1},
    {162.5, 183, 4, 0, 2, 2, 1, 1},   {183, 195, 4, 0, 2, 2, 2, 1},
    {195, 227.5, 4, 0, 2, 3, 2, 3},   {227.5, 269, 2, 0, 1, 0, 2, 3},
    {269, 325, 2, 0, 1, 1, 2, 1},     {325, 390, 2, 0, 1, 2, 3, 3},
    {390, 455, 2, 0, 1, 3, 3, 3},     {455, 520, 1, 0, 0, 0, 3, 1},
    {520, 538, 1, 1, 0, 0, 3, 1},     {538, 554, 1, 0, 0, 1, 3, 1},
    {554, 620, 1, 0, 0, 1, 4, 0},     {620, 650, 1, 1, 0, 1, 4, 0},
    {650, 700, 1, 0, 0, 2, 4, 0},     {700, 780, 1, 1, 0, 2, 4, 0},
    {780, 820, 1, 0, 0, 3, 4, 0},     {820, 870, 1, 1, 0, 3, 4, 0},
    {870, 911, 1, 2, 0, 3, 4, 0},
};

// The first match wins, so a shared edge such as 520 MHz belongs to the row that ends there.
int CTunerTDA8275::FindBand(long double fMHz) {
    for (int i = 0; i < kBandCount; ++i)
        if (kBands[i].fromMHz <= fMHz && fMHz <= kBands[i].toMHz) return i;
    return -1;
}

CTunerTDA8275::Programme CTunerTDA8275::Compute(std::uint32_t frequencyKHz) {
    Programme p;
    const long double ft = static_cast<long double>(frequencyKHz) + kIfOffsetKHz;
    p.row = FindBand(ft / 1000.0L);
    if (p.row < 0) return p;
    const Band& b = kBands[p.row];
    // The factor 1000 brings ft from kHz to the step's Hz. For 245000 kHz, ft is 250000 and row 11
    // has div 2, so nd is 1024 * 2 * 1000 = 2048000 = 0x1F4000, giving ndMsb 0x1F and ndLsb 0x40.
    p.nd = static_cast<std::uint32_t>(ft / kStepHz * b.div * 1000.0L);
    const std::uint8_t ndLsb = static_cast<std::uint8_t>((p.nd >> 8) & 0xFF);
    const std::uint8_t ndMsb = static_cast<std::uint8_t>((p.nd >> 16) & 0x3F);
    // The low 8 bits of nd are not sent; the third byte is fixed at 0x00. Row 11 (b4h 1, b4m 0,
    // b4l 2, b5 3) makes the fifth byte 0x20 | 0x02 = 0x22 and the sixth 0x30 | 0x8B = 0xBB.
    const std::uint8_t s1[13] = {ndMsb,
                                 ndLsb,
                                 0x00,
                                 static_cast<std::uint8_t>(b.b3 | 0x02),
                                 static_cast<std::uint8_t>((b.b4h << 5) | (b.b4m << 3) | b.b4l),
                                 static_cast<std::uint8_t>((b.b5 << 4) | 0x8B),
                                 0x0B,
                                 0x04,
                                 0x20,
                                 0xFF,
                                 0xC0,
                                 0x00,
                                 0x39};
    for (int i = 0; i < 13; ++i) p.s1[i] = p.s2[i] = s1[i];
    // The second block differs in these four bytes only. This one replaces the byte built from b5,
    // so b5 takes effect in the first block alone.
    p.s2[5] = 0xAF;
    p.s2[6] = 0x3B;
    p.s2[11] = 0x01;
    p.s2[12] = 0x19;
    return p;
}

CTunerTDA8275::CTunerTDA8275(IRegisterBus* bus, CTunerState* state) : CTuner(bus, state) {}

// Sends the same block three times, with pauses after the first and second. The result is 0 only
// when there is no bus; it does not tell whether the chip acknowledged.
int CTunerTDA8275::Init() {
    auto lock = Lock();
    if (!m_pBus) return 0;
    LogPrintf("Init TDA8275\n");
    for (int i = 0; i < 3; ++i) {
        OpenPath();
        m_pBus->WriteI2c(kAddress, 0x00, sizeof kBlockI, kBlockI);
        ClosePath();
        if (i == 0) Pause(30);
        if (i == 1) Pause(60);
    }
    return 1;
}

int CTunerTDA8275::EnterSleep() {
    auto lock = Lock();
    if (!m_pBus) return 0;
    LogPrintf("Sleep TDA8275\n");
    return 1;
}

int CTunerTDA8275::SetFrequency(std::uint32_t frequencyKHz, std::int32_t /*bandwidthMHz*/) {
    auto lock = Lock();
    if (!m_pBus) return 0;
    IRegisterBus& dev = *m_pBus;

    LogPrintf("\nWriteTDA8275Freq");
    LogPrintf("\n--- FREQ = %d kHz ---", static_cast<int>(frequencyKHz));
    const Programme p = Compute(frequencyKHz);
    // Nothing has been sent yet, so a frequency outside the table leaves the chip as it was.
    if (p.row < 0) return 0;
    LogPrintf("\n--- Nd = %d ---", static_cast<int>(p.nd));
    LogPrintf("\n--- Nd = %x ---", p.nd);
    LogPrintf("\n--- NdLsb = %x ---", p.s1[1]);
    LogPrintf("\n--- NdMsb = %x ---", p.s1[0]);

    LogPrintf("%s", kSeparator);
    LogBlock(p.s1);
    OpenPath();
    dev.WriteI2c(kAddress, 0x00, sizeof p.s1, p.s1);
    // The path and the tuner's lock are both held through this pause, so another thread's
    // operation on a shared tuner waits, and the second block needs no new OpenPath.
    Pause(550);

    LogPrintf("%s", kSeparator);
    LogBlock(p.s2);
    LogPrintf("%s", kSeparator);
    dev.WriteI2c(kAddress, 0x00, sizeof p.s2, p.s2);
    ClosePath();
    return 1;
}

int CTunerTDA8275::IsPllLocked() {
    auto lock = Lock();
    if (!m_pBus) return 0;
    std::uint8_t status[3] = {0, 0, 0};
    OpenPath();
    int ok = m_pBus->ReadI2c(kAddress, sizeof status, status);
    LogPrintf("\n--- 8275Status1 = %02X %02X %02X ---\n", status[0], status[1], status[2]);
    ClosePath();
    // Needs both a successful read and bit 0x40 of the first byte; the status bytes are logged
    // either way.
    return (ok && (status[0] & 0x40)) ? 1 : 0;
}
