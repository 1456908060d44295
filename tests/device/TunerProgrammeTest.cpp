// The synthesiser arithmetic and band tables of both chips, on the worked examples.
#include <gtest/gtest.h>

#include <vector>

#include "device/TunerTDA8274.h"
#include "device/TunerTDA8275.h"

namespace {

struct Case8274 {
    std::uint32_t frequency;
    int row;
    long double oscillator;
    std::uint32_t n;
    std::vector<std::uint8_t> control;
    std::uint8_t finalByte;
};

TEST(TDA8274Programme, WorkedExamples) {
    const std::vector<Case8274> cases = {
        {474000, 17, 2874000, 1961984, {0x1D, 0xF0, 0x00, 0x40, 0x33}, 0x9B},
        {858000, 24, 3452000, 3534848, {0x35, 0xF0, 0x00, 0x41, 0x1C}, 0x8B},
        {177500, 9, 2920000, 2990080, {0x2D, 0xA0, 0x00, 0x40, 0x91}, 0x9B},
        // Fr exactly 62.0 MHz sits on the bound of rows 0 and 1: the lower row wins.
        {57000, 0, 8 * 4 * 1.5L * 62000, 2031616, {}, 0x9B},
        // 553000 kHz is no longer below the high-band threshold.
        {553000, 20, 2232000, 2285568, {}, 0x8B},
        {552999, 20, 2231996, 2285563, {}, 0x9B},
    };
    for (const Case8274& c : cases) {
        SCOPED_TRACE(c.frequency);
        const CTunerTDA8274::Programme p = CTunerTDA8274::Compute(c.frequency);
        EXPECT_EQ(p.row, c.row);
        EXPECT_EQ(p.oscillator, c.oscillator);
        EXPECT_EQ(p.n, c.n);
        EXPECT_TRUE(p.oscillatorInWindow);
        for (std::size_t i = 0; i < c.control.size(); ++i)
            EXPECT_EQ(p.control[i], c.control[i]) << i;
        EXPECT_EQ(p.finalByte, c.finalByte);
    }
}

TEST(TDA8274Programme, OutsideTheBandTable) {
    EXPECT_EQ(CTunerTDA8274::Compute(45000).row, -1);   // Fr = 50 MHz
    EXPECT_EQ(CTunerTDA8274::Compute(870000).row, -1);  // Fr = 875 MHz
    EXPECT_EQ(CTunerTDA8274::Compute(869000).row, 24);  // Fr = 874 MHz, the last bound
    EXPECT_EQ(CTunerTDA8274::Compute(46000).row, 0);    // Fr = 51 MHz, the first bound
}

TEST(TDA8274Programme, OscillatorWindowExcludesItsBounds) {
    // Row 16 (370..454 MHz, Div 2, H 0): V = 8 x Ft, which passes 3,500,000 at Fr = 437.5 MHz.
    const auto inside = CTunerTDA8274::Compute(432499);
    const auto onBound = CTunerTDA8274::Compute(432500);
    const auto above = CTunerTDA8274::Compute(435000);
    EXPECT_EQ(onBound.row, 16);
    EXPECT_EQ(onBound.oscillator, 3500000);
    EXPECT_TRUE(inside.oscillatorInWindow);
    EXPECT_FALSE(onBound.oscillatorInWindow);
    EXPECT_FALSE(above.oscillatorInWindow);
    // Outside the window the synthesiser is still programmed.
    EXPECT_EQ(above.n, 3604480u);
}

struct Case8275 {
    std::uint32_t frequency;
    int row;
    std::uint32_t nd;
    std::vector<std::uint8_t> s1;  // leading bytes
    std::vector<std::uint8_t> s2;
};

TEST(TDA8275Programme, WorkedExamples) {
    const std::vector<Case8275> cases = {
        {474000,
         15,
         1961984,
         {0x1D, 0xF0, 0x00, 0x02, 0x03, 0x9B, 0x0B, 0x04, 0x20, 0xFF, 0xC0, 0x00, 0x39},
         {0x1D, 0xF0, 0x00, 0x02, 0x03, 0xAF, 0x3B, 0x04, 0x20, 0xFF, 0xC0, 0x01, 0x19}},
        {858000, 23, 3534848, {0x35, 0xF0, 0x00, 0x03, 0x1C, 0x8B}, {}},
        {226500, 11, 1896448, {0x1C, 0xF0, 0x00, 0x02, 0x22, 0xBB}, {}},
        // Row 24 has B3 = 2: byte 3 is 0x02, the same as rows with B3 = 0.
        {880000, 24, 3624960, {0x37, 0x50, 0x00, 0x02, 0x1C, 0x8B}, {}},
        // Row 0 divides by 16.
        {45000, 0, 3276800, {0x32, 0x00, 0x00, 0x02, 0x98, 0xBB}, {}},
    };
    for (const Case8275& c : cases) {
        SCOPED_TRACE(c.frequency);
        const CTunerTDA8275::Programme p = CTunerTDA8275::Compute(c.frequency);
        EXPECT_EQ(p.row, c.row);
        EXPECT_EQ(p.nd, c.nd);
        for (std::size_t i = 0; i < c.s1.size(); ++i)
            EXPECT_EQ(p.s1[i], c.s1[i]) << "S1 byte " << i;
        for (std::size_t i = 0; i < c.s2.size(); ++i)
            EXPECT_EQ(p.s2[i], c.s2[i]) << "S2 byte " << i;
    }
}

TEST(TDA8275Programme, OutsideTheBandTable) {
    EXPECT_EQ(CTunerTDA8275::Compute(907000).row, -1);  // F = 912 MHz
    EXPECT_EQ(CTunerTDA8275::Compute(43000).row, -1);   // F = 48 MHz
    EXPECT_EQ(CTunerTDA8275::Compute(906000).row, 24);  // F = 911 MHz
    EXPECT_EQ(CTunerTDA8275::Compute(44000).row, 0);    // F = 49 MHz
    // A shared bound takes the lower row: 56.875 MHz is row 0, just above it row 1.
    EXPECT_EQ(CTunerTDA8275::FindBand(56.875L), 0);
    EXPECT_EQ(CTunerTDA8275::FindBand(56.876L), 1);
}

}  // namespace
