#pragma once
// Section requests on a graph manager's section source, run as the session's section service
// runs them: one worker, the request's PID lent to slot 5 of the channel's PID table while it
// reads, then given back. Declared after the graph manager and the channel, so it goes first.
#include <cstdint>
#include <memory>

#include "graph/GraphManager.h"
#include "graph/SectionFilter.h"
#include "si/SectionRequest.h"
#include "si/SectionSource.h"
#include "si/WorkQueue.h"
#include "tests/graph/LiveFixture.h"

namespace graphtest {

class SectionWorker : private ISectionRequestHost {
public:
    SectionWorker(CGraphManager& graph, LiveChannel& channel)
        : m_graph(graph), m_channel(channel) {}
    bool Request(std::uint8_t tableId, std::uint16_t pid, std::uint32_t timeoutMs,
                 const SectionFilter* filter, ISectionCallback* callback, bool wholeTable) {
        return m_queue.Post(
            new CSectionRequest(wholeTable, pid, tableId, filter, timeoutMs, callback, this));
    }

private:
    HRESULT GetSectionSource(std::shared_ptr<ISectionSource>* source) override {
        *source = m_graph.GetSectionFilter();
        return *source ? S_OK : S_FALSE;
    }
    void LendPidSlot(std::uint16_t pid) override { m_channel.LendSlot(pid); }

    CGraphManager& m_graph;
    LiveChannel& m_channel;
    CWorkQueue m_queue{1, true};
};

}  // namespace graphtest
