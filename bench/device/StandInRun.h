#pragma once
// The Linux DVB benches measure in a child of their own under the preloaded stand-in of
// /dev/dvb: a private folder holds the stand-in's nodes and the demo broadcast with ch27 as
// DVB-T2; the bench re-runs itself there with VORN_BENCH_DVB_CHILD=1 and removes the folder.
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace benchdvb {

inline std::string Env(const char* name) {
    const char* v = std::getenv(name);
    return v ? v : "";
}

// True in the re-run child.
inline bool InChild() {
    return Env("VORN_BENCH_DVB_CHILD") == "1";
}

// Makes the folder (under /tmp, named after `tag`), writes the broadcast, lets `prepare` add
// what the bench needs and name the child's further environment, re-runs `argv` in it with
// the stand-in at `lockDelayMs`, and gives the child's exit status (1 when it could not run).
template <typename Prepare>
int RunUnderStandIn(char** argv, const std::string& tag, int lockDelayMs, Prepare prepare) {
    namespace fs = std::filesystem;
    std::string pattern = "/tmp/vorn-bench-" + tag + "-XXXXXX";
    if (!mkdtemp(pattern.data())) {
        std::perror("mkdtemp");
        return 1;
    }
    const fs::path dir = pattern;
    const fs::path demo = VORN_DEMO_DIR;
    std::ifstream in(demo / "broadcast.ini");
    if (!in) {
        std::fprintf(stderr, "no demo broadcast in %s\n", demo.c_str());
        fs::remove_all(dir);
        return 1;
    }
    std::ofstream out(dir / "broadcast.ini");
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("file = ", 0) == 0) line = "file = " + (demo / line.substr(7)).string();
        out << line << '\n';
        if (line == "[mux ch27-hevc]") out << "delivery_system = dvb-t2\nplp = 0\n";
    }
    out.close();
    const std::vector<std::pair<std::string, std::string>> extra = prepare(dir);
    const pid_t child = fork();
    if (child == 0) {
        setenv("LD_PRELOAD", VORN_DVB_STANDIN_LIB, 1);
        setenv("VORN_DVB_STANDIN_ROOT", (dir / "dvb").c_str(), 1);
        setenv("VORN_DVB_STANDIN_BROADCAST", (dir / "broadcast.ini").c_str(), 1);
        setenv("VORN_DVB_STANDIN_LOCK_DELAY_MS", std::to_string(lockDelayMs).c_str(), 1);
        for (const auto& [name, value] : extra) setenv(name.c_str(), value.c_str(), 1);
        setenv("VORN_BENCH_DVB_CHILD", "1", 1);
        execv("/proc/self/exe", argv);
        std::perror("execv");
        _exit(127);
    }
    int status = 0;
    waitpid(child, &status, 0);
    fs::remove_all(dir);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}

}  // namespace benchdvb
