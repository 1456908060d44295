#pragma once
// What the start-up checks ask the machine, behind replaceable providers so that every
// refusal can be tested: the system version (uname), the multimedia runtime's version
// (GStreamer) and the module driver's version.
#include <functional>
#include <optional>
#include <string>

struct SystemVersionInfo {
    bool ntFamily = true;  // a platform the viewer runs on at all
    long majorVersion = 0;
    long minorVersion = 0;
    bool xpOrGreater = true;  // class "XP or greater" (else "W2K or less")
    int servicePackMajor = 1;
    int servicePackMinor = 0;
};

struct RuntimeVersionInfo {
    unsigned major = 0;
    unsigned minor = 0;
    unsigned micro = 0;
};

struct DriverVersionInfo {
    int major = 0;
    int minor = 0;
    int build = 0;
};

struct EnvironmentProviders {
    // nullopt: the query failed.
    std::function<std::optional<SystemVersionInfo>()> systemVersion;
    // nullopt: no runtime could be asked.
    std::function<std::optional<RuntimeVersionInfo>()> runtimeVersion;
    // The driver's version text ("2.0.8"); empty when no driver is installed. Unset: the
    // device object's DriverVersion().
    std::function<std::string()> driverVersion;
};

namespace vorn_env {
// The oldest accepted multimedia runtime (the stand-in for DirectX 9.0c) and driver.
inline constexpr RuntimeVersionInfo kRequiredRuntime{1, 20, 0};
inline constexpr DriverVersionInfo kRequiredDriver{2, 0, 8};

// Kernel major/minor from uname; the class is "XP or greater" with service pack 1.0.
std::optional<SystemVersionInfo> UnameSystemVersion();
// The linked GStreamer's version; nullopt when GStreamer does not initialise.
std::optional<RuntimeVersionInfo> GStreamerRuntimeVersion();
EnvironmentProviders DefaultProviders();

const char* SystemClassText(const SystemVersionInfo& info);
// "%u.%u.%u", at most 15 characters.
std::string RuntimeVersionText(const RuntimeVersionInfo& info);
bool RuntimeAccepted(const RuntimeVersionInfo& info);

// "major.minor.build" with an optional fourth part, each a number 0..65535, surrounding
// blanks ignored; anything else is no version.
std::optional<DriverVersionInfo> ParseDriverVersion(const std::string& text);
// 0: no version; 1: older than required; 2: equal; 3: newer.
int CheckDriverVersion(const std::optional<DriverVersionInfo>& version,
                       const DriverVersionInfo& required = kRequiredDriver);
}  // namespace vorn_env
