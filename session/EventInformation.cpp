/*
 * Sends table requests to the section service with this object as callback, and gets the answers
 * back in OnSection. There the table id extension alone decides the path: 0 goes to the decoder's
 * time handling, anything else is decoded into the shared record store and passed to the display
 * sink. Decoding, both sinks and the closing in the destructor share one lock, so a sink must not
 * destroy this object or feed it a section.
 */
#include "session/EventInformation.h"

#include <utility>

#include "session/SectionService.h"

CEventInformation::CEventInformation(CSectionService* sections, const SessionOptions& options,
                                     DisplaySink sink, OffsetSink offsetChanged,
                                     CEventInfoDecoder::NowFunction now)
    : m_sections(sections),
      m_options(options),
      m_sink(std::move(sink)),
      m_offsetSink(std::move(offsetChanged)),
      m_decoder(m_store, std::move(now)) {
    // The decoder receives a pointer into `options` and m_options is a reference, so the caller's
    // options must outlive this object.
    m_decoder.SetTextTables(&options.textTables);
}

CEventInformation::~CEventInformation() {
    std::lock_guard<std::mutex> lock(m_sectionLock);
    m_closed = true;
}

const SectionFilter* CEventInformation::FilterFor(std::uint16_t serviceId) {
    std::lock_guard<std::mutex> lock(m_filterLock);
    auto [it, made] = m_filters.try_emplace(serviceId);
    if (made) {
        it->second.useTableIdExtension = true;
        it->second.tableIdExtension = serviceId;
    }
    // Map nodes stay put when others are inserted, so the pointer remains valid after the lock is
    // released.
    return &it->second;
}

bool CEventInformation::RequestEventInfo(std::uint16_t serviceId) {
    // Service 0 would be filtered on extension 0, which OnSection takes for a time section.
    if (!m_sections || serviceId == 0) return false;
    return m_sections->Request(kEventTableId, kEventPid, kRequestTimeoutMs, FilterFor(serviceId),
                               this, true);
}

bool CEventInformation::RequestTimeOffset() {
    if (!m_sections) return false;
    return m_sections->Request(kTimeOffsetTableId, kTimeOffsetPid, kRequestTimeoutMs, nullptr, this,
                               true);
}

void CEventInformation::SetShowOnScreen(std::uint16_t serviceId, bool on) {
    if (ServiceEventInfo* info = m_store.FindOrCreateEventInfo(serviceId))
        info->show_on_screen.store(on ? 1 : 0);
}

bool CEventInformation::OnSection(const std::uint8_t* section, std::uint32_t size,
                                  std::uint16_t tableIdExtension) {
    std::lock_guard<std::mutex> lock(m_sectionLock);
    if (m_closed) return false;
    if (tableIdExtension == 0) {
        const CEventInfoDecoder::TimeResult time =
            m_decoder.OnTimeSection(section, size, m_options.timeSync.load() != 0, m_clock.load());
        if (time.offsetChanged && m_offsetSink) m_offsetSink();
        return true;
    }
    std::optional<EventDisplay> display = m_decoder.OnEventSection(section, size, tableIdExtension);
    if (!display) return false;
    if (m_sink) m_sink(*display);
    return true;
}
