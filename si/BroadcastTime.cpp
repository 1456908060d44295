/*
 * Turns broadcast date and time fields into seconds since 1970, and those into clock texts and
 * remaining spans. DecodeUtcTime takes the components as they come; ToUnixSeconds is the gate that
 * rejects impossible ones, and both FormatEventTime and RemainingTime pass through it before doing
 * arithmetic. The functions share no state, so a result depends on the arguments alone.
 */
#include "si/BroadcastTime.h"

#include <chrono>
#include <cstdio>

namespace {

std::int64_t OffsetSeconds(const LocalOffset& offset) {
    const std::int64_t s = offset.hours * 3600 + offset.minutes * 60;
    return offset.subtract ? -s : s;
}

std::int64_t DurationSeconds(const EventDuration& d) {
    return d.hours * 3600 + d.minutes * 60 + d.seconds;
}

}  // namespace

int BcdValue(std::uint8_t byte) {
    return (byte >> 4) * 10 + (byte & 0x0F);
}

BroadcastTime DecodeUtcTime(const std::uint8_t* bytes) {
    BroadcastTime t;
    const double mjd = static_cast<double>(bytes[0] << 8 | bytes[1]);
    const int yp = static_cast<int>((mjd - 15078.2) / 365.25);
    const int mp = static_cast<int>((mjd - 14956.1 - static_cast<int>(yp * 365.25)) / 30.6001);
    const int d = static_cast<int>(mjd - 14956 - static_cast<int>(yp * 365.25) -
                                   static_cast<int>(mp * 30.6001));
    // January and February come out as months 14 and 15 of the year before, and k carries them
    // over: MJD 60324 gives yp 123, mp 14 and d 15, so k is 1 and the date is 15 January 2024.
    const int k = (mp == 14 || mp == 15) ? 1 : 0;
    t.year = yp + k + 1900;
    t.month = static_cast<std::uint8_t>(mp - 1 - 12 * k);
    t.day = static_cast<std::uint8_t>(d);
    t.hour = static_cast<std::uint8_t>(BcdValue(bytes[2]));
    t.minute = static_cast<std::uint8_t>(BcdValue(bytes[3]));
    t.second = static_cast<std::uint8_t>(BcdValue(bytes[4]));
    t.valid = 1;
    return t;
}

std::optional<std::int64_t> ToUnixSeconds(const BroadcastTime& time) {
    using namespace std::chrono;
    if (!time.valid || time.year < 1900 || time.year > 9999) return std::nullopt;
    if (time.hour > 23 || time.minute > 59 || time.second > 59) return std::nullopt;
    const year_month_day date{year{time.year}, month{time.month}, day{time.day}};
    // Must come before sys_days, which would turn 30 February into a day in March instead of
    // failing.
    if (!date.ok()) return std::nullopt;
    const std::int64_t days = sys_days{date}.time_since_epoch().count();
    return days * 86400 + time.hour * 3600 + time.minute * 60 + time.second;
}

std::string FormatEventTime(const BroadcastTime& start, const LocalOffset& offset,
                            const std::optional<EventDuration>& duration) {
    std::optional<std::int64_t> t = ToUnixSeconds(start);
    if (!t) return {};
    std::int64_t local = *t + OffsetSeconds(offset);
    if (duration) local += DurationSeconds(*duration);
    std::int64_t secondsOfDay = local % 86400;
    // % keeps the sign, so a local time before 1970 needs a day added: -3600 becomes 82800, shown
    // as 23:00.
    if (secondsOfDay < 0) secondsOfDay += 86400;
    char text[8];
    std::snprintf(text, sizeof text, "%02d:%02d", static_cast<int>(secondsOfDay / 3600),
                  static_cast<int>(secondsOfDay / 60 % 60));
    return text;
}

TimeSpan RemainingTime(const BroadcastTime& start, const EventDuration& duration,
                       std::chrono::system_clock::time_point now) {
    TimeSpan span;
    // Preset for the early returns: even a start that fails gives a valid span of one minute.
    // Otherwise the fields are overwritten below.
    span.minutes = 1;
    span.valid = true;
    std::optional<std::int64_t> t = ToUnixSeconds(start);
    if (!t) return span;
    // Both ends in UTC: the broadcast's local offset and the PC's time zone need not agree.
    const std::int64_t end = *t + DurationSeconds(duration);
    const std::int64_t nowSeconds =
        std::chrono::duration_cast<std::chrono::seconds>(now.time_since_epoch()).count();
    if (nowSeconds >= end) return span;
    const std::int64_t left = end - nowSeconds;
    span.days = left / 86400;
    span.hours = static_cast<int>(left / 3600 % 24);
    span.minutes = static_cast<int>(left / 60 % 60);
    span.seconds = static_cast<int>(left % 60);
    return span;
}
