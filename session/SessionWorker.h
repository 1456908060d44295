#pragma once
// CSessionWorker: the one thread the session runs its slow device work on (the tune of a switch
// with its pauses, the status tick's signal read), so the user-interface thread keeps answering.
// Tasks run one after another in the order they were posted; the destructor runs the tasks
// still waiting, then ends the thread.
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class CSessionWorker {
public:
    CSessionWorker();
    ~CSessionWorker();
    CSessionWorker(const CSessionWorker&) = delete;
    CSessionWorker& operator=(const CSessionWorker&) = delete;

    void Post(std::function<void()> task);
    // Blocks until every task posted so far has run.
    void WaitIdle();

private:
    void Run();

    std::mutex m_lock;
    std::condition_variable m_wake;
    std::condition_variable m_idle;
    bool m_busy = false;
    std::deque<std::function<void()>> m_tasks;
    bool m_stop = false;
    std::thread m_thread;
};
