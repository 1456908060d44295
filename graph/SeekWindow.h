#pragma once
// CSeekWindow: the part of a recording the position slider spans and the seeks within it.
// While time shifting it works on the stream buffer source's seeking (100-ns units); in
// playback on the source pad's (packets, which the arithmetic treats alike). The window is the
// last LengthMs() before the latest available position, or from the earliest when less is
// available. No graph: a test hands it a seeking interface of its own.
//
// User-interface thread.
#include <cstdint>

#include "base/HResult.h"

class IStreamBufferMediaSeeking;

class CSeekWindow {
public:
    // The seeking interface to work on (borrowed); null drops it.
    void Use(IStreamBufferMediaSeeking* seeking) { m_seeking = seeking; }
    IStreamBufferMediaSeeking* Seeking() const { return m_seeking; }
    void SetLengthMs(std::int64_t lengthMs) { m_lengthMs = lengthMs; }
    std::int64_t LengthMs() const { return m_lengthMs; }
    // Units of the seeking interface to one step of the window (its "millisecond"): 10,000
    // (100-ns units to a millisecond; in playback 10,000 packets). A file shorter than one such
    // step takes finer ones (PlaybackStepUnits).
    static constexpr std::int64_t kDefaultStepUnits = 10000;
    void SetStepUnits(std::int64_t units) { m_stepUnits = units > 0 ? units : 1; }
    std::int64_t StepUnits() const { return m_stepUnits; }
    // The step for a file of `packets`: 10,000 packets from a hundred such steps on, else a
    // hundredth of the file (at least one packet), so a short recording can still be sought.
    static std::int64_t PlaybackStepUnits(std::int64_t packets);
    // The current, earliest and latest positions in units of the interface; false when it
    // cannot tell (or there is none).
    bool Positions(std::int64_t* current, std::int64_t* earliest, std::int64_t* latest) const;

    // Failing calls of the seeking interface (and a missing one) do nothing.
    void SeekToStart();
    void SeekToEnd();
    // percent of the window from its start, never past the latest position.
    void SeekToPercent(int percent);
    // Position and latest available position as 0..100 % of the window; both 0 without a
    // seeking interface or with an empty window. A failing call leaves both as they were.
    HRESULT GetPositionPercent(std::int64_t* position, std::int64_t* available);

    // The window's start in milliseconds: `windowMs` before the latest position, or the
    // earliest position when less is available.
    static std::int64_t Start(std::int64_t earliestMs, std::int64_t latestMs,
                              std::int64_t windowMs) {
        return latestMs > windowMs ? latestMs - windowMs : earliestMs;
    }

private:
    void SeekTo(std::int64_t position);

    IStreamBufferMediaSeeking* m_seeking = nullptr;
    std::int64_t m_lengthMs = 1;
    std::int64_t m_stepUnits = kDefaultStepUnits;
};
