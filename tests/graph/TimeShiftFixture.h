#pragma once
// The time-shift graph tests' viewer: a graph manager set up for time shifting into a private
// recording folder, with the helpers that look at the stream buffer's files and positions.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "filter/streambuffer/StreamBufferControl.h"
#include "graph/GraphManager.h"
#include "tests/graph/GraphTestSupport.h"

namespace graphtest {

constexpr std::int64_t kSecond = 10'000'000;  // 100-ns units

// Files of <folder>/TempSBE ending in ".tmp".
inline std::vector<std::string> TempFiles(const std::string& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder + "/TempSBE", ec)) {
        const std::string name = e.path().filename().string();
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".tmp") == 0) names.push_back(name);
    }
    return names;
}

inline std::size_t BackingFiles(const std::string& folder) {
    auto names = TempFiles(folder);
    return std::count_if(names.begin(), names.end(),
                         [](const std::string& n) { return n != "profile.tmp"; });
}

// A graph manager set up for time shifting into <dir>/rec, with 15 s backing files.
struct TimeShiftViewer {
    explicit TimeShiftViewer(CDeviceIo* device) : gm(device) {
        folder = dir.File("rec");
        gm.SetSettingsReader(
            [this](const char*, const char*, const std::string&) { return folder; });
        gm.SetFreeSpaceMeasure([](const std::string&) { return std::int64_t{540'000}; });
        gm.SetTimeShiftingPlatform(true);
        gm.SetFactoryOverride(CGraphManager::Filter::AudioRender, AudioTapDescription());
        gm.PrepareStreamBuffer();
    }
    ~TimeShiftViewer() { gm.TearDown(); }
    // The rendering graph's seeking, as the stream buffer source offers it.
    IStreamBufferMediaSeeking* Seeking() {
        GstElement* source = gst_bin_get_by_name(GST_BIN(gm.RenderingGraph()), "Source");
        IStreamBufferMediaSeeking* seeking = nullptr;
        if (source) {
            QueryStreamBufferInterface(source, &seeking);
            gst_object_unref(source);
        }
        return seeking;
    }
    std::int64_t Current() {
        std::int64_t current = -1, stop = -1;
        Seeking()->GetPositions(&current, &stop);
        return current;
    }
    std::int64_t Latest() {
        std::int64_t earliest = -1, latest = -1;
        Seeking()->GetAvailable(&earliest, &latest);
        return latest;
    }

    TempDir dir;
    std::string folder;
    TestWindow window;
    AudioTap tap;  // outlives the graph that feeds it
    MessageRecorder messages;
    CGraphManager gm;
};

}  // namespace graphtest
