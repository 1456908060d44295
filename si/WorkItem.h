#pragma once
// CWorkItem: a job for CWorkQueue. Run is called once, on the queue's worker thread.
#include <atomic>

class CWorkItem {
public:
    virtual void Run() = 0;
    virtual ~CWorkItem() = default;

    // Marks the job as to do nothing more. Called by the queue's Shutdown from another thread
    // while Run may be in progress; it must not wait for Run to finish.
    virtual void Cancel() { m_cancelled.store(1); }
    bool IsCancelled() const { return m_cancelled.load() != 0; }

protected:
    std::atomic<int> m_cancelled{0};
};
