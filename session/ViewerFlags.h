#pragma once
// The viewer's option and state flags: one set, held by the application object and read by the
// session, the windows and the worker threads (atomics, so no lock is needed to read them).
#include <atomic>
#include <cstdint>

struct ViewerFlags {
    std::atomic<std::int32_t> m_bTimeShifting{0};
    std::atomic<std::int32_t> m_bEventInfo{1};
    std::atomic<std::int32_t> m_bTimeSync{0};
    // 1: English user interface, 0: German (takes effect at the next start).
    std::atomic<std::int32_t> m_bEnglish{0};
    std::atomic<std::int32_t> m_bFullScreen{0};
    // Set when the main window starts to close; the display stops drawing from then on.
    std::atomic<std::int32_t> m_bClosing{0};
    // 1 on a system that cannot do time shifting.
    std::atomic<std::int32_t> m_bNoTimeShiftingPlatform{1};
    // A scan has the device to itself: signal supervision leaves it alone.
    std::atomic<std::int32_t> m_bScanning{0};
    std::atomic<std::int32_t> m_bAboutBoxOpen{0};
};
