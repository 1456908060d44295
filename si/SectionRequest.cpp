#include "si/SectionRequest.h"

#include <optional>
#include <vector>

#include "base/LogFile.h"
#include "si/SectionCallback.h"

CSectionRequest::CSectionRequest(bool wholeTable, std::uint16_t pid, std::uint8_t tableId,
                                 const SectionFilter* filter, std::uint32_t timeoutMs,
                                 ISectionCallback* callback, ISectionRequestHost* host)
    : m_wholeTable(wholeTable ? 1 : 0),
      m_pid(pid),
      m_tableId(tableId),
      m_filter(filter),
      m_timeoutMs(timeoutMs),
      m_callback(callback),
      m_host(host) {}

CSectionRequest::~CSectionRequest() = default;

void CSectionRequest::Cancel() {
    // Waits only for a delivery in progress, never for the platform call.
    std::lock_guard<std::mutex> guard(m_deliverLock);
    m_cancelled.store(1);
}

void CSectionRequest::Run() {
    std::lock_guard<std::recursive_mutex> runLock(m_lock);
    if (IsCancelled() || !m_host) return;

    std::shared_ptr<ISectionSource> source;
    HRESULT hr;
    {
        std::lock_guard<std::mutex> guard(m_deliverLock);
        if (IsCancelled()) return;
        hr = m_host->GetSectionSource(&source);
    }
    if (hr == S_FALSE && !source) return;  // no live graph or no section element
    // The error report waits for the user-interface thread, which may be shutting the queue
    // down and so waiting in Cancel: it is shown without the delivery lock held.
    if (FAILED(hr))
        ReportError(
            "FAILED(hr=0x%x) in pSectionFilter->QueryInterface(IID_IMpeg2Data, "
            "(void**)&pIMpeg2Data)\n",
            static_cast<unsigned>(hr));
    if (!source) return;
    {
        std::lock_guard<std::mutex> guard(m_deliverLock);
        if (IsCancelled()) return;
        m_host->LendPidSlot(m_pid);
    }

    std::optional<std::uint16_t> extension;
    if (m_filter && m_filter->useTableIdExtension) extension = m_filter->tableIdExtension;
    std::vector<std::vector<std::uint8_t>> sections;
    hr =
        source->ReadSections(m_pid, m_tableId, extension, m_timeoutMs, m_wholeTable != 0, sections);

    {
        std::lock_guard<std::mutex> guard(m_deliverLock);
        if (IsCancelled()) return;  // the host may be gone: touch nothing of it
        m_host->LendPidSlot(0);
    }
    if (FAILED(hr)) return;

    const std::uint16_t ext = m_filter ? m_filter->tableIdExtension : 0;
    const auto count = static_cast<std::uint16_t>(sections.size());
    for (std::uint16_t i = 0; i < count; ++i) {
        const auto& section = sections[i];
        if (section.size() < 4 || !m_callback) continue;
        std::lock_guard<std::mutex> guard(m_deliverLock);
        if (IsCancelled()) return;
        if (!m_callback->OnSection(section.data(), static_cast<std::uint32_t>(section.size()), ext))
            break;
    }
}
