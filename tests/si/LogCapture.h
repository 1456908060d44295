#pragma once
// Opens the process log in a fresh temporary file (each test runs in its own process under
// ctest) and reads it back. The file is removed when the process ends.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "base/LogFile.h"

namespace sitest {

inline std::string LogPath() {
    static std::string path = [] {
        const char* base = std::getenv("VORN_TEST_TMP");
        std::string dir = base && *base ? base : "/tmp";
        std::string templ = dir + "/si-log-XXXXXX";
        std::string name = templ;
        int fd = mkstemp(name.data());
        if (fd < 0) {
            std::fprintf(stderr, "cannot make a log file from %s\n", templ.c_str());
            std::abort();
        }
        close(fd);
        TheLog().Open(name.c_str());
        static const std::string made = name;
        std::atexit([] { ::unlink(made.c_str()); });
        return name;
    }();
    return path;
}

inline std::string LogText() {
    std::ifstream in(LogPath());
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

}  // namespace sitest
