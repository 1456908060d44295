#pragma once
// The parser that frames an elementary stream of the stream buffer for the muxer and the
// decoders, by the stream's caps: MPEG video and audio, H.264, HEVC, AAC (ADTS and LOAS),
// AC-3 and E-AC-3. Without caps (or with others) the MPEG parser of the kind, as before.
#include <gst/gst.h>

#include <cstring>

inline const char* StreamParserFor(const GstCaps* caps, bool video) {
    const GstStructure* s = caps && !gst_caps_is_empty(caps) && !gst_caps_is_any(caps)
                                ? gst_caps_get_structure(caps, 0)
                                : nullptr;
    const char* name = s ? gst_structure_get_name(s) : "";
    if (video) {
        if (std::strcmp(name, "video/x-h264") == 0) return "h264parse";
        if (std::strcmp(name, "video/x-h265") == 0) return "h265parse";
        return "mpegvideoparse";
    }
    if (std::strcmp(name, "audio/x-ac3") == 0 || std::strcmp(name, "audio/x-eac3") == 0)
        return "ac3parse";
    // MPEG-1/2 audio is mpegversion 1; AAC is 2 or 4 (or a list of them).
    int version = 1;
    const bool aac = std::strcmp(name, "audio/mpeg") == 0 &&
                     gst_structure_has_field(s, "mpegversion") &&
                     !(gst_structure_get_int(s, "mpegversion", &version) && version == 1);
    return aac ? "aacparse" : "mpegaudioparse";
}
