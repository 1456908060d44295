#include "app/ModuleDescriptor.h"

#include <cstdint>
#include <cstring>

#include "device/DeviceIo.h"

namespace vorn_descriptor {

std::string ReadModuleDescriptor(CDeviceIo& device) {
    // Each reply carries 64 bytes; the next request overwrites all but its first, so character
    // i keeps the first byte of reply i. 256 bytes hold the last reply (63 + 64).
    std::uint8_t buffer[256];
    std::memset(buffer, 0, sizeof buffer);
    for (int i = 0; i < kLength; ++i)
        device.ReadI2cIndexed(0xA0, 0x7F, static_cast<std::uint8_t>(0x41 + i), buffer + i);
    buffer[kLength] = 0;
    return std::string(reinterpret_cast<const char*>(buffer));
}

}  // namespace vorn_descriptor
