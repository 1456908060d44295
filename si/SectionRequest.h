#pragma once
// CSectionRequest: one queued request for a table (or one section) from the live graph's
// section element, run on the section worker. Delivers what it got to its callback.
//
// Neither the filter description nor the callback is owned; the host (the session's section
// service) outlives every request that is not cancelled. After Cancel returns, the request calls
// neither the callback nor the host again.
#include <cstdint>
#include <mutex>

#include "si/SectionSource.h"
#include "si/WorkItem.h"

class ISectionCallback;

class CSectionRequest : public CWorkItem {
public:
    CSectionRequest(bool wholeTable, std::uint16_t pid, std::uint8_t tableId,
                    const SectionFilter* filter, std::uint32_t timeoutMs,
                    ISectionCallback* callback, ISectionRequestHost* host);
    ~CSectionRequest() override;

    void Run() override;
    void Cancel() override;

    int WholeTable() const { return m_wholeTable; }
    std::uint16_t Pid() const { return m_pid; }
    std::uint8_t TableId() const { return m_tableId; }
    const SectionFilter* Filter() const { return m_filter; }
    std::uint32_t Timeout() const { return m_timeoutMs; }

private:
    int m_wholeTable;
    std::uint16_t m_pid;
    std::uint8_t m_tableId;
    const SectionFilter* m_filter;
    std::uint32_t m_timeoutMs;
    ISectionCallback* m_callback;
    ISectionRequestHost* m_host;
    std::recursive_mutex m_lock;  // held for the whole of Run
    std::mutex m_deliverLock;     // held while touching callback or host; Cancel takes it
};
