#pragma once
// The CRC-32 of MPEG-2 sections (polynomial 0x04C11DB7, initial 0xFFFFFFFF, no reflection).
// A whole section including its CRC field gives 0.
#include <cstddef>
#include <cstdint>

std::uint32_t Crc32Mpeg(const std::uint8_t* data, std::size_t size);
