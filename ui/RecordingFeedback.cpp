/*
 * Turns recording figures and failure records into translated text. The functions keep no state
 * and build on one another: Running joins Duration and Size, Position uses Clock, and Where uses
 * FreeSpace. Message joins Headline, Where and Advice, which the page also shows separately.
 * Negative input is accepted throughout and becomes zero, an empty string or "unknown", depending
 * on the function.
 */
#include "ui/RecordingFeedback.h"

#include <QFile>

namespace {
QString FolderName(const RecordingFailure& failure) {
    return QFile::decodeName(failure.folder.c_str());
}
}  // namespace

// Whole seconds, rounded down: 3725000 ms is 3725 s, giving 1 hour, 62 % 60 = 2 minutes and 5
// seconds, "1:02:05". Hours are neither padded nor wrapped at 24.
QString CRecordingFeedback::Duration(std::int64_t ms) {
    const std::int64_t s = ms > 0 ? ms / 1000 : 0;
    return QStringLiteral("%1:%2:%3")
        .arg(s / 3600)
        .arg(s / 60 % 60, 2, 10, QLatin1Char('0'))
        .arg(s % 60, 2, 10, QLatin1Char('0'));
}

// The switch to hours is decided on whole seconds: 3599999 ms still reads "59:59" and 3600000 ms
// reads "1:00:00".
QString CRecordingFeedback::Clock(std::int64_t ms) {
    const std::int64_t s = ms > 0 ? ms / 1000 : 0;
    if (s < 3600) return QStringLiteral("%1:%2").arg(s / 60).arg(s % 60, 2, 10, QLatin1Char('0'));
    return Duration(ms);
}

// Time shifting is tested first and wins if both flags are set. A negative value means not known:
// it empties the text, or drops just the length in playback. At 1999 ms behind the text is "live",
// at 2000 ms "-0:02".
QString CRecordingFeedback::Position(const PositionTimes& times) {
    if (times.timeShifting) {
        if (times.behindLiveMs < 0) return QString();
        if (times.behindLiveMs < kLiveEdgeMs) return tr("live");
        return QStringLiteral("-") + Clock(times.behindLiveMs);
    }
    if (times.playback && times.positionMs >= 0) {
        if (times.lengthMs < 0) return Clock(times.positionMs);
        return QStringLiteral("%1 / %2").arg(Clock(times.positionMs), Clock(times.lengthMs));
    }
    return QString();
}

// Units are powers of 1024. Kilobytes are cut to a whole number, so 1535 bytes give "1 KB";
// 1572864 bytes give "1.5 MB".
QString CRecordingFeedback::Size(std::int64_t bytes) {
    const double b = bytes > 0 ? static_cast<double>(bytes) : 0.0;
    if (b < 1024.0 * 1024.0) return tr("%1 KB").arg(static_cast<qint64>(b / 1024.0));
    if (b < 1024.0 * 1024.0 * 1024.0) return tr("%1 MB").arg(b / (1024.0 * 1024.0), 0, 'f', 1);
    return tr("%1 GB").arg(b / (1024.0 * 1024.0 * 1024.0), 0, 'f', 2);
}

// The input is MiB times 1000, so the division gives whole MiB. 400000 reads "400.0 MB", 9000999
// reads "9000 MB" with the fraction dropped, and 12800000 is 12800 MiB, "12.5 GB". Gigabytes begin
// at 10240 MiB.
QString CRecordingFeedback::FreeSpace(std::int64_t units) {
    if (units < 0) return tr("unknown");
    const std::int64_t mib = units / 1000;
    // A tenth below 1000 MB, where the free space and the reserve are told side by side.
    if (mib < 1000) return tr("%1 MB").arg(static_cast<double>(units) / 1000.0, 0, 'f', 1);
    if (mib < 10240) return tr("%1 MB").arg(mib);
    return tr("%1 GB").arg(static_cast<double>(mib) / 1024.0, 0, 'f', 1);
}

QString CRecordingFeedback::Running(std::int64_t elapsedMs, std::int64_t bytes) {
    return tr("Recording %1, %2").arg(Duration(elapsedMs), Size(bytes));
}

// With no default label, a compiler can warn when a new RecordingProblem lacks its text. The empty
// string after the switch serves a value outside the listed ones.
QString CRecordingFeedback::Headline(const RecordingFailure& failure) {
    switch (failure.problem) {
        case RecordingProblem::NotStarted:
            return tr("Recording not started: the folder cannot be written");
        case RecordingProblem::WriteError:
            return tr("Recording stopped: the file could not be written");
        case RecordingProblem::DiskFull:
            return tr("Recording stopped: the disk is full");
        case RecordingProblem::BelowReserve:
            return tr("Recording stopped: too little free space");
        case RecordingProblem::SpaceUnknown:
            return tr("Recording stopped: the free space cannot be measured");
    }
    return QString();
}

QString CRecordingFeedback::Where(const RecordingFailure& failure) {
    const QString folder = FolderName(failure);
    switch (failure.problem) {
        case RecordingProblem::BelowReserve:
            // Passing all strings to one arg call replaces the markers in a single pass, so a
            // folder name that itself contains "%2" is not taken for a marker. Chained calls would
            // lose that.
            return tr("Folder: %1, only %2 free; a recording keeps %3 free.")
                .arg(folder, FreeSpace(failure.freeSpace), FreeSpace(failure.reserve));
        case RecordingProblem::SpaceUnknown:
            return tr("Folder: %1, its free space is unknown.").arg(folder);
        // Covers NotStarted, WriteError and DiskFull, where the reserve plays no part in the
        // explanation.
        default:
            return tr("Folder: %1, %2 free.").arg(folder, FreeSpace(failure.freeSpace));
    }
}

QString CRecordingFeedback::Advice(const RecordingFailure& failure) {
    switch (failure.problem) {
        case RecordingProblem::NotStarted:
            return tr(
                "Choose another video path with the folder button, or make the folder "
                "writable.");
        case RecordingProblem::WriteError:
            return tr("Check the drive, or choose another video path with the folder button.");
        case RecordingProblem::DiskFull:
        // Shares its advice with DiskFull, as freeing space helps in both cases.
        case RecordingProblem::BelowReserve:
            return tr("Free some space, or choose another video path with the folder button.");
        case RecordingProblem::SpaceUnknown:
            return tr("Choose another video path with the folder button.");
    }
    return QString();
}

QString CRecordingFeedback::Message(const RecordingFailure& failure) {
    return Headline(failure) + QLatin1Char('\n') + Where(failure) + QLatin1Char('\n') +
           Advice(failure);
}
