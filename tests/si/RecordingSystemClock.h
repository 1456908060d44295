#pragma once
// A system clock that records what it is asked to take and never touches the machine's time.
#include <mutex>
#include <vector>

#include "base/SystemClock.h"

namespace sitest {

class CRecordingSystemClock : public ISystemClock {
public:
    bool accept = true;

    bool SetUtc(const UtcDateTime& utc) override {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_calls.push_back(utc);
        return accept;
    }
    std::vector<UtcDateTime> Calls() const {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_calls;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<UtcDateTime> m_calls;
};

}  // namespace sitest
