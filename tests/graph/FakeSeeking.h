/*
 * Stands in for the stream buffer's seeking interface: a test sets positions in milliseconds, the
 * getters return them in 100-ns units, and seeks are recorded. A seek does not move currentMs; the
 * test sets that itself.
 */
#pragma once
// A seeking interface as a test sets it: times in milliseconds, seeks counted.
#include <gtest/gtest.h>

#include <cstdint>

#include "filter/streambuffer/StreamBufferControl.h"

namespace graphtest {

// For example, a position of 1500 ms is returned as 15,000,000.
constexpr std::int64_t kMs = 10000;  // 100-ns units per millisecond

class FakeSeeking final : public IStreamBufferMediaSeeking {
public:
    std::int64_t earliestMs = 0, latestMs = 0, currentMs = 0;
    // Makes both getters fail with their outputs untouched; SetPositions still succeeds.
    bool fail = false;
    int seeks = 0;
    // Stays -1 until the first seek.
    std::int64_t lastSeek = -1;  // 100-ns units

    HRESULT SetTimeFormat(StreamBufferTimeFormat) override { return S_OK; }
    HRESULT GetAvailable(std::int64_t* earliest, std::int64_t* latest) override {
        if (fail) return E_FAIL;
        *earliest = earliestMs * kMs;
        *latest = latestMs * kMs;
        return S_OK;
    }
    HRESULT GetPositions(std::int64_t* current, std::int64_t* stop) override {
        if (fail) return E_FAIL;
        *current = currentMs * kMs;
        *stop = latestMs * kMs;
        return S_OK;
    }
    HRESULT SetPositions(std::int64_t* current, std::uint32_t currentFlags, std::int64_t*,
                         std::uint32_t stopFlags) override {
        EXPECT_EQ(currentFlags, AM_SEEKING_AbsolutePositioning);
        EXPECT_EQ(stopFlags, AM_SEEKING_NoPositioning);
        ++seeks;
        lastSeek = *current;
        return S_OK;
    }
};

}  // namespace graphtest
