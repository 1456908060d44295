#pragma once
// The module descriptor: up to 64 characters read one byte per request from the descriptor
// memory at bus address 0xA0.
#include <string>

class CDeviceIo;

namespace vorn_descriptor {
inline constexpr int kLength = 64;
// Reads character i with ReadI2cIndexed(0xA0, 0x7F, 0x41 + i); a request that fails leaves its
// character 0, which ends the text there. Empty when the first character is 0.
std::string ReadModuleDescriptor(CDeviceIo& device);
}  // namespace vorn_descriptor
