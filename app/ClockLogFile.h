#pragma once
// CClockLogFile: a system clock for test runs of the executable. Instead of setting the
// machine's time it appends each UTC date and time it is given to a file, one
// "YYYY-MM-DD HH:MM:SS" line per call. Chosen at start-up only when VORN_CLOCK_LOG names
// that file.
#include <mutex>
#include <string>

#include "base/SystemClock.h"

class CClockLogFile : public ISystemClock {
public:
    static constexpr const char* kEnvironmentVariable = "VORN_CLOCK_LOG";

    explicit CClockLogFile(std::string path) : m_path(std::move(path)) {}
    // True when the line was written.
    bool SetUtc(const UtcDateTime& utc) override;

private:
    std::mutex m_lock;
    std::string m_path;
};
