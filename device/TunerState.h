#pragma once
// CTunerState: the last tuning request and the signal figures, written by the tuner and read
// by every thread as one FrontEndStatus snapshot. Owned by CDeviceIo, so the values outlive
// the tuner objects a re-open replaces.
#include <cstdint>
#include <mutex>

#include "device/FrontEnd.h"

class CTunerState {
public:
    FrontEndStatus Get() const {
        std::lock_guard<std::mutex> lock(m_lock);
        return m_status;
    }
    void SetTuning(std::int32_t frequencyKHz, std::int32_t channel, std::int32_t bandwidthMHz) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_status.frequencyKHz = frequencyKHz;
        m_status.channel = channel;
        m_status.bandwidthMHz = bandwidthMHz;
    }
    void SetLocked(bool locked) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_status.locked = locked;
    }
    void SetLevel(std::uint8_t level) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_status.level = level;
    }
    void SetQuality(std::int32_t quality) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_status.quality = quality;
    }
    void SetBitErrors(std::uint32_t bitErrors) {
        std::lock_guard<std::mutex> lock(m_lock);
        m_status.bitErrors = bitErrors;
    }

private:
    mutable std::mutex m_lock;  // a leaf: nothing else is taken while it is held
    FrontEndStatus m_status;
};
