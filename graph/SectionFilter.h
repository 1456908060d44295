#pragma once
// CSectionFilter: the live graph's section source. The source's transport stream is teed into
// the element "SectionFilter" (an appsink); every buffer it receives is handed to Feed on the
// streaming thread. Requests (from the section worker) name a PID, a table_id, optionally a
// table_id_extension, a time-out and whether the whole table is wanted; Feed assembles the
// sections of the requested PIDs only, so without requests it costs one lock per buffer.
//
// A whole table is collected by CTableCollector: every section 0..last_section_number of one
// version (a new version while collecting restarts the collection), answered in section_number
// order. Sections with section_syntax_indicator set must pass their CRC-32.
//
// Thread use: Feed on the streaming thread; ReadSections from any number of threads; Close
// (teardown) wakes every waiting request with a failure, after which requests fail at once.
#include <condition_variable>
#include <cstdint>
#include <list>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "si/SectionSource.h"

class CSectionAssembler;

class CSectionFilter : public ISectionSource {
public:
    CSectionFilter();
    ~CSectionFilter() override;

    HRESULT ReadSections(std::uint16_t pid, std::uint8_t tableId,
                         std::optional<std::uint16_t> tableIdExtension, std::uint32_t timeoutMs,
                         bool wholeTable,
                         std::vector<std::vector<std::uint8_t>>& sections) override;

    // Transport packets from the stream; a partial packet at the end is kept for the next call.
    void Feed(const std::uint8_t* data, std::size_t size);
    // No more data will come: fail every request now and from now on.
    void Close();
    bool IsClosed() const;
    // Requests waiting right now (tests).
    int PendingRequests() const;

private:
    struct Request;
    void FeedPacket(const std::uint8_t* packet);
    static void OfferSection(Request& r, const std::uint8_t* section, std::size_t size);

    mutable std::mutex m_lock;
    std::condition_variable m_cv;
    std::list<Request*> m_requests;
    bool m_closed = false;
    std::uint8_t m_partial[188];
    std::size_t m_partialSize = 0;
};
