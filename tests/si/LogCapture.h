#pragma once
// Opens the process log in a file of a fresh private folder, emptied again at the start of
// every later test of the process, and reads it back. The folder is made through the shared
// temporary-folder helper: when it cannot be made the process stops with the reason, and at exit
// only that folder is removed.
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include "base/LogFile.h"
#include "tests/common/TempFolder.h"
#include "tests/common/FreshLogPerTest.h"

namespace sitest {

inline std::string LogPath() {
    static const std::string path = [] {
        std::string error;
        static const std::string folder =
            vorn_test::MakeTempFolder(vorn_test::TestTempRoot(), "si-log", &error);
        if (folder.empty()) {
            std::fprintf(stderr, "cannot make a folder for the log: %s\n", error.c_str());
            std::abort();
        }
        std::atexit([] { vorn_test::RemoveTempFolder(folder); });
        const std::string name = folder + "/logfile.txt";
        vorn_test::FreshLogPerTest(name);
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
