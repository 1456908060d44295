#pragma once
// CCompositeDriverPort: several driver ports seen as one. Devices are enumerated port by port
// in the order given (real device nodes first, then the emulated module); the driver version is
// the first port's that has one.
#include <memory>
#include <vector>

#include "device/DriverPort.h"

class CCompositeDriverPort : public IDriverPort {
public:
    explicit CCompositeDriverPort(std::vector<std::shared_ptr<IDriverPort>> ports);

    std::vector<std::string> EnumerateDevices() override;
    std::unique_ptr<IDriverHandle> OpenDevice(const std::string& path) override;
    std::string DriverVersion() override;

private:
    std::vector<std::shared_ptr<IDriverPort>> m_ports;
};
