#pragma once
// CDvbSignalFigures: turns a frontend's statistics (DTV_STAT_*, in either scale, or the legacy
// FE_READ_SIGNAL_STRENGTH/SNR/BER figures) into the figures the viewer shows and supervises for
// the module: a level of 0..254 (255 is the module's "no reading" and shows as 0), a quality of
// 0..31 (the settings page's bar is full at 25) and an error count of which more than 600 means
// a failing picture.
//
//  - level: relative 0..65535 scaled to 0..254; decibel (0.001 dBm) -100 dBm .. -20 dBm
//    mapped linearly onto 0..254.
//  - quality: carrier-to-noise in whole dB (0.001 dB scale, 25 dB is a good DVB-T signal), or
//    relative 0..65535 scaled to 0..31; the legacy SNR counts as relative.
//  - errors: unlocked is kNoLockErrors. Locked, from the counters' growth since the last
//    reading: the post-Viterbi bit error rate times 10^6 (6e-4 is where the outer code gives
//    up), else the pre-Viterbi rate times 10^4; the uncorrected block rate times 10^4 (6%
//    broken blocks) where it is higher; else the legacy BER as the driver counts it. A reading
//    without new bits counted keeps the last figure.
#include <cstdint>

#include "device/FrontEnd.h"

struct DvbStat {
    int scale = 0;  // FE_SCALE_*; 0: not available
    std::int64_t value = 0;
};

struct DvbRawFigures {
    DvbStat strength, cnr, preErrors, preTotal, postErrors, postTotal, blockErrors, blockTotal;
    bool hasLegacyStrength = false, hasLegacySnr = false, hasLegacyBer = false;
    std::uint16_t legacyStrength = 0, legacySnr = 0;
    std::uint32_t legacyBer = 0;
};

class CDvbSignalFigures {
public:
    static constexpr std::uint32_t kNoLockErrors = 0xFFFFF;

    struct Figures {
        std::uint8_t level = 0;
        std::int32_t quality = 0;
        std::uint32_t bitErrors = kNoLockErrors;
    };

    // A new tuning: the counters start again.
    void Reset() { *this = CDvbSignalFigures(); }
    Figures Apply(const DvbRawFigures& raw, bool locked);

    static std::uint8_t LevelOf(const DvbRawFigures& raw);
    static std::int32_t QualityOf(const DvbRawFigures& raw);

private:
    struct Counter {
        bool seen = false;
        std::int64_t errors = 0, total = 0;
    };
    // The rate since the last reading times `scale`; -1 when the pair is not counted or no new
    // total was counted.
    static double RateSince(Counter& last, const DvbStat& errors, const DvbStat& total,
                            double scale);

    Counter m_pre, m_post, m_blocks;
    std::uint32_t m_lastErrors = 0;
};
