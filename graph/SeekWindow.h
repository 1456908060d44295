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
};
