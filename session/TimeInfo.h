#pragma once
// The local time offset and the broadcast time the viewer session keeps.
#include <cstdint>

// Offset of local time from UTC as the broadcast gives it; start-up sets 2 h 0 min.
struct LocalTimeOffset {
    std::uint8_t hours = 0;
    std::uint8_t minutes = 0;
    char countryCode[3] = {0, 0, 0};
    std::int32_t region = 0;
    std::uint8_t polarity = 0;
    std::int32_t received = 0;
};

// The last time received from the broadcast.
struct BroadcastTime {
    std::int32_t year = 0;
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    std::int32_t valid = 0;
};
