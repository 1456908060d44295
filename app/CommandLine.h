#pragma once
// The program's information options: --help (-h) and --version print and end the process
// before anything else starts (no window, no instance guard, so a running viewer is not
// raised).
#include <cstdio>

namespace vorn_cmdline {
// Prints the answer of an information option in `argv` to `out` and returns 0 (the exit
// code); -1 when there is none (the program goes on, other arguments are ignored as before).
int HandleInfoOptions(int argc, char** argv, std::FILE* out);
}  // namespace vorn_cmdline
