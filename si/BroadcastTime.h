#pragma once
// Broadcast date and time: the UTC stamps of the event and time tables, the local time offset
// the broadcast announces, and the texts and spans the viewer derives from them.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

// A decoded UTC_time field (16-bit Modified Julian Date, then hour, minute, second in BCD).
// The components are taken as broadcast: they need not form a valid date and time.
struct BroadcastTime {
    std::int32_t year = 0;
    std::uint8_t month = 0;
    std::uint8_t day = 0;
    std::uint8_t hour = 0;
    std::uint8_t minute = 0;
    std::uint8_t second = 0;
    std::int32_t valid = 0;  // 1 once decoded
};

// The offset of the broadcast's local time from UTC. Until a local time offset descriptor has
// been received the viewer assumes +02:00.
struct LocalOffset {
    std::uint8_t hours = 2;
    std::uint8_t minutes = 0;
    bool subtract = false;  // local time = UTC - offset
    bool received = false;
};

// An event's duration as broadcast (BCD-decoded, unchecked).
struct EventDuration {
    std::uint8_t hours = 0;
    std::uint8_t minutes = 0;
    std::uint8_t seconds = 0;
};

// A span of time split into whole days and the rest.
struct TimeSpan {
    std::int64_t days = 0;
    int hours = 0;
    int minutes = 0;
    int seconds = 0;
    bool valid = false;
};

// The value of one BCD byte (high nibble x 10 + low nibble), without a range check.
int BcdValue(std::uint8_t byte);

// Decodes the 5 bytes of a UTC_time field (EN 300 468 Annex C for the date).
BroadcastTime DecodeUtcTime(const std::uint8_t* bytes);

// The time as seconds since 1970 (UTC); none when the components do not form a valid date
// and time (years 1900 to 9999).
std::optional<std::int64_t> ToUnixSeconds(const BroadcastTime& time);

// "%H:%M" of `start` moved by the local offset and, when given, by `duration`; empty when the
// start does not form a valid date and time.
std::string FormatEventTime(const BroadcastTime& start, const LocalOffset& offset,
                            const std::optional<EventDuration>& duration = std::nullopt);

// Time left until start + duration at `now`: one minute when the end has passed or the start
// is not a valid date and time.
TimeSpan RemainingTime(const BroadcastTime& start, const EventDuration& duration,
                       std::chrono::system_clock::time_point now);
