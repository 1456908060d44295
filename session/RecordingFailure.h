#pragma once
// What went wrong with a recording that could not start or stopped by itself, with what the
// user needs to be told: the folder, the file, the free space and the reserve. The recording
// control describes it when the recording ends; the windows word it.
#include <cstdint>
#include <string>

enum class RecordingProblem {
    NotStarted,    // the file could not be opened (a read-only or missing folder)
    WriteError,    // the source stopped writing the file
    DiskFull,      // the source stopped writing and the drive has no room left
    BelowReserve,  // the drive went below the free-space reserve
    SpaceUnknown,  // the drive's free space cannot be measured
};

struct RecordingFailure {
    RecordingProblem problem = RecordingProblem::NotStarted;
    std::string folder;
    std::string path;             // empty when no path could be formed
    std::int64_t freeSpace = -1;  // free-space units (MiB x 1000); -1: unknown
    std::int64_t reserve = 0;     // the reserve a recording keeps, same units
};

// Below this (one MiB) a write error is taken as the drive having filled.
constexpr std::int64_t kDiskFullBelow = 1000;
