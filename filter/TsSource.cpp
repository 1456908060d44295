/*
 * Forwards each control call to the stream object it owns and hands back that object's result. The
 * calls that set a file or the device then run the optional callback, after the stream's call has
 * returned.
 */
#include "filter/TsSource.h"

CTsSource::CTsSource(std::function<void()> onModeChange)
    : m_pPin(std::make_unique<CTsSourceStream>()), m_onModeChange(std::move(onModeChange)) {}

CTsSource::~CTsSource() = default;

void CTsSource::ModeChanged() {
    if (m_onModeChange) m_onModeChange();
}

HRESULT CTsSource::SetRecordFile(const char* path) {
    if (!m_pPin) return E_FAIL;
    HRESULT hr = m_pPin->SetRecordFile(path);
    // Runs on failure too: a null path answers E_FAIL yet still leaves playback mode.
    ModeChanged();
    return hr;
}

HRESULT CTsSource::SetRecordingHeld(bool held) {
    if (!m_pPin) return E_FAIL;
    return m_pPin->SetRecordingHeld(held);
}

HRESULT CTsSource::SetPlaybackFile(const char* path) {
    if (!m_pPin) return E_FAIL;
    HRESULT hr = m_pPin->SetPlaybackFile(path);
    ModeChanged();
    return hr;
}

HRESULT CTsSource::SetDevice(IFrontEnd* device) {
    if (!m_pPin) return E_FAIL;
    HRESULT hr = m_pPin->SetDevice(device);
    ModeChanged();
    return hr;
}

std::vector<const char*> CTsSource::GetPages() {
    return {kTsSourcePageTypeName};
}
