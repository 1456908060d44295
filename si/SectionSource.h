#pragma once
// ISectionSource: what a section request needs from the live graph's section element.
// Given a PID, a table_id, an optional table_id_extension and a time-out, it answers within
// the time-out with the raw sections of the table (whole-table request: every section
// 0..last_section_number of one version, in section_number order) or with one section, each
// starting with its table_id byte as broadcast, or with a failure.
//
// Contract:
//  - ReadSections blocks the calling thread (the section worker) for at most `timeoutMs`
//    (plus scheduling slack). It may be called while the graph is being torn down: the caller
//    holds a shared_ptr to the source for the whole call, so the source must stay usable as an
//    object even after its element left the pipeline (it then fails or times out).
//  - Returns S_OK with at least one section in `sections`; a failure code (E_FAIL on a
//    time-out or an error) with `sections` empty otherwise.
//  - Thread-safe: several requests may be outstanding from different threads.
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "base/HResult.h"

class ISectionSource {
public:
    virtual ~ISectionSource() = default;
    virtual HRESULT ReadSections(std::uint16_t pid, std::uint8_t tableId,
                                 std::optional<std::uint16_t> tableIdExtension,
                                 std::uint32_t timeoutMs, bool wholeTable,
                                 std::vector<std::vector<std::uint8_t>>& sections) = 0;
};

// The description of the table_id_extension filter a request carries (only these fields are
// used). It lives in the caller's storage; the request only points at it.
struct SectionFilter {
    std::uint8_t version = 1;
    std::uint16_t size = 124;
    bool useTableIdExtension = false;  // filter on table_id_extension
    std::uint16_t tableIdExtension = 0;
};

// What a section request needs from its host, which knows the graph that plays and the PID
// table (the session's section service).
//
// Contract:
//  - Both calls come from the section worker thread. Shutting the section queue down waits
//    for a call in progress to return, so neither may need a lock that the thread shutting the
//    queue down holds at that moment.
//  - GetSectionSource: S_OK with *source set when the live graph has a section element;
//    S_FALSE with *source null when there is no live graph or no section element (the request
//    then does nothing); a failure code when the element exists but its section-reading
//    interface cannot be obtained (the request reports it).
//  - LendPidSlot(pid): puts `pid` into slot 5 of the session's PID table and sends the
//    table to the driver (SetPidFilter); LendPidSlot(0) gives the slot back. Never called for a
//    request that was cancelled (the queue shutting down), so a torn-down host is not touched.
class ISectionRequestHost {
public:
    virtual ~ISectionRequestHost() = default;
    virtual HRESULT GetSectionSource(std::shared_ptr<ISectionSource>* source) = 0;
    virtual void LendPidSlot(std::uint16_t pid) = 0;
};
