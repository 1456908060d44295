#pragma once
// Small helpers shared by the device and emulator tests: a fresh temporary folder per test,
// hand-made transport packets, and a capture of the diagnostic log.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "base/LogFile.h"
#include "emu/EmuConfig.h"
#include "base/TsPacket.h"
#include "tests/common/TempFolder.h"

namespace emu_test {

// A fresh folder per test; the test fails when it cannot be made.
class CTempDir {
public:
    CTempDir() : m_folder("vorn-dev"), m_path(m_folder.Path()) {}
    const std::filesystem::path& Path() const { return m_path; }
    std::string File(const std::string& name) const { return m_folder.File(name); }

private:
    vorn_test::CTempFolder m_folder;
    std::filesystem::path m_path;
};

// One 188-byte packet: PID, continuity counter, payload filled with `fill`; with a PCR (27 MHz
// units) in an adaptation field when given.
inline std::vector<std::uint8_t> MakePacket(std::uint16_t pid, std::uint8_t cc = 0,
                                            std::optional<std::uint64_t> pcr = std::nullopt,
                                            std::uint8_t fill = 0xFF) {
    std::vector<std::uint8_t> p(188, fill);
    p[0] = 0x47;
    p[1] = static_cast<std::uint8_t>((pid >> 8) & 0x1F);
    p[2] = static_cast<std::uint8_t>(pid & 0xFF);
    if (pcr) {
        p[3] = static_cast<std::uint8_t>(0x30 | (cc & 0x0F));
        p[4] = 7;
        p[5] = 0x10;
        const std::uint64_t base = *pcr / 300, ext = *pcr % 300;
        p[6] = static_cast<std::uint8_t>(base >> 25);
        p[7] = static_cast<std::uint8_t>(base >> 17);
        p[8] = static_cast<std::uint8_t>(base >> 9);
        p[9] = static_cast<std::uint8_t>(base >> 1);
        p[10] = static_cast<std::uint8_t>(((base & 1) << 7) | 0x7E | ((ext >> 8) & 1));
        p[11] = static_cast<std::uint8_t>(ext & 0xFF);
    } else {
        p[3] = static_cast<std::uint8_t>(0x10 | (cc & 0x0F));
    }
    return p;
}

inline void Append(std::vector<std::uint8_t>& to, const std::vector<std::uint8_t>& bytes) {
    to.insert(to.end(), bytes.begin(), bytes.end());
}

inline void WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream f(path, std::ios::binary);
    f.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
}

inline void WriteText(const std::string& path, const std::string& text) {
    std::ofstream f(path, std::ios::binary);
    f << text;
}

inline std::uint16_t PidOf(const std::uint8_t* packet) {
    return ts::PacketPid(packet);
}

inline EmuMux Mux(std::int32_t frequencyKHz, std::int32_t bandwidthMHz = 8, std::string file = {},
                  std::uint64_t bitrate = 0) {
    EmuMux m;
    m.name = std::to_string(frequencyKHz);
    m.frequencyKHz = frequencyKHz;
    m.bandwidthMHz = bandwidthMHz;
    m.file = std::move(file);
    m.bitrate = bitrate;
    return m;
}

inline EmuConfig Config(EmuTunerChip chip, std::vector<EmuMux> muxes = {}) {
    EmuConfig c;
    c.tuner = chip;
    c.muxes = std::move(muxes);
    return c;
}

// The process's diagnostic log goes to a temporary file (the log opens only once per process);
// each test reads what was written after its mark.
class CLogCapture {
public:
    static CLogCapture& Instance() {
        static CLogCapture capture;
        return capture;
    }
    std::uintmax_t Mark() const {
        std::error_code ec;
        auto size = std::filesystem::file_size(m_path, ec);
        return ec ? 0 : size;
    }
    std::string Since(std::uintmax_t mark) const {
        std::ifstream f(m_path, std::ios::binary);
        std::stringstream s;
        s << f.rdbuf();
        std::string all = s.str();
        return mark < all.size() ? all.substr(static_cast<std::size_t>(mark)) : std::string();
    }

private:
    CLogCapture() {
        m_path = m_dir.File("logfile.txt");
        TheLog().Open(m_path.c_str());
    }
    CTempDir m_dir;
    std::string m_path;
};

// Polls `done` until it answers true or `timeout` passed; its last answer.
inline bool WaitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return done();
}

inline std::size_t CountOf(const std::string& text, const std::string& needle) {
    std::size_t n = 0;
    for (std::size_t p = text.find(needle); p != std::string::npos; p = text.find(needle, p + 1))
        ++n;
    return n;
}

}  // namespace emu_test
