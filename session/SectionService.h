#pragma once
// CSectionService: the viewer's section worker. Runs the session's section requests (the
// watched service's events, the time offset table) one after another on a thread of its own,
// reads each from the section source of the graph that plays, asked for when the request
// starts, and lends slot 5 of the session's PID table to the request's PID while it reads.
//
// Shutdown ends the worker: waiting requests are dropped unrun, the running one is cancelled
// without being waited for (it delivers nothing more and leaves the table alone); the next
// request starts a new worker. The session shuts the service down before it tears the graph
// down, so no request of the old graph runs on the next one and none gives its slot back into
// the next channel's table.
//
// Threads: Request and Shutdown on the user-interface thread; the source provider, the PID
// table and the request's callback are called on the worker.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "si/SectionSource.h"

class CPidTable;
class CWorkQueue;
class ISectionCallback;

class CSectionService : private ISectionRequestHost {
public:
    // The section source of the graph that plays, or null (no graph, or one without a section
    // element: the request then does nothing).
    using SourceProvider = std::function<std::shared_ptr<ISectionSource>()>;

    // Without a provider every request is refused (nothing is asked).
    explicit CSectionService(CPidTable& pids, SourceProvider source = {});
    ~CSectionService() override;
    CSectionService(const CSectionService&) = delete;
    CSectionService& operator=(const CSectionService&) = delete;

    // Replaces the provider (empty: requests are refused from now on).
    void SetSource(SourceProvider source);

    // Queues a request for table `tableId` on `pid`, filtered on the filter's
    // table_id_extension when it has one; `callback` gets the sections, on the worker. Neither
    // the filter nor the callback is owned: both must outlive the request or its cancellation.
    // False when nothing was queued (no provider, or the worker or job could not be made).
    bool Request(std::uint8_t tableId, std::uint16_t pid, std::uint32_t timeoutMs,
                 const SectionFilter* filter, ISectionCallback* callback, bool wholeTable);
    // Ends the worker (see above). Safe at any time, any number of times.
    void Shutdown();
    // A worker exists (a request was queued since the last shutdown).
    bool HasWorker() const { return m_queue != nullptr; }

private:
    HRESULT GetSectionSource(std::shared_ptr<ISectionSource>* source) override;
    void LendPidSlot(std::uint16_t pid) override;

    CPidTable& m_pids;
    mutable std::mutex m_sourceLock;  // guards m_source against the worker
    SourceProvider m_source;
    std::unique_ptr<CWorkQueue> m_queue;
};
