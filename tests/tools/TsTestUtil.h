#pragma once
// Test-side transport-stream helpers: a packet view over a file and a plain section reassembler,
// written apart from the generator so the two check each other.
#include <cstdint>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>
#include "base/TsPacket.h"

namespace tstest {

using Bytes = std::vector<std::uint8_t>;

// At most `limit` bytes from the start.
Bytes ReadFile(const std::string& path, std::size_t limit = SIZE_MAX);
// A fresh directory under the build tree's test-tmp for one test (kept when a test failed);
// throws when it cannot be made.
std::string MakeTempDir();

struct TsView {
    explicit TsView(Bytes bytes, std::size_t offset = 0) : data(std::move(bytes)), start(offset) {}
    Bytes data;
    std::size_t start;
    std::size_t Count() const { return data.size() < start ? 0 : (data.size() - start) / 188; }
    const std::uint8_t* Packet(std::size_t i) const { return data.data() + start + i * 188; }
};

inline std::uint16_t Pid(const std::uint8_t* p) {
    return ts::PacketPid(p);
}
inline bool Pusi(const std::uint8_t* p) {
    return p[1] & 0x40;
}
inline int Afc(const std::uint8_t* p) {
    return p[3] >> 4 & 3;
}
inline int Cc(const std::uint8_t* p) {
    return p[3] & 0x0F;
}
// Payload start offset within the packet, or -1 when there is none.
int PayloadOffset(const std::uint8_t* p);
std::optional<std::uint64_t> Pcr27(const std::uint8_t* p);

struct RawSection {
    Bytes bytes;             // as declared: 3 + section_length bytes (as far as data went)
    std::size_t packet = 0;  // index of the packet the section starts in
    int pointer = 0;         // pointer_field of that packet when the section is the first start
};
// Reassembles the sections of one PID the plain way (pointer_field, 0xFF stuffing).
std::vector<RawSection> Sections(const TsView& ts, std::uint16_t pid);

// CRC-32/MPEG-2 by the viewer's table-driven implementation, independent of the generator's
// bitwise one.
std::uint32_t ReferenceCrc(const std::uint8_t* data, std::size_t size);

// UTC seconds from a 40-bit MJD + BCD time field (own decoding).
std::int64_t UtcFromMjdBcd(std::uint64_t field40);
int SecondsFromBcd24(std::uint32_t bcd);

// Runs a command (argv, no shell); returns its exit status and stdout.
int Run(const std::vector<std::string>& argv, std::string* out);

}  // namespace tstest
