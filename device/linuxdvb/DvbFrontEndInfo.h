#pragma once
// DvbFrontEndInfo: one frontend of a Linux DVB adapter (/dev/dvb/adapterN/frontendM with its
// demuxM and dvrM), as listed before the viewer chooses its device, and why a frontend could
// not be used. Shared by the device itself, the device list and the start-up checks.
#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include "device/FrontEnd.h"

struct DvbFrontEndInfo {
    int adapter = 0;
    int frontend = 0;
    std::string name;  // FE_GET_INFO's name, as the driver gives it
    int apiMajor = 0;  // DTV_API_VERSION
    int apiMinor = 0;
    std::vector<DeliverySystem> systems;  // DTV_ENUM_DELSYS, only those the viewer knows
    std::string frontendPath;             // <root>/adapterN/frontendM
    std::string demuxPath;                // <root>/adapterN/demuxM
    std::string dvrPath;                  // <root>/adapterN/dvrM
};

// Why a frontend could not be listed or opened.
enum class DvbOpenProblem {
    None,
    NoDevices,         // no <root> or no adapter in it: driver or firmware missing
    PermissionDenied,  // EACCES: the user is not in group video
    Busy,              // EBUSY: another program holds the frontend
    Other,
};

// The problem an open's errno names.
inline DvbOpenProblem DvbOpenProblemOf(int error) {
    switch (error) {
        case EACCES:
        case EPERM:
            return DvbOpenProblem::PermissionDenied;
        case EBUSY:
            return DvbOpenProblem::Busy;
        case ENOENT:
        case ENODEV:
        case ENXIO:
            return DvbOpenProblem::NoDevices;
        default:
            return DvbOpenProblem::Other;
    }
}

// The Linux DVB device behind IFrontEnd for one listed frontend.
std::unique_ptr<IFrontEnd> MakeLinuxDvbFrontEnd(const DvbFrontEndInfo& info);
