#pragma once
// Where the picture is, as times: in playback the position and the length of the file, while
// time shifting how far behind the live edge. -1: not known.
#include <cstdint>

struct PositionTimes {
    bool playback = false;
    bool timeShifting = false;
    std::int64_t positionMs = -1;    // playback: from the file's start
    std::int64_t lengthMs = -1;      // playback: the whole file
    std::int64_t behindLiveMs = -1;  // time shifting: from the latest buffered picture
};
