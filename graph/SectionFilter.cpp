/*
 * Answers blocking requests for MPEG-2 table sections from a transport stream that another thread
 * pushes in. ReadSections lists a request held on its own stack and sleeps; Feed cuts the bytes
 * into 188-byte packets, FeedPacket passes each to the open requests for its PID, and OfferSection
 * decides whether a section completes the answer. One lock guards the list, the requests in it,
 * the closed flag and the partial packet, so the streaming thread cannot touch a request once its
 * reader has removed it.
 */
#include "graph/SectionFilter.h"
#include "base/TsPacket.h"

#include <chrono>
#include <cstring>

#include "si/SectionAssembler.h"
#include "si/TableCollector.h"

struct CSectionFilter::Request {
    std::uint16_t pid;
    std::uint8_t tableId;
    std::optional<std::uint16_t> extension;
    bool wholeTable;
    CSectionAssembler assembler;
    // Each request has its own assembler and collector, so two readers of the same PID progress
    // independently.
    CTableCollector table{-1, -1};               // a whole-table request
    std::vector<std::vector<std::uint8_t>> got;  // the answer
    bool done = false;
    explicit Request(std::uint16_t p) : pid(p), assembler(p) {}
};

CSectionFilter::CSectionFilter() = default;
CSectionFilter::~CSectionFilter() {
    Close();
}

void CSectionFilter::Close() {
    std::lock_guard<std::mutex> guard(m_lock);
    m_closed = true;
    m_cv.notify_all();
}

bool CSectionFilter::IsClosed() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_closed;
}

int CSectionFilter::PendingRequests() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return static_cast<int>(m_requests.size());
}

HRESULT CSectionFilter::ReadSections(std::uint16_t pid, std::uint8_t tableId,
                                     std::optional<std::uint16_t> tableIdExtension,
                                     std::uint32_t timeoutMs, bool wholeTable,
                                     std::vector<std::vector<std::uint8_t>>& sections) {
    sections.clear();
    // A PID has 13 bits, so 0x1FFF is the largest possible.
    if (pid > 0x1FFF) return E_INVALIDARG;
    Request request(pid);
    request.tableId = tableId;
    request.extension = tableIdExtension;
    request.wholeTable = wholeTable;
    request.assembler.SetCrcCheck(true);

    std::unique_lock<std::mutex> lock(m_lock);
    if (m_closed) return E_FAIL;
    m_requests.push_back(&request);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    // Waiting releases the lock, which lets Feed in. One notify wakes every reader, so the
    // predicate sends those without an answer back to sleep, and the fixed deadline keeps such
    // wake-ups from prolonging the time-out.
    m_cv.wait_until(lock, deadline, [&] { return request.done || m_closed; });
    // Must happen before returning, still under the lock: the list holds the address of a local
    // variable. An answer completed just before Close still counts, as `done` is what is tested
    // next.
    m_requests.remove(&request);
    if (!request.done) return E_FAIL;  // time-out or closed
    sections = std::move(request.got);
    return sections.empty() ? E_FAIL : S_OK;
}

void CSectionFilter::Feed(const std::uint8_t* data, std::size_t size) {
    std::lock_guard<std::mutex> guard(m_lock);
    if (m_requests.empty() || m_closed) {
        // Bytes passed over here leave a gap in the stream, so an old partial packet must not be
        // joined to later data.
        m_partialSize = 0;
        return;
    }
    // Complete a packet split across buffers first.
    if (m_partialSize > 0) {
        // A 200-byte buffer gives one packet and leaves 12 bytes; the next call then needs 176
        // more. A buffer shorter than that is added whole and the packet stays partial.
        std::size_t need = 188 - m_partialSize;
        std::size_t take = size < need ? size : need;
        std::memcpy(m_partial + m_partialSize, data, take);
        m_partialSize += take;
        data += take;
        size -= take;
        if (m_partialSize < 188) return;
        FeedPacket(m_partial);
        m_partialSize = 0;
    }
    while (size > 0) {
        if (data[0] != 0x47) {  // lost sync: look for the next sync byte
            // The search starts one byte on, so each round makes progress. With no further 0x47
            // the rest of the buffer is dropped.
            const void* next = size > 1 ? std::memchr(data + 1, 0x47, size - 1) : nullptr;
            if (!next) return;
            size -= static_cast<const std::uint8_t*>(next) - data;
            data = static_cast<const std::uint8_t*>(next);
            continue;
        }
        if (size < 188) {  // the rest comes with the next buffer
            std::memcpy(m_partial, data, size);
            m_partialSize = size;
            return;
        }
        FeedPacket(data);
        data += 188;
        size -= 188;
    }
}

void CSectionFilter::FeedPacket(const std::uint8_t* packet) {
    const std::uint16_t pid = ts::PacketPid(packet);
    bool woke = false;
    for (Request* r : m_requests) {
        if (r->done || r->pid != pid) continue;
        int n = r->assembler.PushPacket(packet);
        // One packet can finish several sections; stopping at `done` keeps later ones out of an
        // answer that is already complete.
        for (int i = 0; i < n && !r->done; ++i) {
            auto s = r->assembler.Section(i);
            OfferSection(*r, s.data(), s.size());
        }
        woke = woke || r->done;
    }
    if (woke) m_cv.notify_all();
}

void CSectionFilter::OfferSection(Request& r, const std::uint8_t* s, std::size_t size) {
    if (size < 3 || s[0] != r.tableId) return;
    const bool longForm = (s[1] & 0x80) != 0;
    if (!longForm) {  // short sections have no extension or numbering
        // A request that names an extension cannot match a short section. Otherwise a single short
        // section is the full answer, even when the whole table was asked for.
        if (r.extension) return;
        r.got.emplace_back(s, s + size);
        r.done = true;
        return;
    }
    if (size < 12) return;  // header of 8 bytes and the CRC
    // The extension is big-endian: bytes 0x12 and 0x34 give 0x1234.
    const std::uint16_t ext = static_cast<std::uint16_t>(s[3] << 8 | s[4]);
    if (r.extension && *r.extension != ext) return;
    if (!r.wholeTable) {
        r.got.emplace_back(s, s + size);
        r.done = true;
        return;
    }
    if (r.table.AddSection(s, size)) {
        r.got = r.table.TakeSections();
        r.done = true;
    }
}
