/*
 * Queries the system and GStreamer versions and judges them, together with the driver's version
 * text, against the required minimums. InitInstance falls back to these queries where a provider
 * is unset. A failed query or unreadable text travels as nullopt, which the caller turns into a
 * refusal.
 */
#include "app/StartupEnvironment.h"

#include <gst/gst.h>
#include <sys/utsname.h>

#include <charconv>
#include <cstdio>
#include <tuple>
#include <vector>

namespace vorn_env {

std::optional<SystemVersionInfo> UnameSystemVersion() {
    struct utsname name {};
    if (::uname(&name) != 0) return std::nullopt;
    SystemVersionInfo info;
    long major = 0, minor = 0;
    // One number is enough: "6.8.0-generic" gives 6 and 8, while a bare "6" leaves minor at 0.
    if (std::sscanf(name.release, "%ld.%ld", &major, &minor) < 1) return std::nullopt;
    info.majorVersion = major;
    info.minorVersion = minor;
    // With these fixed values InitInstance passes its service pack check and leaves time shifting
    // enabled.
    info.xpOrGreater = true;
    info.servicePackMajor = 1;
    info.servicePackMinor = 0;
    return info;
}

std::optional<RuntimeVersionInfo> GStreamerRuntimeVersion() {
    // gst_init_check reports a failure, where gst_init would end the process.
    if (!gst_is_initialized() && !gst_init_check(nullptr, nullptr, nullptr)) return std::nullopt;
    guint major = 0, minor = 0, micro = 0, nano = 0;
    gst_version(&major, &minor, &micro, &nano);
    return RuntimeVersionInfo{major, minor, micro};
}

// Leaves driverVersion unset, so InitInstance asks the device object instead.
EnvironmentProviders DefaultProviders() {
    EnvironmentProviders p;
    p.systemVersion = UnameSystemVersion;
    p.runtimeVersion = GStreamerRuntimeVersion;
    return p;
}

const char* SystemClassText(const SystemVersionInfo& info) {
    return info.xpOrGreater ? "XP or greater" : "W2K or less";
}

std::string RuntimeVersionText(const RuntimeVersionInfo& info) {
    char text[16];
    std::snprintf(text, sizeof text, "%u.%u.%u", info.major, info.minor, info.micro);
    return text;
}

bool RuntimeAccepted(const RuntimeVersionInfo& info) {
    // Major decides first and micro is ignored: 1.20.0 and 2.0.0 pass, 1.18.6 does not.
    return std::tie(info.major, info.minor) >=
           std::tie(kRequiredRuntime.major, kRequiredRuntime.minor);
}

std::optional<DriverVersionInfo> ParseDriverVersion(const std::string& text) {
    const auto first = text.find_first_not_of(" \t\r\n");
    if (first == std::string::npos) return std::nullopt;
    const auto last = text.find_last_not_of(" \t\r\n");
    const std::string_view s(text.data() + first, last - first + 1);
    std::vector<int> parts;
    std::size_t pos = 0;
    // The bound includes s.size() so that a trailing dot yields an empty last part and is refused:
    // "2.0.8." fails, while "2.0.8" ends with pos at 6, past its size of 5.
    while (pos <= s.size()) {
        const std::size_t dot = std::min(s.find('.', pos), s.size());
        const std::string_view part = s.substr(pos, dot - pos);
        int value = -1;
        const auto [end, ec] = std::from_chars(part.data(), part.data() + part.size(), value);
        // The end check refuses trailing characters, as in "8b"; ec catches numbers too large for
        // int.
        if (part.empty() || ec != std::errc() || end != part.data() + part.size() || value < 0 ||
            value > 0xFFFF)
            return std::nullopt;
        parts.push_back(value);
        if (parts.size() > 4) return std::nullopt;
        pos = dot + 1;
    }
    if (parts.size() < 3) return std::nullopt;
    // A fourth part is validated but dropped.
    return DriverVersionInfo{parts[0], parts[1], parts[2]};
}

int CheckDriverVersion(const std::optional<DriverVersionInfo>& version,
                       const DriverVersionInfo& required) {
    if (!version) return 0;
    // Compares numbers, not text, so 2.0.10 counts as newer than 2.0.8 and gives 3.
    const auto have = std::tie(version->major, version->minor, version->build);
    const auto need = std::tie(required.major, required.minor, required.build);
    if (have == need) return 2;
    return have < need ? 1 : 3;
}

}  // namespace vorn_env
