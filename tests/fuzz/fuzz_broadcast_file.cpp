// The emulated module's readers of its two inputs: the broadcast file's text and a multiplex
// file's bytes. A broadcast text is either refused with a reason that names its line, or gives
// a configuration whose figures lie in their ranges; a multiplex gives only whole packets that
// start with a sync byte, and some bit rate.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "emu/BroadcastFile.h"
#include "emu/MuxStream.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    EmuConfig config;
    std::string error;
    if (!ParseBroadcastText(text, "/base", &config, &error)) {
        if (error.rfind("line ", 0) != 0) std::abort();
    } else {
        for (const EmuMux& m : config.muxes) {
            if (m.frequencyKHz <= 0) std::abort();
            if (m.signalLevel < 0 || m.signalLevel > 255 || m.quality < 0 || m.quality > 255)
                std::abort();
            if (m.bitErrors > 0xFFFFF) std::abort();
            if (!m.file.empty() && m.file.front() != '/') std::abort();
        }
    }

    CMuxStream stream;
    stream.Assign(data, size, 0);
    if (stream.Bitrate() == 0) std::abort();
    for (std::size_t i = 0; i < size / CMuxStream::kPacketSize + 2; ++i) {
        const std::uint8_t* p = stream.Next();
        if (p && p[0] != 0x47) std::abort();
    }
    return 0;
}
