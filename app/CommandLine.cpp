/*
 * Answers the information options from the argument list on the given stream; the return value
 * tells the caller whether to end the process with that exit code or to go on.
 */
#include "app/CommandLine.h"

#include <cstring>

#include "app/ViewerApp.h"

namespace vorn_cmdline {
namespace {
void Usage(std::FILE* out) {
    std::fprintf(out,
                 "Usage: VornTV [--help] [--version]\n"
                 "Orvane: watch digital terrestrial television (DVB-T).\n"
                 "\n"
                 "  -h, --help     show this help and exit\n"
                 "      --version  show the version and exit\n"
                 "\n"
                 "Environment: VORN_EMULATOR=<broadcast.ini> plays an emulated receiver module;\n"
                 "VORN_AUDIO_SINK=<element> chooses the audio output (e.g. fakesink).\n"
                 "Without options the viewer starts (a running one is brought to the front).\n");
}
}  // namespace

// The scan starts after the program name and the first recognised option wins: "VornTV x --version
// --help" skips x, prints the version and returns 0. A null entry ends the scan just as argc does.
int HandleInfoOptions(int argc, char** argv, std::FILE* out) {
    for (int i = 1; i < argc && argv[i]; ++i) {
        const char* arg = argv[i];
        if (std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0 ||
            std::strcmp(arg, "-help") == 0) {
            Usage(out);
            return 0;
        }
        if (std::strcmp(arg, "--version") == 0 || std::strcmp(arg, "-v") == 0) {
            std::fprintf(out, "VornTV %s\n", CViewerApp::kApplicationVersion);
            return 0;
        }
    }
    return -1;
}
}  // namespace vorn_cmdline
