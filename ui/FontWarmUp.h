#pragma once
// CFontWarmUp: fills the toolkit's font database (fontconfig's configuration and caches) on a
// thread of its own while start-up goes on (the program starts it as the module opens, whose
// pauses leave the machine idle), so that the main window finds it filled when it lays out its
// first texts. The database is shared between threads and guarded by the toolkit; the main
// window simply waits for it when it comes first. Joined when destroyed.
#include <thread>

class CFontWarmUp {
public:
    CFontWarmUp() = default;
    ~CFontWarmUp();
    CFontWarmUp(const CFontWarmUp&) = delete;
    CFontWarmUp& operator=(const CFontWarmUp&) = delete;

    // Starts the filling; a second call does nothing.
    void Start();

private:
    std::thread m_thread;
};
