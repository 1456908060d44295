// vorn-tsgen: writes test multiplexes from a description (tools/tsgen/README.md).
//   vorn-tsgen [--now UTC] MUX.json OUT.ts
//   vorn-tsgen [--now UTC] --broadcast BROADCAST.json OUT_DIR
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tools/tsgen/DescriptionFile.h"
#include "tools/tsgen/TsGenerator.h"

namespace fs = std::filesystem;
using namespace tsgen;

namespace {

// Exit status 2 sets a wrong command line apart from the 1 of a failed run. A request for help
// takes the same way, so it also prints to stderr and ends with 2.
int Usage() {
    std::fprintf(stderr,
                 "usage: vorn-tsgen [--now UTC_SECONDS] MUX.json OUT.ts\n"
                 "       vorn-tsgen [--now UTC_SECONDS] --broadcast BROADCAST.json OUT_DIR\n");
    return 2;
}

// Writes to a temporary name and renames, so a failed run leaves no half file behind.
WriteResult WriteAtomically(const MuxDesc& mux, const fs::path& out) {
    // The suffix goes onto the full name, so the temporary file sits in the target's own folder
    // and the rename stays within one directory: "a/b.ts" is first written as "a/b.ts.part".
    const fs::path tmp = out.string() + ".part";
    WriteResult r = TsGenerator::Write(mux, tmp.string(), out.parent_path().string());
    std::error_code ec;
    if (r.ok) {
        fs::rename(tmp, out, ec);
        if (ec) {
            // A failed rename turns the good result into a failure, so the removal below also
            // takes away the finished file that found no place.
            r.ok = false;
            r.error = "cannot rename to " + out.string() + ": " + ec.message();
        }
    }
    if (!r.ok) fs::remove(tmp, ec);
    return r;
}

// Parses the description, writes the multiplexes in parallel, then writes broadcast.ini. The ini
// comes last because it quotes the bit rates the writers reported; a failure before the final
// rename leaves an earlier ini as it was. Returns the exit status.
int RunBroadcast(const std::string& description, const fs::path& dir, std::int64_t now) {
    std::string text, error;
    BroadcastDesc b;
    if (!DescriptionFile::ReadFile(description, text, error) ||
        !DescriptionFile::ParseBroadcast(text, now, b, error)) {
        std::fprintf(stderr, "vorn-tsgen: %s\n", error.c_str());
        return 1;
    }
    std::error_code ec;
    fs::create_directories(dir, ec);
    // Sized before the threads start: each one assigns only its own element, so no lock is needed
    // as long as the vector isn't resized meanwhile. The lambda copies i, which the loop goes on
    // changing.
    std::vector<WriteResult> results(b.multiplexes.size());
    std::vector<std::thread> threads;
    for (std::size_t i = 0; i < b.multiplexes.size(); ++i)
        threads.emplace_back([&, i] {
            results[i] = WriteAtomically(b.multiplexes[i].mux, dir / b.multiplexes[i].file);
        });
    // The results may be read only after these joins, and a std::thread destroyed while still
    // joinable would end the program.
    for (auto& t : threads) t.join();
    for (std::size_t i = 0; i < results.size(); ++i) {
        if (!results[i].ok) {
            std::fprintf(stderr, "vorn-tsgen: %s: %s\n", b.multiplexes[i].name.c_str(),
                         results[i].error.c_str());
            return 1;
        }
    }
    const fs::path ini = dir / "broadcast.ini";
    const fs::path tmp = dir / "broadcast.ini.part";
    {
        // The inner block closes the stream, and so flushes it, before the rename puts the file in
        // place.
        std::ofstream out(tmp, std::ios::trunc);
        out << "; Demo broadcast for the emulated module, written by vorn-tsgen from "
            << fs::path(description).filename().string()
            << ".\n; Event times and the TOT start at the time of generation; multiplexes with\n"
               "; si_time_origin have them moved to the time of playing.\n\n";
        out << "[module]\ntuner = " << b.tuner << "\ndescriptor = " << b.descriptor
            << "\ndriver_version = " << b.driver_version << "\n";
        for (std::size_t i = 0; i < b.multiplexes.size(); ++i) {
            const BroadcastMux& m = b.multiplexes[i];
            out << "\n[mux " << m.name << "]\nfrequency_khz = " << m.frequency_khz
                << "\nbandwidth_mhz = " << m.bandwidth_mhz << "\nfile = " << m.file
                << "\nbitrate = " << results[i].bitrate << "\nsignal_level = " << m.signal_level
                << "\nquality = " << m.quality << "\nbit_errors = " << m.bit_errors << "\n";
            if (m.retime_si) out << "si_time_origin = " << m.mux.start_utc << "\n";
            // A programme schedule repeats: the module moves it on by whole cycles.
            if (m.retime_si && m.mux.ScheduleCycle() > 0)
                out << "si_time_cycle = " << m.mux.ScheduleCycle() << "\n";
        }
        if (!out) {
            std::fprintf(stderr, "vorn-tsgen: cannot write %s\n", tmp.c_str());
            return 1;
        }
    }
    fs::rename(tmp, ini, ec);
    if (ec) {
        std::fprintf(stderr, "vorn-tsgen: cannot write %s\n", ini.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    std::int64_t now = static_cast<std::int64_t>(std::time(nullptr));
    bool broadcast = false;
    std::vector<std::string> rest;
    // Options may stand anywhere, and a word that isn't recognised counts as positional. --now
    // takes the next word with it; as the last word it has no value and becomes positional too, so
    // "MUX.json OUT.ts --now" counts three and ends in the usage text.
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--now" && i + 1 < args.size())
            now = std::strtoll(args[++i].c_str(), nullptr, 10);
        else if (args[i] == "--broadcast")
            broadcast = true;
        else if (args[i] == "-h" || args[i] == "--help")
            return Usage();
        else
            rest.push_back(args[i]);
    }
    if (rest.size() != 2) return Usage();
    if (broadcast) return RunBroadcast(rest[0], rest[1], now);

    std::string text, error;
    MuxDesc mux;
    if (!DescriptionFile::ReadFile(rest[0], text, error) ||
        !DescriptionFile::ParseMux(text, now, mux, error)) {
        std::fprintf(stderr, "vorn-tsgen: %s\n", error.c_str());
        return 1;
    }
    // Made absolute so that parent_path() in WriteAtomically names a folder even for a bare
    // "OUT.ts".
    const fs::path out = fs::absolute(rest[1]);
    const WriteResult r = WriteAtomically(mux, out);
    if (!r.ok) {
        std::fprintf(stderr, "vorn-tsgen: %s\n", r.error.c_str());
        return 1;
    }
    std::printf("%s: %lld packets, %lld bit/s\n", out.c_str(), static_cast<long long>(r.packets),
                static_cast<long long>(r.bitrate));
    return 0;
}
