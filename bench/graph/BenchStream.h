#pragma once
// The stream the graph benchmarks play: the file given on the command line (for example the
// demo broadcast's build/demo/ch21.ts), else a 20 s TV stream made with ffmpeg in a temporary
// folder (interlaced 720x576 MPEG-2 video at 4 Mbit/s and two MPEG audio tracks).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace benchgraph {

inline std::string MakeStream(const std::string& dir) {
    std::string path = dir + "/bench.ts";
    std::string cmd =
        "ffmpeg -loglevel error -y -f lavfi -i testsrc2=size=720x576:rate=25:duration=20 "
        "-f lavfi -i sine=frequency=1000:sample_rate=48000:duration=20 "
        "-f lavfi -i sine=frequency=600:sample_rate=48000:duration=20 "
        "-map 0:v -map 1:a -map 2:a -c:v mpeg2video -b:v 4000k -g 12 -flags +ilme+ildct -top 1 "
        "-aspect 16:9 -c:a mp2 -b:a 192k -ac 2 -streamid 0:0x200 -streamid 1:0x201 -streamid "
        "2:0x202 "
        "-mpegts_service_id 16 -mpegts_pmt_start_pid 0x100 -muxrate 5000000 -f mpegts '" +
        path + "'";
    return std::system(cmd.c_str()) == 0 ? path : std::string();
}

// A temporary folder for this run below $TMPDIR, else /tmp (removed by the caller with
// RemoveDir). One that cannot be made ends the program: nothing falls back to a shared folder.
inline std::string TempDir() {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/vorn-bench-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror(("cannot make a folder from " + pattern).c_str());
        std::exit(1);
    }
    return pattern;
}

inline void RemoveDir(const std::string& dir) {
    std::error_code ec;
    if (dir.find("/vorn-bench-") != std::string::npos) std::filesystem::remove_all(dir, ec);
}

}  // namespace benchgraph
