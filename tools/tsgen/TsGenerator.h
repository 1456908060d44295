#pragma once
// TsGenerator: writes a multiplex description as an MPEG-2 transport-stream file at a constant
// bit rate: PSI/SI at the description's repetition rates, PCR on each service's PCR PID, the
// pictures and tones made by ffmpeg (when MuxDesc::media), null packets for the rest.
#include <ostream>
#include <string>

#include "tools/tsgen/MuxDescription.h"

namespace tsgen {

struct WriteResult {
    bool ok = false;
    std::string error;
    std::int64_t bitrate = 0;  // bit/s actually used
    std::int64_t packets = 0;  // packets written
};

// Checks a description for what cannot be written (sections too long for section_length,
// two media streams on one PID, ...). Empty when fine.
std::string ValidateMux(const MuxDesc& mux);

class TsGenerator {
public:
    // Writes `mux` to `path`. `work_dir`: where ffmpeg's intermediate files go (empty: beside
    // path). Never throws.
    static WriteResult Write(const MuxDesc& mux, const std::string& path,
                             const std::string& work_dir = "");
    // The same into memory. work_dir: for ffmpeg (empty: the system's temporary folder).
    static WriteResult Generate(const MuxDesc& mux, Bytes& out, const std::string& work_dir = "");

    // The tone of audio track `index` (0-based, counted over the whole multiplex in description
    // order) when StreamDesc::tone_hz is 0: 400, 600, 800, ... Hz (400 + 200 * index).
    static double DefaultToneHz(int index);

private:
    static WriteResult WriteStream(const MuxDesc& mux, std::ostream& out,
                                   const std::string& work_dir);
};

}  // namespace tsgen
