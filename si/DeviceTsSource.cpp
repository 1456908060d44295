/*
 * Passes the stream calls on to the receiving device, answering 0 without one, and starts a scan
 * over such a source.
 */
#include "si/DeviceTsSource.h"

#include <chrono>

#include "device/FrontEnd.h"
#include "si/SiParser.h"

int CDeviceTsSource::StopStream() {
    return m_device ? m_device->StopStream() : 0;
}
int CDeviceTsSource::FlushStream() {
    return m_device ? m_device->FlushStream() : 0;
}
int CDeviceTsSource::SetPidFilter(std::uint16_t* pids) {
    return m_device ? m_device->SetPidFilter(pids) : 0;
}
int CDeviceTsSource::StartStream() {
    return m_device ? m_device->StartStream() : 0;
}
std::uint32_t CDeviceTsSource::ReadStream(std::uint8_t* buffer, std::int32_t size) {
    return m_device ? m_device->ReadStream(buffer, size) : 0;
}
std::uint32_t CDeviceTsSource::NowMs() {
    using namespace std::chrono;
    // The cast keeps the low 32 bits, so the tick wraps after about 49.7 days.
    return static_cast<std::uint32_t>(
        duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

void CSiParser::StartScan(IFrontEnd* device) {
    // The member keeps the source alive: the other StartScan gets only a raw pointer.
    m_ownSource = std::make_unique<CDeviceTsSource>(device);
    StartScan(m_ownSource.get());
}
