#pragma once
// Which receiving device the viewer uses: the module, the emulated module, or a Linux DVB
// frontend. The devices found are listed in this order, the user's choice is kept in the
// settings ("Device"/"Choice", written only when the user chooses), and without a usable
// stored choice the first usable device is taken, so the module keeps coming first. When no
// device at all is usable, RefusalText says why and what to do.
#include <QString>
#include <string>
#include <vector>

#include "device/linuxdvb/DvbFrontEndList.h"

namespace vorn_device_choice {
inline constexpr const char* kSection = "Device";
inline constexpr const char* kKey = "Choice";
inline constexpr const char* kModuleKey = "module";
inline constexpr const char* kEmulatorKey = "emulator";
}  // namespace vorn_device_choice

enum class DeviceKind { Module, EmulatedModule, LinuxDvb };

struct DeviceCandidate {
    DeviceKind kind = DeviceKind::Module;
    std::string key;  // the stored choice: "module", "emulator", "dvb:adapterN/frontendM"
    bool usable = false;
    DvbFrontEndEntry frontEnd;  // LinuxDvb only
};

// The module (when `moduleListed`), the emulated module (when `emulator`), then every
// frontend of `listing` that receives DVB-T or DVB-T2; the module kinds are usable when the
// module's driver check passed (`moduleUsable`).
std::vector<DeviceCandidate> ListDevices(bool moduleListed, bool moduleUsable, bool emulator,
                                         const DvbFrontEndListing& listing);
// The stored choice when it is usable, else the first usable device; -1 when none is.
int ChooseDevice(const std::vector<DeviceCandidate>& devices, const std::string& stored);

// Why no Linux frontend could be used: Busy when one is held by another program (the first
// such one), else PermissionDenied when one could not be opened, else NoDevices.
struct NoDeviceReason {
    DvbOpenProblem cause = DvbOpenProblem::NoDevices;
    std::string path;    // the frontend (Busy, PermissionDenied) or the root (NoDevices)
    std::string holder;  // Busy: the program holding it, when known
};
NoDeviceReason WhyNoDevice(const DvbFrontEndListing& listing);

// The start-up refusal for `reason`, through the loaded catalog (context "DeviceChoice").
QString RefusalText(const NoDeviceReason& reason);
// How the settings page names a device, e.g. "Linux DVB: Silicon Labs Si2168
// (adapter0/frontend0, DVB-T/T2)".
QString DeviceLabel(const DeviceCandidate& device);
