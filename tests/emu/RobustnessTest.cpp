// Bad input never crashes the emulator's parsers: seeded random broadcast texts and streams,
// and packets whose adaptation fields lie about their length.
#include <gtest/gtest.h>

#include <random>

#include "emu/BroadcastFile.h"
#include "emu/MuxStream.h"
#include "tests/emu/EmuTestSupport.h"

namespace {

TEST(RobustnessTest, RandomBroadcastTexts) {
    std::mt19937 rng(20261218);
    const std::string alphabet = "[]=;#\"%\\ \t\r\nmuxodle_frequency_khz0123456789abcTDA8275";
    for (int round = 0; round < 2000; ++round) {
        std::string text;
        const int length = static_cast<int>(rng() % 400);
        for (int i = 0; i < length; ++i) text.push_back(alphabet[rng() % alphabet.size()]);
        EmuConfig config;
        std::string error;
        if (!ParseBroadcastText(text, "/base", &config, &error)) {
            EXPECT_FALSE(error.empty());
        }
    }
}

TEST(RobustnessTest, RandomStreamsAndLyingAdaptationFields) {
    std::mt19937 rng(7);
    for (int round = 0; round < 200; ++round) {
        std::vector<std::uint8_t> bytes(rng() % 4000);
        for (auto& b : bytes) b = (rng() % 4 == 0) ? 0x47 : static_cast<std::uint8_t>(rng());
        CMuxStream stream;
        stream.Assign(bytes.data(), bytes.size(), 0);
        EXPECT_GT(stream.Bitrate(), 0u);
        for (std::size_t i = 0; i < bytes.size() / 188 + 2; ++i) {
            if (const std::uint8_t* p = stream.Next()) {
                EXPECT_EQ(p[0], 0x47);
            }
        }
    }
    // Adaptation lengths 0, 6 (too short for a PCR) and 200 (past the packet) carry no PCR.
    std::vector<std::uint8_t> bytes;
    for (std::uint8_t length : {0, 6, 200}) {
        auto p = emu_test::MakePacket(0x100, 0, std::uint64_t{27000});
        p[4] = length;
        emu_test::Append(bytes, p);
    }
    EXPECT_EQ(CMuxStream::BitrateFromPcr(bytes.data(), 3), 0u);
    CMuxStream stream;
    stream.Assign(nullptr, 100, 0);
    EXPECT_FALSE(stream.HasPackets());
    EXPECT_EQ(stream.Next(), nullptr);
}

}  // namespace
