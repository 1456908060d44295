#pragma once
// What the windows show of a service's present and following event: the heading
// "start - end : name", its short form for the channel list and the on-screen display, the
// full event information text, and when to ask for the events again.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "si/BroadcastTime.h"
#include "si/ServiceEventInfo.h"

// Characters of a heading shown in a list column or on the picture; a longer one is cut
// there and "..." appended.
constexpr std::size_t kShortHeadingLength = 59;
// Seconds the on-screen display shows each event heading.
constexpr int kEventOsdSeconds = 10;
// Added to the time left in the present event before the events are asked for again.
constexpr int kEventRefreshGraceSeconds = 30;

struct EventText {
    bool decoded = false;      // false: leave what is shown for this event as it is
    std::string heading;       // "%s - %s : %s"
    std::string shortHeading;  // at most kShortHeadingLength characters + "..."
    std::string pageText;      // heading, an empty line, the extended text
};

struct EventDisplay {
    std::uint16_t service_id = 0;
    bool showOnScreen = false;  // put the headings onto the picture too
    EventText present;
    EventText following;
    // Set when the present event has a time: the time left in it (a recording's automatic
    // stop takes its hours and minutes) and when to refresh the events.
    std::optional<TimeSpan> presentRemaining;
    std::optional<std::uint32_t> refreshIntervalMs;
};

// The first kShortHeadingLength characters of a heading and "...", when it is longer.
std::string ShortHeading(const std::string& heading);
// The texts of one entry, UTF-8 (the names and texts are decoded where they are read).
EventText MakeEventText(const EventEntry& entry, const LocalOffset& offset);
// (hours x 3600 + minutes x 60 + seconds + 30) s of the time left; whole days do not count.
std::uint32_t EventRefreshIntervalMs(const TimeSpan& remaining);
EventDisplay MakeEventDisplay(const ServiceEventInfo& info, const LocalOffset& offset,
                              std::chrono::system_clock::time_point now);
