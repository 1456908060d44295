// The decoders of CGraphManager's builds: each codec's decoder when it is installed, and for a
// codec without one the stream left out (told once per run), so the rest of the service plays.
#include <gst/gst.h>

#include <algorithm>
#include <thread>

#include "base/LogFile.h"
#include "graph/CodecElements.h"
#include "graph/GraphManager.h"

using graph::Role;

namespace {
// The bit of a codec in CGraphManager::m_toldMissing.
unsigned CodecBit(VideoCodec codec) {
    return 1u << static_cast<unsigned>(codec);
}
unsigned CodecBit(AudioCodec codec) {
    return 1u << (8 + static_cast<unsigned>(codec));
}
}  // namespace

void CGraphManager::ChooseDecoders(bool hasVideo) {
    // MPEG-2 video and MPEG audio keep their required decoders: a missing one stops the build
    // with its own text, as it always did.
    m_videoLeftOut = hasVideo && m_videoCodec != VideoCodec::Mpeg2 &&
                     m_overrides[static_cast<int>(Filter::VideoDecoder)].empty() &&
                     graph::InstalledDecoder(m_videoCodec).empty();
    m_audioLeftOut = m_audioCodec != AudioCodec::Mpeg &&
                     m_overrides[static_cast<int>(Filter::AudioDecoder)].empty() &&
                     graph::InstalledDecoder(m_audioCodec).empty();
    if (m_videoLeftOut && !(m_toldMissing & CodecBit(m_videoCodec))) {
        m_toldMissing |= CodecBit(m_videoCodec);
        const char* name = VideoCodecName(m_videoCodec);
        LogPrintf("No %s video decoder (%s) is installed: the picture is left out\n", name,
                  graph::ElementsOf(m_videoCodec).decoder);
        ReportError("Unable to play video!\nNo decoder for %s video is installed.", name);
    }
    if (m_audioLeftOut && !(m_toldMissing & CodecBit(m_audioCodec))) {
        m_toldMissing |= CodecBit(m_audioCodec);
        const char* name = AudioCodecName(m_audioCodec);
        LogPrintf("No %s audio decoder (%s) is installed: the sound is left out\n", name,
                  graph::ElementsOf(m_audioCodec).decoder);
        ReportError("Unable to play audio!\nNo decoder for %s audio is installed.", name);
    }
}

// A stream left out keeps the MPEG decoder of its kind in the graph: its branch gets no PID
// and ends at once, as the video branch of a radio channel does.
std::string CGraphManager::DecoderFactory(Role role) const {
    if (role == Role::VideoDecoder) {
        if (m_videoCodec != VideoCodec::Mpeg2 && !m_videoLeftOut)
            return graph::ElementsOf(m_videoCodec).decoder;
        const std::string mpeg = graph::InstalledDecoder(VideoCodec::Mpeg2);
        return mpeg.empty() ? graph::ElementsOf(VideoCodec::Mpeg2).decoder : mpeg;
    }
    if (m_audioCodec != AudioCodec::Mpeg && !m_audioLeftOut)
        return graph::ElementsOf(m_audioCodec).decoder;
    const std::string mpeg = graph::InstalledDecoder(AudioCodec::Mpeg);
    return mpeg.empty() ? graph::ElementsOf(AudioCodec::Mpeg).decoder : mpeg;
}

const graph::CodecElements* CGraphManager::AudioElements() const {
    return m_audioLeftOut ? nullptr : &graph::ElementsOf(m_audioCodec);
}

const graph::CodecElements* CGraphManager::VideoElements() const {
    return m_videoLeftOut ? nullptr : &graph::ElementsOf(m_videoCodec);
}

// libav's decoders start one thread per processor by default. An MPEG-2 picture (up to 1920x1088)
// decodes in a few milliseconds on one thread, and waking a dozen slice threads for each costs
// more than it saves. H.264 and HEVC decode with frame threads, each of which holds its own
// pictures in flight and delays the output by one picture: a few are enough for 1080p50 and
// keep the delay of the first picture and the memory small.
void CGraphManager::ConfigureVideoDecoder(GstElement* decoder) const {
    if (!decoder || !g_object_class_find_property(G_OBJECT_GET_CLASS(decoder), "max-threads"))
        return;
    const bool mpeg2 = m_videoCodec == VideoCodec::Mpeg2 || m_videoLeftOut;
    const int processors = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
    const int threads = mpeg2 ? 1 : std::min(kMaxFrameThreads, processors);
    g_object_set(decoder, "max-threads", threads, nullptr);
}
