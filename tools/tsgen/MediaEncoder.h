#pragma once
// MediaEncoder: has ffmpeg make the pictures and tones of a multiplex (one ffmpeg run per
// service, run in parallel) and returns each elementary stream as PES packets whose timestamps
// are moved onto the multiplex's time base.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "tools/tsgen/MuxDescription.h"
#include "tools/tsgen/PesPacketizer.h"

namespace tsgen {

class MediaEncoder {
public:
    struct Timing {
        std::int64_t first_dts_ticks = 0;  // 90 kHz value the earliest DTS of each service gets
        double first_dts_s = 0;            // its time in multiplex seconds
    };
    // tones: per service (index as in mux.services), per stream (index as in streams), the tone
    // of each audio stream. Fills `out` (PID -> PES in decoding order).
    static bool Encode(const MuxDesc& mux, const std::vector<std::vector<double>>& tones,
                       const std::string& work_dir, const Timing& timing,
                       std::map<std::uint16_t, std::vector<Pes>>& out, std::string& error);
};

}  // namespace tsgen
