#pragma once
// The broadcast file ($VORN_EMULATOR) that configures the emulated module:
//
//   [module]
//   tuner = TDA8275              ; or TDA8274
//   descriptor = VORN DVB-T Module
//   driver_version = 2.0.8
//
//   [mux ch21]                   ; one section per multiplex, any name after "mux "
//   frequency_khz = 474000
//   bandwidth_mhz = 8
//   file = ch21.ts               ; relative to this file, or absolute
//   bitrate = 0                  ; bits/s; 0 = derive from the stream's PCR
//   signal_level = 200
//   quality = 25
//   bit_errors = 0
//   si_time_origin = 0           ; UTC seconds the EIT/TOT count from: retimed when played
//   si_time_cycle = 0            ; seconds after which the file's schedule repeats
//
// ';' starts a comment anywhere on a line, '#' at its start. Values may be double-quoted and
// section names percent-encoded (as QSettings writes them). Keys a section does not know are
// ignored; a key without a value keeps its default. An absent driver_version means no driver.
#include <string>

#include "emu/EmuConfig.h"

// Parses the text of a broadcast file; `baseDir` resolves relative mux files. False (with a
// reason in `error`) for a malformed file: a bad number, an unknown tuner, an overlong line,
// a mux without frequency.
bool ParseBroadcastText(const std::string& text, const std::string& baseDir, EmuConfig* config,
                        std::string* error);

// Reads and parses the file at `path`; false when it is missing, unreadable or malformed.
bool LoadBroadcastFile(const std::string& path, EmuConfig* config, std::string* error);
