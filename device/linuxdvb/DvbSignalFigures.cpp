/*
 * Reduces one set of raw frontend readings to a level, a quality and an error count. Level and
 * quality depend on the current reading alone, with statistics preferred to the legacy figures.
 * The error count needs history: each counter pair is compared with its previous values, and the
 * last result is kept for readings that bring nothing new. Apply is therefore to be called once
 * per reading, with Reset between tunings.
 */
#include "device/linuxdvb/DvbSignalFigures.h"

#include <linux/dvb/frontend.h>

#include <algorithm>
#include <cmath>

namespace {

// Clamping first keeps the result within 0..top: 32768 with top 254 gives 127, and 70000 counts as
// 65535 and gives 254.
std::uint8_t ScaleRelative(std::int64_t value, int top) {
    const std::int64_t v = std::clamp<std::int64_t>(value, 0, 65535);
    return static_cast<std::uint8_t>(v * top / 65535);
}

}  // namespace

std::uint8_t CDvbSignalFigures::LevelOf(const DvbRawFigures& raw) {
    if (raw.strength.scale == FE_SCALE_RELATIVE) return ScaleRelative(raw.strength.value, 254);
    if (raw.strength.scale == FE_SCALE_DECIBEL) {
        constexpr std::int64_t kFloor = -100000, kTop = -20000;  // 0.001 dBm
        const std::int64_t v = std::clamp(raw.strength.value, kFloor, kTop);
        // -60 dBm arrives as -60000: 40000 * 254 / 80000 = 127.
        return static_cast<std::uint8_t>((v - kFloor) * 254 / (kTop - kFloor));
    }
    if (raw.hasLegacyStrength) return ScaleRelative(raw.legacyStrength, 254);
    return 0;
}

std::int32_t CDvbSignalFigures::QualityOf(const DvbRawFigures& raw) {
    // Adding 500 rounds to the nearest dB: 24600 becomes 25.
    if (raw.cnr.scale == FE_SCALE_DECIBEL)
        return static_cast<std::int32_t>(
            std::clamp<std::int64_t>((raw.cnr.value + 500) / 1000, 0, 31));
    if (raw.cnr.scale == FE_SCALE_RELATIVE) return ScaleRelative(raw.cnr.value, 31);
    if (raw.hasLegacySnr) return ScaleRelative(raw.legacySnr, 31);
    return 0;
}

double CDvbSignalFigures::RateSince(Counter& last, const DvbStat& errors, const DvbStat& total,
                                    double scale) {
    if (errors.scale != FE_SCALE_COUNTER || total.scale != FE_SCALE_COUNTER) return -1;
    // Counters that went backwards were reset by the driver: they count from zero again.
    const bool restarted = !last.seen || errors.value < last.errors || total.value < last.total;
    // With scale 1e6, 60 new errors in 100000 new bits give 600.
    const std::int64_t newErrors = restarted ? errors.value : errors.value - last.errors;
    const std::int64_t newTotal = restarted ? total.value : total.value - last.total;
    last.seen = true;
    last.errors = errors.value;
    last.total = total.value;
    // The values are stored before this return, so the next reading is measured from this one.
    if (newTotal <= 0) return -1;
    return static_cast<double>(std::max<std::int64_t>(newErrors, 0)) * scale /
           static_cast<double>(newTotal);
}

CDvbSignalFigures::Figures CDvbSignalFigures::Apply(const DvbRawFigures& raw, bool locked) {
    Figures f;
    f.level = LevelOf(raw);
    f.quality = QualityOf(raw);
    const double post = RateSince(m_post, raw.postErrors, raw.postTotal, 1e6);
    const double pre = RateSince(m_pre, raw.preErrors, raw.preTotal, 1e4);
    const double blocks = RateSince(m_blocks, raw.blockErrors, raw.blockTotal, 1e4);
    const bool counted = raw.postErrors.scale == FE_SCALE_COUNTER ||
                         raw.preErrors.scale == FE_SCALE_COUNTER ||
                         raw.blockErrors.scale == FE_SCALE_COUNTER;
    // Missing rates are -1, so the maximum below ignores a missing block rate and stays negative
    // only when all three are missing.
    double rate = post >= 0 ? post : pre;
    rate = std::max(rate, blocks);
    if (rate >= 0)
        m_lastErrors = static_cast<std::uint32_t>(
            std::min<double>(std::lround(rate), static_cast<double>(kNoLockErrors)));
    else if (!counted && raw.hasLegacyBer)
        m_lastErrors = std::min(raw.legacyBer, kNoLockErrors);
    else if (!counted)
        m_lastErrors = 0;
    // m_lastErrors is kept while unlocked and shows again once the lock is back.
    f.bitErrors = locked ? m_lastErrors : kNoLockErrors;
    return f;
}
