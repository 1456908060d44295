#pragma once
// The present and the following event of one service, as decoded from its event table, and
// the store that keeps one record per service for the life of the program.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "si/BroadcastTime.h"

struct EventEntry {
    std::uint16_t event_id = 0;
    BroadcastTime start;  // UTC
    EventDuration duration;
    std::int32_t has_time = 0;
    // Texts as broadcast (8-bit character tables), cleaned of control codes.
    std::optional<std::string> event_name;
    std::optional<std::string> short_description;  // kept, never shown
    std::optional<std::string> extended_text;
    std::int32_t decoded = 0;  // 1 once the event's descriptors were walked

    // Drops the texts and the decoded mark; the id and the times stay.
    void ClearTexts();
};

struct ServiceEventInfo {
    explicit ServiceEventInfo(std::uint16_t serviceId) : service_id(serviceId) {}

    EventEntry present;
    EventEntry following;
    const std::uint16_t service_id;
    // Whether the next decoded table goes onto the picture too. Set by the user-interface
    // thread's requests, read by the decoder.
    std::atomic<std::int32_t> show_on_screen{1};
};

// One ServiceEventInfo per service_id, in creation order, never removed; records stay at
// their address. Lookup and creation may be called from any thread. A record's contents are
// written only by the event decoder, which serialises its own work.
class CEventInfoStore {
public:
    // The record for `serviceId`, appended (zeroed, shown on screen) when there is none.
    ServiceEventInfo* FindOrCreateEventInfo(std::uint16_t serviceId);
    // The record for `serviceId`, or null.
    ServiceEventInfo* Find(std::uint16_t serviceId) const;
    std::size_t Count() const;

private:
    mutable std::mutex m_mutex;
    std::vector<std::unique_ptr<ServiceEventInfo>> m_records;
};
