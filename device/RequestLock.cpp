#include "device/RequestLock.h"

void CRequestLock::lock() {
    const std::thread::id self = std::this_thread::get_id();
    std::unique_lock<std::mutex> guard(m_mutex);
    if (m_depth > 0 && m_owner == self) {
        ++m_depth;
        return;
    }
    const std::uint64_t ticket = m_nextTicket++;
    m_turn.wait(guard, [&] { return m_serving == ticket; });
    m_owner = self;
    m_depth = 1;
}

bool CRequestLock::try_lock() {
    const std::thread::id self = std::this_thread::get_id();
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_depth > 0 && m_owner == self) {
        ++m_depth;
        return true;
    }
    // Free and nobody waiting: the ticket drawn is the one served.
    if (m_depth > 0 || m_serving != m_nextTicket) return false;
    ++m_nextTicket;
    m_owner = self;
    m_depth = 1;
    return true;
}

void CRequestLock::unlock() {
    // Woken while the inner mutex is still held: the next owner cannot return from lock(), and
    // so cannot destroy this lock, before the releasing thread is done with it.
    std::lock_guard<std::mutex> guard(m_mutex);
    if (--m_depth > 0) return;
    m_owner = std::thread::id();
    ++m_serving;
    m_turn.notify_all();
}
