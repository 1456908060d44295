#pragma once
// CRequestLock: the re-entrant lock of CDeviceIo's requests, handed on in the order it was asked
// for. A plain mutex lets the streaming thread, which asks again the moment it lets go, take it
// back before a thread that has been waiting wakes up; here every thread that asks draws a ticket
// and the lock passes to the next ticket on release, so a waiting request runs after at most the
// requests that were ahead of it when it asked.
//
// Re-entrant: the owning thread takes it again without a ticket (Open and the requests it
// issues nest inside the request that re-opens). Meets the Lockable requirements of
// std::lock_guard and std::unique_lock.
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

class CRequestLock {
public:
    CRequestLock() = default;
    CRequestLock(const CRequestLock&) = delete;
    CRequestLock& operator=(const CRequestLock&) = delete;

    void lock();
    void unlock();
    bool try_lock();

private:
    std::mutex m_mutex;
    std::condition_variable m_turn;
    std::thread::id m_owner;
    unsigned m_depth = 0;
    std::uint64_t m_nextTicket = 0;  // drawn by the next thread that asks
    std::uint64_t m_serving = 0;     // the ticket whose holder owns the lock or takes it next
};
