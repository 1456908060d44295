#pragma once
// DescriptionFile: reads multiplex and broadcast descriptions (JSON, format in README.md) into
// MuxDesc. Unknown keys are errors, so a misspelt option does not pass silently.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/tsgen/MuxDescription.h"

namespace tsgen {

struct BroadcastMux {
    std::string name;
    int frequency_khz = 0;
    int bandwidth_mhz = 8;
    std::string file;
    int signal_level = 200;
    int quality = 25;
    long bit_errors = 0;
    // The emulated module retimes the event and time tables to the time of playing
    // (broadcast.ini: si_time_origin = the multiplex's start_utc).
    bool retime_si = false;
    MuxDesc mux;
};

struct BroadcastDesc {
    std::string tuner = "TDA8275";
    std::string descriptor = "VORN DVB-T Module";
    std::string driver_version = "2.0.8";
    std::vector<BroadcastMux> multiplexes;
};

class DescriptionFile {
public:
    // `now`: UTC seconds used for "start_utc" when the description does not fix it; event
    // start_offset_s values count from the resolved start.
    static bool ParseMux(const std::string& json, std::int64_t now, MuxDesc& mux,
                         std::string& error);
    static bool ParseBroadcast(const std::string& json, std::int64_t now, BroadcastDesc& broadcast,
                               std::string& error);
    static bool ReadFile(const std::string& path, std::string& text, std::string& error);
};

}  // namespace tsgen
