#pragma once
// CFrontEndSwitch: the device the viewer's core works with, passing every call on to the
// device chosen at start-up (the module's CDeviceIo, or a Linux DVB frontend). The core holds
// this object, so the choice needs no change there. The target is set before the core runs
// and not changed while it does.
#include <cassert>

#include "device/FrontEnd.h"

class CFrontEndSwitch : public IFrontEnd {
public:
    explicit CFrontEndSwitch(IFrontEnd* target) : m_target(target) { assert(target); }
    void SetTarget(IFrontEnd* target) {
        assert(target);
        m_target = target;
    }
    IFrontEnd* Target() const { return m_target; }

    int Open() override { return m_target->Open(); }
    void Close() override { m_target->Close(); }
    bool IsOpen() const override { return m_target->IsOpen(); }
    bool Supports(DeliverySystem system) const override { return m_target->Supports(system); }
    using IFrontEnd::Tune;
    int Tune(const TuneRequest& request) override { return m_target->Tune(request); }
    int UpdateSignalStatus() override { return m_target->UpdateSignalStatus(); }
    FrontEndStatus Status() const override { return m_target->Status(); }
    int ReadStatusFlag(int* flag) override { return m_target->ReadStatusFlag(flag); }
    int SetPidFilter(std::uint16_t* pids) override { return m_target->SetPidFilter(pids); }
    int SetPidSet(const std::vector<std::uint16_t>& pids) override {
        return m_target->SetPidSet(pids);
    }
    int MaxPids() const override { return m_target->MaxPids(); }
    int StartStream() override { return m_target->StartStream(); }
    int StopStream() override { return m_target->StopStream(); }
    int FlushStream() override { return m_target->FlushStream(); }
    std::uint32_t ReadStream(std::uint8_t* buffer, std::int32_t size) override {
        return m_target->ReadStream(buffer, size);
    }

private:
    IFrontEnd* m_target;
};
