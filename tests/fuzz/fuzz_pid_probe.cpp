// The PID probe of played files, through its public entry points: packets walked from memory,
// and the same bytes probed as a file (an anonymous memory file, so no folder is needed). The
// PIDs it gives are -1 or 13-bit values, the programme number -1 or 16-bit, and its PMT list
// holds only PIDs from a PAT.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "graph/PidProbe.h"
#include "tests/fuzz/FuzzSource.h"

namespace {
void CheckFindings(const CPidProbe& probe, std::int32_t audio, std::int32_t video) {
    for (std::int32_t pid : {audio, video})
        if (pid < -1 || pid > 0x1FFF) std::abort();
    if (probe.ProgramNumber() < -1 || probe.ProgramNumber() > 0xFFFF) std::abort();
    for (int pid : probe.PmtPids())
        if (pid < 0 || pid > 0x1FFF) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    // The first byte says whether the packets are steered onto a few PIDs (PAT, PMTs, streams)
    // or left as they came.
    std::vector<std::uint8_t> packets(data + 1, data + size);
    if (data[0] & 1) ShapePackets(packets.data(), packets.size());

    std::int32_t audio = -1, video = -1;
    CPidProbe walker(&audio, &video);
    walker.WalkPackets(packets.data(), packets.size());
    CheckFindings(walker, audio, video);

    static const int fd = memfd_create("fuzz-pid-probe", 0);
    if (fd < 0) return 0;
    if (ftruncate(fd, 0) != 0 ||
        pwrite(fd, packets.data(), packets.size(), 0) != static_cast<ssize_t>(packets.size()))
        return 0;
    std::int32_t fileAudio = -1, fileVideo = -1;
    CPidProbe prober(&fileAudio, &fileVideo);
    const bool found = prober.ProbeFile("/proc/self/fd/" + std::to_string(fd));
    CheckFindings(prober, fileAudio, fileVideo);
    if (found && fileAudio < 0) std::abort();  // "found" means an audio PID at least
    return 0;
}
