#pragma once
// CEventInfoDecoder: what the viewer does with the answers to its event and time requests.
// An event section (delivered with the service_id it was filtered on) updates that service's
// record and yields what the windows show; a time offset section updates the broadcast clock
// and, with time synchronisation on, sets the system clock to the table's UTC time.
//
// Thread use: both entry points run on the section worker; one lock serialises them with the
// accessors, which the user-interface thread may call at any time. Nothing here touches a
// window: the caller hands the returned display to the user-interface thread in order.
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>

#include "base/SystemClock.h"
#include "si/EventDisplay.h"
#include "si/EventSection.h"
#include "si/ServiceEventInfo.h"

class CNetworkTextTables;

class CEventInfoDecoder {
public:
    using NowFunction = std::function<std::chrono::system_clock::time_point()>;

    // `store` holds the records and must outlive the decoder. `now` gives the PC's time for
    // the time left in an event (default: the system clock).
    explicit CEventInfoDecoder(CEventInfoStore& store, NowFunction now = {});

    // The per-network tables of texts without a selector; must outlive the decoder. Null
    // (the default): ISO/IEC 6937 for every network. Set before the first section.
    void SetTextTables(const CNetworkTextTables* tables) { m_textTables = tables; }

    // An event section for `serviceId` (never 0): decodes it into the service's record and
    // returns what to show. None only when no record could be made.
    std::optional<EventDisplay> OnEventSection(const std::uint8_t* section, std::uint32_t size,
                                               std::uint16_t serviceId);

    struct TimeResult {
        bool decoded = false;     // the section was a time offset table
        bool clockSet = false;    // the system clock accepted the table's time
        bool clockAsked = false;  // the system clock was asked to take it
        // The table's local offset moves event times away from the offset used so far.
        bool offsetChanged = false;
        BroadcastTime utc;  // the table's UTC time when decoded
    };
    // A time offset section: the broadcast time and local offset are taken from it; when
    // `timeSync` is on and the time is a valid date and time, `clock` is set to it (UTC, the
    // local offset not applied). `clock` may be null.
    TimeResult OnTimeSection(const std::uint8_t* section, std::uint32_t size, bool timeSync,
                             ISystemClock* clock);

    // The display of a service's record as it stands, with the present local offset (none
    // without a record): what is shown again when the offset changes.
    std::optional<EventDisplay> Display(std::uint16_t serviceId) const;
    LocalOffset Offset() const;
    // Replaces the local offset (the start-up default before any table was decoded).
    void SetOffset(const LocalOffset& offset);
    // Whether a local time offset descriptor has been received during this run.
    bool OffsetReceived() const;

private:
    CEventInfoStore& m_store;
    NowFunction m_now;
    mutable std::mutex m_mutex;
    BroadcastClock m_clock;
    const CNetworkTextTables* m_textTables = nullptr;
};
