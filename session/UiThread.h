#pragma once
// The session's way onto the user-interface thread. The windows implement it with queued calls
// into the Qt event loop; tests with a queue they drain by hand.
#include <functional>

class IUiThread {
public:
    virtual ~IUiThread() = default;
    // True on the user-interface thread.
    virtual bool IsCurrent() const = 0;
    // Runs `task` on the user-interface thread later, after the tasks posted before it.
    virtual void Post(std::function<void()> task) = 0;
};
