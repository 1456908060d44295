/*
 * Turns the text of a broadcast file into an EmuConfig. LoadBroadcastFile reads the file within a
 * size limit and hands its text and directory to ParseBroadcastText, which goes through it line by
 * line, remembering the current section and adding to a result of its own. The small helpers trim,
 * decode, unquote and convert the pieces of a line. The first error ends the parse with a line
 * number, and the caller's configuration is replaced only when the whole text has been accepted.
 */
#include "emu/BroadcastFile.h"

#include <charconv>
#include <filesystem>
#include <sstream>

#include "base/RegularFile.h"

namespace {
constexpr std::size_t kMaxFileBytes = 1 << 20;
constexpr std::size_t kMaxLineBytes = 4096;

// Also removes the '\r' that std::getline leaves at the end of a line with Windows line ends.
std::string Trim(const std::string& s) {
    std::size_t b = 0, e = s.size();
    while (b < e && (s[b] == ' ' || s[b] == '\t' || s[b] == '\r')) ++b;
    while (e > b && (s[e - 1] == ' ' || s[e - 1] == '\t' || s[e - 1] == '\r')) --e;
    return s.substr(b, e - b);
}

// Changes ASCII letters only, so the result does not depend on the locale and the bytes of UTF-8
// text stay as they are.
std::string Lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Decodes "mux%20ch21" to "mux ch21". A '%' without two hex digits after it is kept as an ordinary
// character, so this cannot fail.
std::string PercentDecode(const std::string& s) {
    std::string out;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '%' && i + 2 < s.size()) {
            int hi = HexDigit(s[i + 1]), lo = HexDigit(s[i + 2]);
            if (hi >= 0 && lo >= 0) {
                out.push_back(static_cast<char>(hi * 16 + lo));
                i += 2;
                continue;
            }
        }
        out.push_back(s[i]);
    }
    return out;
}

// Cuts the comment off a line: ';' outside double quotes.
std::string StripComment(const std::string& line) {
    // In "a;b.ts" ; note the first semicolon is quoted and stays, the second starts the comment. A
    // backslash inside quotes skips the next character, so an escaped quote does not end the
    // quoting.
    bool quoted = false;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == '"')
            quoted = !quoted;
        else if (c == '\\' && quoted && i + 1 < line.size())
            ++i;
        else if (c == ';' && !quoted)
            return line.substr(0, i);
    }
    return line;
}

std::string Unquote(const std::string& v) {
    if (v.size() < 2 || v.front() != '"' || v.back() != '"') return v;
    std::string out;
    for (std::size_t i = 1; i + 1 < v.size(); ++i) {
        // The bound keeps the closing quote from being taken as an escaped character.
        if (v[i] == '\\' && i + 2 < v.size()) ++i;
        out.push_back(v[i]);
    }
    return out;
}

// Accepts a value only if the whole text is a number that fits the type: "8 MHz" fails on the
// rest, "-1" fails for an unsigned field and 99999999999 for a 32-bit one.
template <class T>
bool ParseNumber(const std::string& text, T* value) {
    if (text.empty()) return false;
    const char* begin = text.data();
    const char* end = begin + text.size();
    auto [ptr, ec] = std::from_chars(begin, end, *value);
    return ec == std::errc() && ptr == end;
}
}  // namespace

