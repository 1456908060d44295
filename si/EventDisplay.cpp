/*
 * Turns a service's decoded events into the strings and times the windows show. MakeEventDisplay
 * builds the texts of both entries, then derives the refresh interval from the time left in the
 * present one. The functions take no lock themselves; CEventInfoDecoder holds its mutex around the
 * call.
 */
#include "si/EventDisplay.h"

#include "base/Utf8.h"

std::string ShortHeading(const std::string& heading) {
    // Characters, not bytes: a cut never splits one (the heading is UTF-8).
    const std::string_view cut = vorn_utf8::CutCharacters(heading, kShortHeadingLength);
    // The cut is a prefix, so equal byte sizes mean nothing was cut; 60 characters become 59 and
    // the dots.
    if (cut.size() == heading.size()) return heading;
    return std::string(cut) + "...";
}

EventText MakeEventText(const EventEntry& entry, const LocalOffset& offset) {
    EventText text;
    text.decoded = entry.decoded != 0;
    if (!text.decoded) return text;
    // An invalid start gives empty times, so only the separators and the name remain.
    text.heading = FormatEventTime(entry.start, offset) + " - " +
                   FormatEventTime(entry.start, offset, entry.duration) + " : " +
                   entry.event_name.value_or(std::string());
    text.shortHeading = ShortHeading(text.heading);
    text.pageText = text.heading + "\r\n\r\n" + entry.extended_text.value_or(std::string());
    return text;
}

std::uint32_t EventRefreshIntervalMs(const TimeSpan& remaining) {
    // With 1 h 2 min 3 s left this is 3723 + 30 = 3753 s; an ended event counts as one minute, so
    // 90 s.
    const std::uint32_t seconds =
        static_cast<std::uint32_t>(remaining.hours * 3600 + remaining.minutes * 60 +
                                   remaining.seconds + kEventRefreshGraceSeconds);
    return seconds * 1000u;
}

EventDisplay MakeEventDisplay(const ServiceEventInfo& info, const LocalOffset& offset,
                              std::chrono::system_clock::time_point now) {
    EventDisplay display;
    display.service_id = info.service_id;
    display.showOnScreen = info.show_on_screen.load() != 0;
    display.present = MakeEventText(info.present, offset);
    display.following = MakeEventText(info.following, offset);
    if (info.present.has_time) {
        const TimeSpan r = RemainingTime(info.present.start, info.present.duration, now);
        if (r.valid) {
            display.presentRemaining = r;
            display.refreshIntervalMs = EventRefreshIntervalMs(r);
        }
    }
    return display;
}
