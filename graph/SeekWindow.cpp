/*
 * Converts between slider percentages and positions of the seeking interface. Each call reads the
 * available range anew, so the window moves along as a recording grows. Start and percent seeks
 * divide by the step size, calculate in whole steps and multiply back.
 */
#include "graph/SeekWindow.h"

#include "filter/streambuffer/StreamBufferControl.h"

std::int64_t CSeekWindow::PlaybackStepUnits(std::int64_t packets) {
    // 1,000,000 packets or more give 10,000; 250,000 give 2,500; 50 give 1, since 50 / 100 is 0
    // and the step is used as a divisor.
    if (packets >= 100 * kDefaultStepUnits) return kDefaultStepUnits;
    return packets / 100 > 0 ? packets / 100 : 1;
}

bool CSeekWindow::Positions(std::int64_t* current, std::int64_t* earliest,
                            std::int64_t* latest) const {
    if (!m_seeking) return false;
    std::int64_t stop = 0;
    return SUCCEEDED(m_seeking->GetPositions(current, &stop)) &&
           SUCCEEDED(m_seeking->GetAvailable(earliest, latest));
}

void CSeekWindow::SeekTo(std::int64_t position) {
    // Callers check m_seeking first. The call takes a pointer, hence the local copy; the stop
    // position stays as it is.
    std::int64_t current = position;
    m_seeking->SetPositions(&current, AM_SEEKING_AbsolutePositioning, nullptr,
                            AM_SEEKING_NoPositioning);
}

void CSeekWindow::SeekToStart() {
    if (!m_seeking) return;
    std::int64_t earliest = 0, latest = 0;
    if (FAILED(m_seeking->GetAvailable(&earliest, &latest))) return;
    SeekTo(Start(earliest / m_stepUnits, latest / m_stepUnits, m_lengthMs) * m_stepUnits);
}

void CSeekWindow::SeekToEnd() {
    if (!m_seeking) return;
    std::int64_t earliest = 0, latest = 0;
    if (FAILED(m_seeking->GetAvailable(&earliest, &latest))) return;
    // The raw position is used, so nothing is lost to rounding down to a step.
    SeekTo(latest);
}

void CSeekWindow::SeekToPercent(int percent) {
    if (!m_seeking) return;
    std::int64_t earliest = 0, latest = 0, current = 0, stop = 0;
    if (FAILED(m_seeking->GetAvailable(&earliest, &latest)) ||
        FAILED(m_seeking->GetPositions(&current, &stop)))
        return;
    const std::int64_t latestMs = latest / m_stepUnits;
    // With a window of 60,000 and a latest step of 100,000, 50 % gives 30,000 + 40,000 = 70,000.
    std::int64_t target = static_cast<std::int64_t>(percent) * m_lengthMs / 100 +
                          Start(earliest / m_stepUnits, latestMs, m_lengthMs);
    // Needed while less than a full window exists: with 0 to 20,000 available, the same 50 % gives
    // 30,000 and is cut to 20,000.
    if (target > latestMs) target = latestMs;
    SeekTo(target * m_stepUnits);
}

HRESULT CSeekWindow::GetPositionPercent(std::int64_t* position, std::int64_t* available) {
    if (!m_seeking || m_lengthMs == 0) {
        *position = 0;
        *available = 0;
        return S_OK;
    }
    std::int64_t current = 0, stop = 0, earliest = 0, latest = 0;
    HRESULT hr = m_seeking->GetPositions(&current, &stop);
    if (FAILED(hr)) return hr;
    hr = m_seeking->GetAvailable(&earliest, &latest);
    if (FAILED(hr)) return hr;
    const std::int64_t start = Start(earliest / m_stepUnits, latest / m_stepUnits, m_lengthMs);
    // A position that has dropped out of the window comes out negative and shows as 0. Multiplying
    // by 100 before dividing keeps the fraction: 30,000 of 60,000 gives 50, not 0.
    auto clamp = [](std::int64_t v) { return v < 0 ? 0 : (v > 100 ? 100 : v); };
    *position = clamp((current / m_stepUnits - start) * 100 / m_lengthMs);
    *available = clamp((latest / m_stepUnits - start) * 100 / m_lengthMs);
    return S_OK;
}
