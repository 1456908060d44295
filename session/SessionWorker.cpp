/*
 * A mutex-guarded queue feeds one thread: Post wakes it through m_wake, and Run signals m_idle
 * when it finds the queue empty.
 */
#include "session/SessionWorker.h"

CSessionWorker::CSessionWorker() : m_thread([this] { Run(); }) {}

CSessionWorker::~CSessionWorker() {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void CSessionWorker::Post(std::function<void()> task) {
    {
        std::lock_guard<std::mutex> lock(m_lock);
        m_tasks.push_back(std::move(task));
    }
    m_wake.notify_one();
}

void CSessionWorker::WaitIdle() {
    std::unique_lock<std::mutex> lock(m_lock);
    m_idle.wait(lock, [this] { return !m_busy && m_tasks.empty(); });
}

void CSessionWorker::Run() {
    for (;;) {
        std::function<void()> task;
        {
            std::unique_lock<std::mutex> lock(m_lock);
            m_busy = false;
            if (m_tasks.empty()) m_idle.notify_all();
            m_wake.wait(lock, [this] { return m_stop || !m_tasks.empty(); });
            // m_stop alone does not end the loop: with two tasks queued at destruction, both run
            // before this returns.
            if (m_tasks.empty()) return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
            m_busy = true;
        }
        // Runs unlocked, so a task may call Post itself; calling WaitIdle from one would block
        // forever, since m_busy stays true.
        task();
    }
}
