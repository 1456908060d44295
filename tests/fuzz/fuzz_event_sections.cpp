// Event and time offset sections: the input is a run of sections, each a 2-byte length (big
// endian) followed by its bytes, delivered in order to one decoder as event sections of one
// service or, when the first length byte's top bit is set, as time offset sections with time
// synchronisation on. Every section lies in a buffer of exactly its size. The short heading
// stays within its characters and every text shown is well-formed UTF-8.
#include <chrono>
#include <cstdint>
#include <vector>

#include "base/SystemClock.h"
#include "base/Utf8.h"
#include "si/EventInfoDecoder.h"

namespace {
class CNullClock : public ISystemClock {
public:
    bool SetUtc(const UtcDateTime& utc) override {
        // Only valid calendar values reach the clock.
        if (utc.month < 1 || utc.month > 12 || utc.day < 1 || utc.day > 31 || utc.hour > 23 ||
            utc.minute > 59 || utc.second > 59)
            __builtin_trap();
        return true;
    }
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    CEventInfoStore store;
    const auto fixedNow =
        std::chrono::system_clock::time_point(std::chrono::seconds(1'700'000'000));
    CEventInfoDecoder decoder(store, [fixedNow] { return fixedNow; });
    CNullClock clock;
    std::size_t pos = 0;
    while (pos + 2 <= size) {
        const bool time = (data[pos] & 0x80) != 0;
        const std::size_t length = ((data[pos] & 0x0F) << 8 | data[pos + 1]);
        pos += 2;
        const std::size_t n = std::min(length, size - pos);
        std::vector<std::uint8_t> section(data + pos, data + pos + n);
        pos += n;
        if (time) {
            decoder.OnTimeSection(section.data(), static_cast<std::uint32_t>(section.size()), true,
                                  &clock);
        } else {
            auto display = decoder.OnEventSection(
                section.data(), static_cast<std::uint32_t>(section.size()), 0x0101);
            // The short heading is cut by characters; every text shown is UTF-8.
            if (display &&
                vorn_utf8::CharacterCount(display->present.shortHeading) > kShortHeadingLength + 3)
                __builtin_trap();
            if (display && (!vorn_utf8::IsValid(display->present.shortHeading) ||
                            !vorn_utf8::IsValid(display->present.pageText) ||
                            !vorn_utf8::IsValid(display->following.pageText)))
                __builtin_trap();
        }
    }
    return 0;
}
