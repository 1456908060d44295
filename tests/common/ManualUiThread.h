#pragma once
// CManualUiThread: the session's user-interface thread in a test without an event loop. The
// thread that makes it is the user-interface thread; posted tasks wait in a queue until that
// thread drains it, so a test sees exactly which listener calls were posted and when they run.
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include "session/UiThread.h"

namespace vorn_test {

class CManualUiThread : public IUiThread {
public:
    CManualUiThread() : m_thread(std::this_thread::get_id()) {}
    bool IsCurrent() const override { return std::this_thread::get_id() == m_thread; }
    void Post(std::function<void()> task) override {
        std::lock_guard<std::mutex> lock(m_lock);
        m_tasks.push_back(std::move(task));
    }
    // Runs the waiting tasks, also those they post, in order; answers how many ran.
    std::size_t Drain() {
        std::size_t ran = 0;
        for (;;) {
            std::function<void()> task;
            {
                std::lock_guard<std::mutex> lock(m_lock);
                if (m_tasks.empty()) return ran;
                task = std::move(m_tasks.front());
                m_tasks.pop_front();
            }
            task();
            ++ran;
        }
    }

private:
    std::thread::id m_thread;
    std::mutex m_lock;
    std::deque<std::function<void()>> m_tasks;
};

}  // namespace vorn_test
