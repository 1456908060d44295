#pragma once
// CShownTuning: the tuning the settings page shows. That is the device's last tuning request;
// while nothing has been tuned it is channel 21 at 8 MHz (474000 kHz), and the page keeps
// showing that frequency until the device takes a tuning request. The default is the page's
// own: the device's status is never written for it.
#include <cstdint>

#include "device/FrontEnd.h"

class CShownTuning {
public:
    static constexpr std::int32_t kDefaultChannel = 21;
    static constexpr std::int32_t kDefaultBandwidthMHz = 8;
    static constexpr std::int32_t kDefaultFrequencyKHz = 474000;

    struct Tuning {
        std::int32_t channel = 0;
        std::int32_t frequencyKHz = 0;
        std::int32_t bandwidthMHz = 0;
        bool operator==(const Tuning&) const = default;
    };

    // What the page shows when it opens (channel 0: nothing tuned yet).
    Tuning Open(const FrontEndStatus& status) {
        m_atOpen = Of(status);
        m_default = m_atOpen.channel == 0;
        if (!m_default) return m_atOpen;
        return {kDefaultChannel, kDefaultFrequencyKHz, kDefaultBandwidthMHz};
    }
    // The frequency a status refresh shows.
    std::int32_t Frequency(const FrontEndStatus& status) const {
        const Tuning now = Of(status);
        return m_default && now == m_atOpen ? kDefaultFrequencyKHz : now.frequencyKHz;
    }

private:
    static Tuning Of(const FrontEndStatus& s) {
        return {s.channel, s.frequencyKHz, s.bandwidthMHz};
    }

    Tuning m_atOpen;
    bool m_default = false;
};
