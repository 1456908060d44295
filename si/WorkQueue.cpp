#include "si/WorkQueue.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>

#include "si/WorkItem.h"

struct CWorkQueue::State {
    bool autoDelete = true;
    std::mutex fifoMutex;  // guards fifo, running, shuttingDown
    std::condition_variable workAvailable;
    std::deque<CWorkItem*> fifo;
    CWorkItem* running = nullptr;
    bool shuttingDown = false;
    std::mutex workerMutex;  // guards workers; stop is written under it
    std::vector<std::thread> workers;
    std::atomic<bool> stop{false};  // also read by the workers under fifoMutex
};

namespace {

void WorkerLoop(std::shared_ptr<CWorkQueue::State> state) {
    std::unique_lock<std::mutex> lock(state->fifoMutex);
    for (;;) {
        state->workAvailable.wait(
            lock, [&] { return state->shuttingDown || state->stop || !state->fifo.empty(); });
        if (state->shuttingDown || state->stop) break;
        CWorkItem* job = state->fifo.front();
        state->fifo.pop_front();
        state->running = job;
        lock.unlock();
        try {
            job->Run();
        } catch (...) {
            // A failing job must not end the worker.
        }
        lock.lock();
        state->running = nullptr;
        if (state->shuttingDown) {
            // Shutdown cancelled this job and left its destruction to us.
            lock.unlock();
            delete job;
            return;
        }
        if (state->autoDelete) {
            lock.unlock();
            delete job;
            lock.lock();
        }
    }
}

}  // namespace

CWorkQueue::CWorkQueue(int workers, bool autoDelete) : m_state(std::make_shared<State>()) {
    m_state->autoDelete = autoDelete;
    if (workers < 1) workers = 1;
    std::lock_guard<std::mutex> guard(m_state->workerMutex);
    for (int i = 0; i < workers; ++i) m_state->workers.emplace_back(WorkerLoop, m_state);
}

CWorkQueue::~CWorkQueue() {
    Shutdown();
}

bool CWorkQueue::Post(CWorkItem* job) {
    if (!job) return false;
    {
        std::lock_guard<std::mutex> guard(m_state->fifoMutex);
        if (!m_state->shuttingDown) {
            m_state->fifo.push_back(job);
            m_state->workAvailable.notify_one();
            return true;
        }
    }
    delete job;
    return true;
}

void CWorkQueue::Shutdown() {
    std::deque<CWorkItem*> pending;
    bool busy = false;
    {
        std::lock_guard<std::mutex> guard(m_state->fifoMutex);
        if (m_state->shuttingDown) return;
        m_state->shuttingDown = true;
        pending.swap(m_state->fifo);
        if (m_state->running) {
            m_state->running->Cancel();
            busy = true;
        }
    }
    for (CWorkItem* job : pending) delete job;

    std::vector<std::thread> workers;
    {
        std::lock_guard<std::mutex> guard(m_state->workerMutex);
        m_state->stop = true;
        workers.swap(m_state->workers);
    }
    m_state->workAvailable.notify_all();
    const auto self = std::this_thread::get_id();
    for (std::thread& t : workers) {
        // An idle worker leaves at once; a busy one is not waited for. It keeps the shared
        // state alive and destroys its cancelled job when Run returns.
        if (!busy && t.get_id() != self)
            t.join();
        else
            t.detach();
    }
}

bool CWorkQueue::IsShuttingDown() const {
    std::lock_guard<std::mutex> guard(m_state->fifoMutex);
    return m_state->shuttingDown;
}

int CWorkQueue::PendingCount() const {
    std::lock_guard<std::mutex> guard(m_state->fifoMutex);
    return static_cast<int>(m_state->fifo.size());
}
