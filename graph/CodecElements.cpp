/*
 * Looks up the parser, decoder and caps of a codec and finds a decoder that is installed. The
 * tables are indexed by the enumeration's value, so a new codec needs its row at the matching
 * place. Only MPEG-2 video and MPEG audio have a second decoder to fall back on.
 */
#include "graph/CodecElements.h"

#include <gst/gst.h>

namespace graph {
namespace {

// In the order of the enumerations.
constexpr CodecElements kVideo[] = {
    {"mpegvideoparse", "avdec_mpeg2video", "video/mpeg, systemstream=(boolean)false"},
    {"h264parse", "avdec_h264", "video/x-h264, stream-format=(string)byte-stream"},
    {"h265parse", "avdec_h265", "video/x-h265, stream-format=(string)byte-stream"},
};
// This catches a missing or surplus row, but not rows in the wrong order.
static_assert(sizeof kVideo / sizeof kVideo[0] == kVideoCodecCount);

// aacparse frames LATM in LOAS as well as ADTS; avdec_aac_latm decodes the former.
constexpr CodecElements kAudio[] = {
    {"mpegaudioparse", "avdec_mp2float", "audio/mpeg, mpegversion=(int)1"},
    {"aacparse", "avdec_aac", "audio/mpeg, mpegversion=(int){2,4}, stream-format=(string)adts"},
    {"aacparse", "avdec_aac_latm", "audio/mpeg, mpegversion=(int)4, stream-format=(string)loas"},
    {"ac3parse", "avdec_ac3", "audio/x-ac3"},
    {"ac3parse", "avdec_eac3", "audio/x-eac3"},
};
static_assert(sizeof kAudio / sizeof kAudio[0] == kAudioCodecCount);

bool FactoryExists(const char* name) {
    GstElementFactory* f = gst_element_factory_find(name);
    if (!f) return false;
    // The lookup returned a reference, which is dropped because only the factory's existence
    // matters.
    gst_object_unref(f);
    return true;
}

// The first of the two factories that is installed; empty when neither is.
std::string FirstInstalled(const char* first, const char* second) {
    if (FactoryExists(first)) return first;
    if (second && FactoryExists(second)) return second;
    return {};
}

}  // namespace

// A value at or past the count gets row 0, the MPEG-2 entry, not a read past the table.
const CodecElements& ElementsOf(VideoCodec codec) {
    return kVideo[static_cast<int>(codec) < kVideoCodecCount ? static_cast<int>(codec) : 0];
}

const CodecElements& ElementsOf(AudioCodec codec) {
    return kAudio[static_cast<int>(codec) < kAudioCodecCount ? static_cast<int>(codec) : 0];
}

// With only mpeg2dec installed, Mpeg2 gives "mpeg2dec"; another codec without its decoder gives an
// empty string.
std::string InstalledDecoder(VideoCodec codec) {
    return FirstInstalled(ElementsOf(codec).decoder,
                          codec == VideoCodec::Mpeg2 ? "mpeg2dec" : nullptr);
}

std::string InstalledDecoder(AudioCodec codec) {
    return FirstInstalled(ElementsOf(codec).decoder,
                          codec == AudioCodec::Mpeg ? "mpg123audiodec" : nullptr);
}

}  // namespace graph
