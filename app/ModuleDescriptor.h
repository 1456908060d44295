#pragma once
// The module descriptor: up to 64 characters read one byte per request from the descriptor
// memory at bus address 0xA0.
#include <string>

class CDeviceIo;

namespace vorn_descriptor {
inline constexpr int kLength = 64;
// Reads character i with ReadI2cIndexed(0xA0, 0x7F, 0x41 + i) into a zeroed buffer; a request
// that fails leaves the buffer as it was (0, or what the previous reply put there). Character 64
// ends the text. Empty when the first character is 0.
std::string ReadModuleDescriptor(CDeviceIo& device);
}  // namespace vorn_descriptor
