/*
 * Clears event texts and looks up or creates the per-service records under the store's mutex.
 */
#include "si/ServiceEventInfo.h"

void EventEntry::ClearTexts() {
    event_name.reset();
    short_description.reset();
    extended_text.reset();
    decoded = 0;
}

ServiceEventInfo* CEventInfoStore::FindOrCreateEventInfo(std::uint16_t serviceId) {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& record : m_records)
        if (record->service_id == serviceId) return record.get();
    // Search and append share one lock, so two threads asking for the same new id get one record,
    // whose address survives growth of the vector.
    m_records.push_back(std::make_unique<ServiceEventInfo>(serviceId));
    return m_records.back().get();
}

ServiceEventInfo* CEventInfoStore::Find(std::uint16_t serviceId) const {
    std::lock_guard<std::mutex> lock(m_mutex);
    for (const auto& record : m_records)
        if (record->service_id == serviceId) return record.get();
    return nullptr;
}

std::size_t CEventInfoStore::Count() const {
    std::lock_guard<std::mutex> lock(m_mutex);
    return m_records.size();
}
