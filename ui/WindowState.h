#pragma once
// WindowState: the state the windows share, held by whoever makes the main window (the
// program's run of it, or a test) and handed in through its context. Atomics: the display
// reads them from the video thread.
#include <atomic>
#include <cstdint>

struct WindowState {
    // 1: English user interface, 0: German (takes effect at the next start; stored at exit).
    std::atomic<std::int32_t> english{0};
    std::atomic<std::int32_t> fullScreen{0};
    // Set when the main window starts to close; the display stops drawing from then on.
    std::atomic<std::int32_t> closing{0};
};
