#pragma once
// Configuration of the emulated module: the module itself and its multiplexes. Filled from a
// broadcast file (BroadcastFile.h) or built directly by tests.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

enum class EmuTunerChip { TDA8274, TDA8275 };

struct EmuMux {
    std::string name;                // the text after "mux " in the section name
    std::int32_t frequencyKHz = 0;   // centre frequency
    std::int32_t bandwidthMHz = 8;   // 6, 7 or 8
    std::string file;                // transport stream, looped (absolute path once loaded)
    std::uint64_t bitrate = 0;       // bits/s; 0 = derive from the stream's PCR
    std::int32_t signalLevel = 200;  // register 0x52 while locked (0..255)
    std::int32_t quality = 25;       // register 0x23 while locked
    std::uint32_t bitErrors = 0;     // registers 0x24..0x26 while locked (20 bits)
    // Non-zero: the UTC second the file's event and time tables count from; they are then
    // delivered around the time of playing (CSiTimeShift), repeating every siTimeCycle
    // seconds of schedule (0: no repetition).
    std::int64_t siTimeOrigin = 0;
    std::int64_t siTimeCycle = 0;
};

struct EmuConfig {
    EmuTunerChip tuner = EmuTunerChip::TDA8275;
    std::string descriptor = "VORN DVB-T Module";
    std::string driverVersion = "2.0.8";  // empty: no driver installed
    std::vector<EmuMux> muxes;
    // Driver-side stream buffer in packets (oldest dropped beyond it): about 1 s at 24 Mbit/s.
    std::size_t backlogPackets = 16384;
};
