#pragma once
// The GStreamer elements of each codec the graphs play: the parser that frames the
// demultiplexer's stream, the decoder, and the caps the framed stream has. MPEG-2 video and
// MPEG audio keep their elements as they always were (with their fall-back decoders).
#include <string>

#include "si/StreamCodec.h"

namespace graph {

struct CodecElements {
    const char* parser;
    const char* decoder;
    const char* caps;  // what the parser delivers (for request pads taking the stream)
};

const CodecElements& ElementsOf(VideoCodec codec);
const CodecElements& ElementsOf(AudioCodec codec);

// The decoder factory of a codec that is installed; empty when none is.
std::string InstalledDecoder(VideoCodec codec);
std::string InstalledDecoder(AudioCodec codec);

}  // namespace graph
