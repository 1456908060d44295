#pragma once
// CTsSource: the transport-stream source behind the `vornmpeg2` element. Owns its one output
// (CTsSourceStream, the "TS" pad's behaviour) and answers the control interface and the page
// list. The GStreamer element owns one CTsSource per instance.
#include <functional>
#include <memory>
#include <vector>

#include "filter/TsSourceControl.h"
#include "filter/TsSourceStream.h"

class CTsSource final : public ITsSourceControl {
public:
    // `onModeChange` runs after every control call (outside the stream lock), so the element
    // can follow live/playback mode.
    explicit CTsSource(std::function<void()> onModeChange = {});
    ~CTsSource();
    CTsSource(const CTsSource&) = delete;
    CTsSource& operator=(const CTsSource&) = delete;

    HRESULT SetRecordFile(const char* path) override;
    HRESULT SetRecordingHeld(bool held) override;
    HRESULT SetPlaybackFile(const char* path) override;
    HRESULT SetDevice(IFrontEnd* device) override;

    // The page list: one page type name.
    static std::vector<const char*> GetPages();

    CTsSourceStream* Pin() { return m_pPin.get(); }

private:
    void ModeChanged();

    std::unique_ptr<CTsSourceStream> m_pPin;
    std::function<void()> m_onModeChange;
};
