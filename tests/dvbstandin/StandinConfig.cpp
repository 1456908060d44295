#include "tests/dvbstandin/StandinConfig.h"

#include <linux/dvb/frontend.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "emu/BroadcastFile.h"

namespace standin {
namespace {

std::string Env(const char* name, const std::string& otherwise = {}) {
    const char* v = std::getenv(name);
    // An empty variable counts as unset, so both give the fallback.
    return v && *v ? std::string(v) : otherwise;
}

// The comment goes first, then the outer blanks, then one pair of quotes, so blanks just inside
// the quotes survive.
std::string Trim(std::string s) {
    const auto comment = s.find(';');
    if (comment != std::string::npos) s.erase(comment);
    while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    std::size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i]))) ++i;
    s.erase(0, i);
    if (s.size() >= 2 && s.front() == '"' && s.back() == '"') s = s.substr(1, s.size() - 2);
    return s;
}

std::string Simplified(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c != '-' && c != '_' && !std::isspace(static_cast<unsigned char>(c)))
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

std::string PercentDecoded(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        // A percent sign without two hex digits after it is kept as it stands: a%20b becomes "a
        // b", while 50% stays 50%.
        if (s[i] == '%' && i + 2 < s.size() &&
            std::isxdigit(static_cast<unsigned char>(s[i + 1])) &&
            std::isxdigit(static_cast<unsigned char>(s[i + 2]))) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else {
            out += s[i];
        }
    }
    return out;
}

// The keys the emulated module does not know: delivery_system and plp per [mux NAME].
void ReadDeliveryKeys(const std::string& path, std::vector<Mux>* muxes) {
    std::ifstream in(path);
    std::string line, section;
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '#') continue;
        line = Trim(line);
        if (line.empty()) continue;
        if (line.front() == '[' && line.back() == ']') {
            section = PercentDecoded(Trim(line.substr(1, line.size() - 2)));
            continue;
        }
        // The word is compared without regard to case, so [MUX ch21] gives the name ch21. A
        // section under four characters has no room for a name.
        if (section.size() < 4 || Simplified(section.substr(0, 3)) != "mux") continue;
        const std::string name = Trim(section.substr(3));
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = Simplified(line.substr(0, eq)), value = Trim(line.substr(eq + 1));
        for (Mux& m : *muxes) {
            if (m.emu.name != name) continue;
            if (key == "deliverysystem") {
                const auto systems = ParseSystems(value);
                // A Mux holds one system, so the first known one of a list wins; a value with none
                // keeps the SYS_DVBT set by TheMuxes().
                if (!systems.empty()) m.system = systems[0];
            } else if (key == "plp" && !value.empty()) {
                m.plp = std::atoi(value.c_str());
            }
        }
    }
}

}  // namespace

std::vector<std::uint32_t> ParseSystems(const std::string& text) {
    std::vector<std::uint32_t> out;
    std::stringstream in(text);
    std::string item;
    while (std::getline(in, item, ',')) {
        const std::string s = Simplified(item);
        if (s == "dvbt")
            out.push_back(SYS_DVBT);
        else if (s == "dvbt2")
            out.push_back(SYS_DVBT2);
    }
    return out;
}

const Settings& TheSettings() {
    static const Settings settings = [] {
        Settings s;
        s.root = Env("VORN_DVB_STANDIN_ROOT");
        while (s.root.size() > 1 && s.root.back() == '/') s.root.pop_back();
        s.broadcast = Env("VORN_DVB_STANDIN_BROADCAST");
        s.control = Env("VORN_DVB_STANDIN_CONTROL");
        // The upper bound matches the eight entries of g_adapters in StandinPreload.cpp, which are
        // indexed by adapter number. Text that is no number gives 0 and is raised to 1.
        s.adapters = std::clamp(std::atoi(Env("VORN_DVB_STANDIN_ADAPTERS", "1").c_str()), 1, 8);
        s.name = Env("VORN_DVB_STANDIN_NAME", s.name);
        s.systems = ParseSystems(Env("VORN_DVB_STANDIN_SYSTEMS", "dvbt,dvbt2"));
        s.lockDelayMs =
            std::max(0, std::atoi(Env("VORN_DVB_STANDIN_LOCK_DELAY_MS", "300").c_str()));
        s.unpaced = Env("VORN_DVB_STANDIN_UNPACED") == "1";
        s.legacyStats = Env("VORN_DVB_STANDIN_STATS") == "legacy";
        return s;
    }();
    return settings;
}

const std::vector<Mux>& TheMuxes() {
    static const std::vector<Mux> muxes = [] {
        std::vector<Mux> out;
        EmuConfig config;
        std::string error;
        if (TheSettings().broadcast.empty() ||
            !LoadBroadcastFile(TheSettings().broadcast, &config, &error))
            return out;
        for (const EmuMux& e : config.muxes) {
            Mux m;
            m.emu = e;
            m.system = SYS_DVBT;
            out.push_back(m);
        }
        ReadDeliveryKeys(TheSettings().broadcast, &out);
        return out;
    }();
    return muxes;
}

Faults CurrentFaults() {
    static std::mutex lock;
    static Faults faults;
    static std::chrono::steady_clock::time_point checked;
    static struct timespec mtime {};
    // No file has this size, so the first successful stat always leads to a read.
    static off_t size = -1;
    std::lock_guard<std::mutex> guard(lock);
    const auto now = std::chrono::steady_clock::now();
    if (TheSettings().control.empty() || now - checked < std::chrono::milliseconds(20))
        return faults;
    checked = now;
    struct stat st {};
    if (::stat(TheSettings().control.c_str(), &st) != 0) {
        // A missing control file means no faults. Resetting the size forces a read when the file
        // returns, even with its old time.
        faults = Faults();
        size = -1;
        return faults;
    }
    if (st.st_size == size && st.st_mtim.tv_sec == mtime.tv_sec &&
        st.st_mtim.tv_nsec == mtime.tv_nsec)
        return faults;
    // Time and size are noted before the file is read, so a change during the read differs at the
    // next check and is read then.
    size = st.st_size;
    mtime = st.st_mtim;
    // Built from the defaults each time, so a key taken out of the file ends its fault.
    Faults f;
    std::ifstream in(TheSettings().control);
    std::string line;
    while (std::getline(in, line)) {
        line = Trim(line);
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = Simplified(line.substr(0, eq));
        const long long value = std::atoll(Trim(line.substr(eq + 1)).c_str());
        if (key == "unplugged")
            f.unplugged = value != 0;
        else if (key == "nolock")
            f.noLock = value != 0;
        else if (key == "busy")
            f.busy = value != 0;
        else if (key == "overflow")
            f.overflows = static_cast<std::uint64_t>(std::max(0LL, value));
        else if (key == "lockdelayms")
            f.lockDelayMs = static_cast<int>(value);
    }
    faults = f;
    return faults;
}

}  // namespace standin
