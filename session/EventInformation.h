#pragma once
// CEventInformation: the viewer's event information and clock synchronisation. Keeps the
// services' present/following records, asks the session's section service for a service's
// event table and for the time offset table, and decodes the answers on the section worker:
// an event table becomes an EventDisplay handed to the display sink, a time offset table sets
// the broadcast clock, the local offset and, with time synchronisation on, the system clock; a
// changed offset is told to the offset sink, so that times shown with the old one are shown
// again.
//
// Threads: the requests come from the user-interface thread; OnSection runs on the section
// worker and never waits for the user-interface thread (the sink must post, not block).
#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>

#include "base/SystemClock.h"
#include "session/SessionOptions.h"
#include "si/EventDisplay.h"
#include "si/EventInfoDecoder.h"
#include "si/SectionCallback.h"
#include "si/SectionSource.h"
#include "si/SiIds.h"
#include "si/ServiceEventInfo.h"

class CSectionService;

class CEventInformation : public ISectionCallback {
public:
    static constexpr std::uint8_t kEventTableId = si_table::kEventPresentFollowing;
    static constexpr std::uint16_t kEventPid = si_pids::kEit;
    static constexpr std::uint8_t kTimeOffsetTableId = si_table::kTimeOffset;
    static constexpr std::uint16_t kTimeOffsetPid = si_pids::kTimeTables;
    static constexpr std::uint32_t kRequestTimeoutMs = 10000;

    // Gets every decoded event table, on the section worker, in the order decoded.
    using DisplaySink = std::function<void(const EventDisplay&)>;
    // Told, on the section worker and in order with the displays, that a time offset table
    // changed the local offset event times are shown with.
    using OffsetSink = std::function<void()>;

    // `sections` may be null (no request is made). `now` gives the PC's time for the time left
    // in the present event (default: the system clock).
    CEventInformation(CSectionService* sections, const SessionOptions& options, DisplaySink sink,
                      OffsetSink offsetChanged = {}, CEventInfoDecoder::NowFunction now = {});
    // Waits for a section being decoded; no section is decoded afterwards.
    ~CEventInformation() override;
    CEventInformation(const CEventInformation&) = delete;
    CEventInformation& operator=(const CEventInformation&) = delete;

    // The clock the time offset table sets with time synchronisation on (null: none).
    void SetClock(ISystemClock* clock) { m_clock.store(clock); }

    // Asks for the present/following event table of `serviceId`, filtered on that service.
    bool RequestEventInfo(std::uint16_t serviceId);
    // Asks for the time offset table.
    bool RequestTimeOffset();
    // Whether the next table decoded for `serviceId` goes onto the picture too.
    void SetShowOnScreen(std::uint16_t serviceId, bool on);

    // ISectionCallback: table_id_extension not 0 is an event section of that service, 0 a
    // time section. False (no more sections) only when no record could be made.
    bool OnSection(const std::uint8_t* section, std::uint32_t size,
                   std::uint16_t tableIdExtension) override;

    CEventInfoStore& Store() { return m_store; }
    CEventInfoDecoder& Decoder() { return m_decoder; }
    const CEventInfoDecoder& Decoder() const { return m_decoder; }

private:
    // The event request filter of `serviceId`: made once, never changed, so a request that
    // runs late still reads the service it was posted for.
    const SectionFilter* FilterFor(std::uint16_t serviceId);

    CSectionService* m_sections;
    const SessionOptions& m_options;
    DisplaySink m_sink;
    OffsetSink m_offsetSink;
    std::atomic<ISystemClock*> m_clock{nullptr};
    CEventInfoStore m_store;
    CEventInfoDecoder m_decoder;
    std::mutex m_filterLock;
    std::map<std::uint16_t, SectionFilter> m_filters;
    std::mutex m_sectionLock;  // held while a section is decoded
    bool m_closed = false;
};
