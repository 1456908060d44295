#pragma once
// CCharDevicePort: the driver port of a real module, reached through its Linux character device
// nodes /dev/vorn* (index 0 = the first in name order). Each request is one ioctl with the
// request code and a VornRequest describing the two buffers.
#include <cstdint>
#include <string>

#include "device/DriverPort.h"

// The ioctl argument the vorn driver expects.
struct VornRequest {
    std::uint32_t in_len;
    std::uint32_t out_len;
    const void* in;
    void* out;
    std::uint32_t returned;
};

class CCharDevicePort : public IDriverPort {
public:
    // `deviceDir` and `versionFile` can be redirected (tests); the defaults are the system's.
    explicit CCharDevicePort(std::string deviceDir = "/dev",
                             std::string versionFile = "/sys/module/vorn/version");

    std::vector<std::string> EnumerateDevices() override;
    std::unique_ptr<IDriverHandle> OpenDevice(const std::string& path) override;
    std::string DriverVersion() override;

private:
    std::string m_deviceDir;
    std::string m_versionFile;
};
