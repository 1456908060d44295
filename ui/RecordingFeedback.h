#pragma once
// The words of the recording's feedback: the running recording's time and size, and what a
// recording that failed tells the user (what happened, the folder, the free space and what to
// do). Shared by the recording page and the picture.
#include <QCoreApplication>
#include <QString>
#include <cstdint>

#include "graph/PositionTimes.h"
#include "session/RecordingFailure.h"

class CRecordingFeedback {
    Q_DECLARE_TR_FUNCTIONS(CRecordingFeedback)
public:
    // "0:01:05" from milliseconds (negative: 0).
    static QString Duration(std::int64_t ms);
    // "1:05" below an hour, else "1:02:05".
    static QString Clock(std::int64_t ms);
    // The position for the page: "1:05 / 10:00" in playback (the length when known), "live"
    // at the live edge of time shifting (within kLiveEdgeMs) or "-0:35" behind it; empty else.
    static constexpr std::int64_t kLiveEdgeMs = 2000;
    static QString Position(const PositionTimes& times);
    // A byte count as "512 KB", "45.6 MB", "2.31 GB".
    static QString Size(std::int64_t bytes);
    // A free-space measure (MiB x 1000) as "400.0 MB" (a tenth below 1000 MB), "9000 MB",
    // "12.5 GB"; "unknown" when negative.
    static QString FreeSpace(std::int64_t units);
    // "Recording 0:01:05, 45.6 MB" for the page while recording.
    static QString Running(std::int64_t elapsedMs, std::int64_t bytes);
    // One line of what happened ("Recording stopped: the disk is full").
    static QString Headline(const RecordingFailure& failure);
    // The folder and its free space ("Folder: /media/tv, 400 MB free").
    static QString Where(const RecordingFailure& failure);
    // What the user can do about it.
    static QString Advice(const RecordingFailure& failure);
    // The whole message for the picture: headline, Where and Advice, one line each.
    static QString Message(const RecordingFailure& failure);
};
