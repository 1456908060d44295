/*
 * Turns each request into a job for a work queue that is made on first use. The job carries this
 * service, which supplies the section source and lends the PID slot, so the source is looked up
 * when it is needed and not when the request is posted.
 */
#include "session/SectionService.h"

#include <new>
#include <utility>

#include "session/PidTable.h"
#include "si/SectionRequest.h"
#include "si/WorkQueue.h"

CSectionService::CSectionService(CPidTable& pids, SourceProvider source)
    : m_pids(pids), m_source(std::move(source)) {}

CSectionService::~CSectionService() {
    Shutdown();
}

void CSectionService::SetSource(SourceProvider source) {
    std::lock_guard<std::mutex> lock(m_sourceLock);
    m_source = std::move(source);
}

bool CSectionService::Request(std::uint8_t tableId, std::uint16_t pid, std::uint32_t timeoutMs,
                              const SectionFilter* filter, ISectionCallback* callback,
                              bool wholeTable) {
    {
        std::lock_guard<std::mutex> lock(m_sourceLock);
        if (!m_source) return false;
    }
    if (!m_queue) {
        m_queue.reset(new (std::nothrow) CWorkQueue(1, true));
        if (!m_queue) return false;
    }
    // The filter travels as a plain pointer into a job that may run later, so the caller must keep
    // it alive.
    auto* job = new (std::nothrow)
        CSectionRequest(wholeTable, pid, tableId, filter, timeoutMs, callback, this);
    if (!job) return false;
    return m_queue->Post(job);
}

void CSectionService::Shutdown() {
    if (!m_queue) return;
    m_queue->Shutdown();
    // Makes a second Shutdown harmless; a later Request would build a new queue.
    m_queue.reset();
}

HRESULT CSectionService::GetSectionSource(std::shared_ptr<ISectionSource>* source) {
    // The provider is called under this lock, so it must not call SetSource or Request itself.
    std::lock_guard<std::mutex> lock(m_sourceLock);
    *source = m_source ? m_source() : nullptr;
    return *source ? S_OK : S_FALSE;
}

void CSectionService::LendPidSlot(std::uint16_t pid) {
    m_pids.LendSectionSlot(pid);
}
