/*
 * Feeds event and time sections through ParseEventSection and answers with what to show, or with
 * the time read and whether the clock was set. Time sections update m_clock, whose offset later
 * event displays use. One mutex guards that state and the parsing into the store's entries, since
 * displays read both back.
 */
#include "si/EventInfoDecoder.h"

#include <utility>

CEventInfoDecoder::CEventInfoDecoder(CEventInfoStore& store, NowFunction now)
    : m_store(store), m_now(std::move(now)) {
    // Calling an empty std::function would throw, so the system clock stands in.
    if (!m_now) m_now = [] { return std::chrono::system_clock::now(); };
}

std::optional<EventDisplay> CEventInfoDecoder::OnEventSection(const std::uint8_t* section,
                                                              std::uint32_t size,
                                                              std::uint16_t serviceId) {
    ServiceEventInfo* info = m_store.FindOrCreateEventInfo(serviceId);
    if (!info) return std::nullopt;
    std::lock_guard<std::mutex> lock(m_mutex);
    ParseEventSection(section, size, info, m_clock, m_textTables);
    // Built under the same lock, so the display matches the section just parsed.
    return MakeEventDisplay(*info, m_clock.offset, m_now());
}

CEventInfoDecoder::TimeResult CEventInfoDecoder::OnTimeSection(const std::uint8_t* section,
                                                               std::uint32_t size, bool timeSync,
                                                               ISystemClock* clock) {
    TimeResult result;
    BroadcastTime utc;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // A copy, as parsing changes m_clock in place.
        const LocalOffset before = m_clock.offset;
        result.decoded =
            ParseEventSection(section, size, nullptr, m_clock) == EventSectionKind::Time;
        utc = m_clock.broadcastTime;
        const LocalOffset& after = m_clock.offset;
        // The received flag is not compared: a first broadcast of +02:00 equals the assumed offset
        // and reports no change.
        result.offsetChanged = after.hours != before.hours || after.minutes != before.minutes ||
                               after.subtract != before.subtract;
    }
    if (!result.decoded) return result;
    result.utc = utc;
    // The clock is asked outside the lock: it may take a moment to answer.
    if (timeSync && clock && ToUnixSeconds(utc)) {
        // Reached only with a valid UTC time: month 13, for instance, never gets to the clock.
        result.clockAsked = true;
        result.clockSet =
            clock->SetUtc({utc.year, utc.month, utc.day, utc.hour, utc.minute, utc.second});
    }
    return result;
}

std::optional<EventDisplay> CEventInfoDecoder::Display(std::uint16_t serviceId) const {
    ServiceEventInfo* info = m_store.Find(serviceId);
    if (!info) return std::nullopt;
    std::lock_guard<std::mutex> lock(m_mutex);
    return MakeEventDisplay(*info, m_clock.offset, m_now());
}

LocalOffset CEventInfoDecoder::Offset() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_clock.offset;
}

void CEventInfoDecoder::SetOffset(const LocalOffset& offset) {
    std::lock_guard<std::mutex> lock(m_mutex);
    // Replaces the received flag too, so OffsetReceived then answers what the caller passed.
    m_clock.offset = offset;
}

bool CEventInfoDecoder::OffsetReceived() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_clock.offset.received;
}
