#pragma once
// CWorkQueue: a FIFO of jobs run one after another by its worker thread(s).
//
//  - Post takes ownership of the job. After Shutdown has begun, a posted job is destroyed at
//    once without running.
//  - With auto-delete on, a job is destroyed after it has run. With it off, the poster keeps
//    ownership of jobs once they have run.
//  - An exception escaping Run is caught; the worker goes on with the next job.
//  - Shutdown (also run by the destructor) destroys the pending jobs, cancels the running one
//    and ends the workers without waiting for a running job: an idle worker is joined, a busy
//    one is let go and destroys its job itself when Run returns. Nothing such a worker may
//    still touch (the job, the queue's shared state) is freed before it has left it.
//
// Thread use: Post and Shutdown may be called from any thread, also from inside a job.
#include <memory>
#include <thread>
#include <vector>

class CWorkItem;

class CWorkQueue {
public:
    explicit CWorkQueue(int workers = 1, bool autoDelete = true);
    ~CWorkQueue();
    CWorkQueue(const CWorkQueue&) = delete;
    CWorkQueue& operator=(const CWorkQueue&) = delete;

    // False only when the queue could not take the job (null job).
    bool Post(CWorkItem* job);
    void Shutdown();

    bool IsShuttingDown() const;
    // Jobs waiting (not counting the running one); for tests.
    int PendingCount() const;

    struct State;  // shared with the workers

private:
    std::shared_ptr<State> m_state;
};
