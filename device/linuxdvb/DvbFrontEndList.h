#pragma once
// The Linux DVB frontends of the machine: <root>/adapter*/frontend* (root /dev/dvb, or
// $VORN_DVB_ROOT), each with its name, API version and delivery systems, and why one cannot be
// used (permission, held by another program). Frontends are opened read-only for the listing,
// which works while another program tunes; a second, non-blocking read-write open tells whether
// the viewer could tune it.
#include <string>
#include <vector>

#include "device/linuxdvb/DvbFrontEndInfo.h"

class IDvbListingCalls;

struct DvbFrontEndEntry {
    DvbFrontEndInfo info;
    DvbOpenProblem problem = DvbOpenProblem::None;
    int error = 0;       // the errno behind problem Other
    std::string holder;  // Busy: the program holding the frontend, when /proc tells
};

struct DvbFrontEndListing {
    std::string root;
    // NoDevices: no root or no adapter in it; PermissionDenied: the root cannot be read.
    DvbOpenProblem problem = DvbOpenProblem::None;
    std::vector<DvbFrontEndEntry> frontends;  // adapter, then frontend number order
};

namespace vorn_dvb {
inline constexpr const char* kRootVariable = "VORN_DVB_ROOT";
inline constexpr const char* kDefaultRoot = "/dev/dvb";

// $VORN_DVB_ROOT when set and not empty, else /dev/dvb.
std::string DvbRoot();

// Lists the frontends under `root`; `procRoot` is where the holders' descriptors are looked up.
DvbFrontEndListing ListFrontEnds(IDvbListingCalls& calls, const std::string& root,
                                 const std::string& procRoot = "/proc");
// The machine's frontends under DvbRoot().
DvbFrontEndListing ListFrontEnds();

// The frontend receives DVB-T or DVB-T2 (only those are offered as the viewer's device).
bool IsTerrestrial(const DvbFrontEndInfo& info);
// A usable terrestrial frontend.
bool IsUsable(const DvbFrontEndEntry& entry);
// "DVB-T/T2", "DVB-T", "DVB-T2", others appended with ", " ("DVB-T, DVB-C"); "" for none.
std::string SystemsText(const std::vector<DeliverySystem>& systems);
// "adapter0/frontend0".
std::string ShortPath(const DvbFrontEndInfo& info);
}  // namespace vorn_dvb
