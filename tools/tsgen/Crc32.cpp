#include "tools/tsgen/Crc32.h"

namespace tsgen {

// One bit at a time, most significant first: the incoming message bit is compared with the
// register's top bit, the register shifts left and takes the polynomial when they differ.
std::uint32_t Crc32Mpeg2(const std::uint8_t* data, std::size_t size) {
    std::uint32_t crc = 0xFFFFFFFFu;
    for (std::size_t i = 0; i < size; ++i) {
        for (int bit = 7; bit >= 0; --bit) {
            const bool in = ((data[i] >> bit) & 1u) != 0;
            const bool top = (crc & 0x80000000u) != 0;
            crc <<= 1;
            if (in != top) crc ^= 0x04C11DB7u;
        }
    }
    return crc;
}

}  // namespace tsgen
