#pragma once
// SessionOptions: the options the viewer session works by, owned by the session. The settings
// store's loader fills them at start and stores them at exit (app/SessionOptionsSettings.h); the
// settings page changes them while the viewer runs. Atomics: the section worker and the scan
// thread read them without a lock.
#include <atomic>
#include <cstdint>

#include "si/NetworkTextTables.h"

struct SessionOptions {
    std::atomic<std::int32_t> timeShifting{0};
    std::atomic<std::int32_t> eventInfo{1};
    std::atomic<std::int32_t> timeSync{0};
    // 1 on a system that cannot do time shifting.
    std::atomic<std::int32_t> noTimeShiftingPlatform{1};
    // A scan has the device to itself: signal supervision leaves it alone.
    std::atomic<std::int32_t> scanning{0};
    // The character table of texts without a selector, per original network (the settings'
    // BroadcastText/NetworkTables); the scan and the event decoding read it.
    CNetworkTextTables textTables;
};
