#pragma once
// The stand-in's configuration: what the environment says when the library is loaded, the
// multiplexes of its broadcast file, and the faults its control file asks for (read again
// whenever the file changes). README.md describes every setting.
#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

#include "emu/EmuConfig.h"

namespace standin {

struct Mux {
    EmuMux emu;
    std::uint32_t system = 0;  // SYS_DVBT or SYS_DVBT2
    std::int32_t plp = -1;     // DVB-T2: the stream id it answers; -1: any
};

struct Settings {
    std::string root;  // the folder of adapterN/{frontend0,demux0,dvr0}
    std::string broadcast;
    std::string control;
    int adapters = 1;
    std::string name = "VornTV Stand-in DVB-T/T2";
    std::vector<std::uint32_t> systems;  // SYS_DVBT, SYS_DVBT2 unless told otherwise
    int lockDelayMs = 300;
    bool unpaced = false;
    bool legacyStats = false;  // answer only the legacy signal calls
};

struct Faults {
    bool unplugged = false;
    bool noLock = false;
    bool busy = false;
    std::uint64_t overflows = 0;  // each step up is one overflow of every dvr
    int lockDelayMs = -1;         // -1: the setting's
};

// The settings from the environment (read once; no file is opened for it).
const Settings& TheSettings();
// The broadcast file's multiplexes (loaded once, on first use); empty when it cannot be read.
const std::vector<Mux>& TheMuxes();
// The control file's faults, read again at most every 20 ms when its time or size changed.
Faults CurrentFaults();

// "dvbt,dvbt2" (any case, '-' and '_' ignored) to SYS_* values; unknown names are dropped.
std::vector<std::uint32_t> ParseSystems(const std::string& text);

}  // namespace standin
