#pragma once
// CDeviceTsSource: the direct reader's packet source over the receiving device (IFrontEnd),
// with the steady clock as its tick.
#include "si/TsPacketSource.h"

class IFrontEnd;

class CDeviceTsSource : public ITsPacketSource {
public:
    explicit CDeviceTsSource(IFrontEnd* device) : m_device(device) {}
    int StopStream() override;
    int FlushStream() override;
    int SetPidFilter(std::uint16_t* pids) override;
    int StartStream() override;
    std::uint32_t ReadStream(std::uint8_t* buffer, std::int32_t size) override;
    std::uint32_t NowMs() override;
    IFrontEnd* Device() const { return m_device; }

private:
    IFrontEnd* m_device;
};