bool ParseBroadcastText(const std::string& text, const std::string& baseDir, EmuConfig* config,
                        std::string* error) {
    auto fail = [&](int lineNo, const std::string& why) {
        if (error) *error = "line " + std::to_string(lineNo) + ": " + why;
        return false;
    };
    if (!config) return false;
    EmuConfig result;
    // The struct's default names a driver version, so it has to be emptied for an absent key to
    // mean that no driver is installed.
    result.driverVersion.clear();
    result.muxes.clear();

    enum class Section { None, Module, Mux, Other } section = Section::None;
    // Runs parallel to result.muxes, one entry for each section, for the check after the last
    // line.
    std::vector<bool> hasFrequency;
    // A UTF-8 byte-order mark (as some editors write) is no part of the first line.
    const bool bom = text.compare(0, 3, "\xEF\xBB\xBF") == 0;
    std::istringstream in(bom ? text.substr(3) : text);
    std::string raw;
    int lineNo = 0;
    while (std::getline(in, raw)) {
        ++lineNo;
        if (raw.size() > kMaxLineBytes) return fail(lineNo, "line too long");
        std::string line = Trim(raw);
        if (line.empty() || line[0] == '#') continue;
        // Trimmed a second time, since cutting a comment can leave blanks before it.
        line = Trim(StripComment(line));
        if (line.empty()) continue;

        if (line.front() == '[') {
            if (line.back() != ']') return fail(lineNo, "unterminated section name");
            std::string name = PercentDecode(Trim(line.substr(1, line.size() - 2)));
            std::string lower = Lower(name);
            if (lower == "module") {
                section = Section::Module;
            } else if (lower.rfind("mux ", 0) == 0 || lower == "mux") {
                section = Section::Mux;
                EmuMux mux;
                // Taken from the name in its original case; the lowered copy only serves the
                // comparison. A plain [mux] gives an empty name.
                mux.name = Trim(name.substr(3));
                result.muxes.push_back(mux);
                hasFrequency.push_back(false);
            } else {
                // Keys in such a section are ignored, but its lines must still have the form key =
                // value.
                section = Section::Other;
            }
            continue;
        }

        // Splits at the first '=', so a value may contain more of them.
        std::size_t eq = line.find('=');
        if (eq == std::string::npos) return fail(lineNo, "expected key = value");
        std::string key = Lower(Trim(line.substr(0, eq)));
        std::string value = Unquote(Trim(line.substr(eq + 1)));
        if (section == Section::Module) {
            if (key == "tuner") {
                std::string chip = Lower(value);
                if (chip == "tda8274")
                    result.tuner = EmuTunerChip::TDA8274;
                else if (chip == "tda8275")
                    result.tuner = EmuTunerChip::TDA8275;
                else
                    return fail(lineNo, "unknown tuner '" + value + "'");
            } else if (key == "descriptor") {
                result.descriptor = value;
            } else if (key == "driver_version") {
                result.driverVersion = value;
            }
        } else if (section == Section::Mux) {
            EmuMux& mux = result.muxes.back();
            if (value.empty()) continue;
            bool ok = true;
            if (key == "frequency_khz") {
                ok = ParseNumber(value, &mux.frequencyKHz) && mux.frequencyKHz > 0;
                hasFrequency.back() = ok;
            } else if (key == "bandwidth_mhz") {
                ok = ParseNumber(value, &mux.bandwidthMHz);
            } else if (key == "file") {
                std::filesystem::path p(value);
                // With the base directory /data, ch21.ts becomes /data/ch21.ts. The normalising
                // works on the text alone, so the file need not exist yet.
                if (p.is_relative()) p = std::filesystem::path(baseDir) / p;
                mux.file = p.lexically_normal().string();
            } else if (key == "bitrate") {
                ok = ParseNumber(value, &mux.bitrate);
            } else if (key == "signal_level") {
                ok = ParseNumber(value, &mux.signalLevel) && mux.signalLevel >= 0 &&
                     mux.signalLevel <= 255;
            } else if (key == "quality") {
                ok = ParseNumber(value, &mux.quality) && mux.quality >= 0 && mux.quality <= 255;
            } else if (key == "bit_errors") {
                // The limit is the 20 bits that the three error registers can show.
                ok = ParseNumber(value, &mux.bitErrors) && mux.bitErrors <= 0xFFFFF;
            } else if (key == "si_time_origin") {
                ok = ParseNumber(value, &mux.siTimeOrigin) && mux.siTimeOrigin >= 0;
            } else if (key == "si_time_cycle") {
                ok = ParseNumber(value, &mux.siTimeCycle) && mux.siTimeCycle >= 0;
            }
            if (!ok) return fail(lineNo, "bad value for " + key + ": '" + value + "'");
        }
    }
    // Checked only at the end because the key may stand anywhere in its section; the error
    // therefore carries the number of the last line read.
    for (std::size_t i = 0; i < result.muxes.size(); ++i)
        if (!hasFrequency[i])
            return fail(lineNo, "mux '" + result.muxes[i].name + "' has no frequency_khz");
    *config = std::move(result);
    return true;
}

bool LoadBroadcastFile(const std::string& path, EmuConfig* config, std::string* error) {
    std::string text;
    bool tooLarge = false;
    if (!ReadRegularFile(path, kMaxFileBytes, &text, &tooLarge)) {
        if (error) *error = tooLarge ? path + " is too large" : "cannot read " + path;
        return false;
    }
    // A bare file name has no parent path; "." then makes relative multiplex files resolve against
    // the working directory.
    std::string base = std::filesystem::path(path).parent_path().string();
    if (base.empty()) base = ".";
    std::string why;
    if (!ParseBroadcastText(text, base, config, &why)) {
        if (error) *error = path + ": " + why;
        return false;
    }
    return true;
}
