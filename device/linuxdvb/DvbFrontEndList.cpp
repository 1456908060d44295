/*
 * Lists the frontends below a DVB root directory and judges whether each can be used.
 * ListFrontEnds finds adapter and frontend numbers by name, opens each node read-only to query it
 * through ReadInfo, then tries it for writing to learn whether tuning would be possible. Failures
 * of one frontend stay in its entry, while the listing's own problem tells why there is nothing to
 * show. All system access goes through IDvbListingCalls; the remaining helpers turn the results
 * into decisions and text.
 */
#include "device/linuxdvb/DvbFrontEndList.h"

#include <fcntl.h>
#include <linux/dvb/frontend.h>
#include <sys/ioctl.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "device/linuxdvb/DvbDeviceHolder.h"
#include "device/linuxdvb/DvbListingCalls.h"

namespace {

// The number behind `prefix` ("adapter12" -> 12); nullopt for anything else.
std::optional<int> NumberAfter(const std::string& name, const char* prefix) {
    // At most six digits are accepted, so value stays at or below 999999 and cannot overflow. The
    // bare prefix without a digit is refused too.
    const std::size_t n = std::strlen(prefix);
    if (name.size() <= n || name.compare(0, n, prefix) != 0 || name.size() > n + 6) return {};
    int value = 0;
    for (std::size_t k = n; k < name.size(); ++k) {
        if (name[k] < '0' || name[k] > '9') return {};
        value = value * 10 + (name[k] - '0');
    }
    return value;
}

// Sorts by value, so adapter2 comes before adapter10. Names like "adapter1" and "adapter01" give
// the same number and are kept once, because the paths are rebuilt from the number.
std::vector<int> Numbered(const std::vector<std::string>& names, const char* prefix) {
    std::vector<int> numbers;
    for (const std::string& name : names)
        if (const auto n = NumberAfter(name, prefix)) numbers.push_back(*n);
    std::sort(numbers.begin(), numbers.end());
    numbers.erase(std::unique(numbers.begin(), numbers.end()), numbers.end());
    return numbers;
}

std::optional<DeliverySystem> Known(unsigned system) {
    switch (system) {
        case SYS_DVBT:
            return DeliverySystem::DvbT;
        case SYS_DVBT2:
            return DeliverySystem::DvbT2;
        case SYS_DVBC_ANNEX_A:
        case SYS_DVBC_ANNEX_C:
            return DeliverySystem::DvbC;
        case SYS_DVBS:
            return DeliverySystem::DvbS;
        case SYS_DVBS2:
            return DeliverySystem::DvbS2;
        default:
            return std::nullopt;
    }
}

// Keeps the driver's order and drops repeats, which arise because Known maps annex A and annex C
// to the same DvbC.
void AddSystem(std::vector<DeliverySystem>& systems, DeliverySystem s) {
    if (std::find(systems.begin(), systems.end(), s) == systems.end()) systems.push_back(s);
}

// Name (FE_GET_INFO), API version and delivery systems of an open frontend. Drivers older than
// DTV_ENUM_DELSYS give the system through FE_GET_INFO's type only.
void ReadInfo(IDvbListingCalls& calls, int fd, DvbFrontEndInfo& info) {
    dvb_frontend_info fe{};
    fe_type_t type = FE_OFDM;
    bool haveType = false;
    if (calls.Ioctl(fd, FE_GET_INFO, &fe) == 0) {
        // The name may fill the whole array without a terminating zero, so the length is bounded
        // by the array.
        info.name.assign(fe.name, strnlen(fe.name, sizeof fe.name));
        type = fe.type;
        haveType = true;
    }
    dtv_property version{};
    version.cmd = DTV_API_VERSION;
    dtv_properties one{1, &version};
    if (calls.Ioctl(fd, FE_GET_PROPERTY, &one) == 0) {
        // Major version in the high byte, minor in the low one: 0x050B becomes 5 and 11. If the
        // call fails both stay 0.
        info.apiMajor = static_cast<int>(version.u.data >> 8);
        info.apiMinor = static_cast<int>(version.u.data & 0xFF);
    }
    dtv_property systems{};
    systems.cmd = DTV_ENUM_DELSYS;
    dtv_properties enumerate{1, &systems};
    if (calls.Ioctl(fd, FE_GET_PROPERTY, &enumerate) == 0) {
        // The driver's length is capped at the array's size so the loop cannot read past it. Each
        // byte holds one system.
        const unsigned count =
            std::min<unsigned>(systems.u.buffer.len, sizeof systems.u.buffer.data);
        for (unsigned k = 0; k < count; ++k)
            if (const auto s = Known(systems.u.buffer.data[k])) AddSystem(info.systems, *s);
    } else if (haveType) {
        switch (type) {
            case FE_OFDM:
                AddSystem(info.systems, DeliverySystem::DvbT);
                // The type has no value for the second generation; this capability bit is what
                // tells a T2 frontend apart.
                if (fe.caps & FE_CAN_2G_MODULATION) AddSystem(info.systems, DeliverySystem::DvbT2);
                break;
            case FE_QAM:
                AddSystem(info.systems, DeliverySystem::DvbC);
                break;
            case FE_QPSK:
                AddSystem(info.systems, DeliverySystem::DvbS);
                break;
            default:
                break;
        }
    }
}

}  // namespace

namespace vorn_dvb {

// A variable that is set but empty counts as not set.
std::string DvbRoot() {
    const char* root = std::getenv(kRootVariable);
    return root && *root ? std::string(root) : std::string(kDefaultRoot);
}

DvbFrontEndListing ListFrontEnds(IDvbListingCalls& calls, const std::string& root,
                                 const std::string& procRoot) {
    DvbFrontEndListing listing;
    listing.root = root;
    int error = 0;
    const auto adapters = calls.List(root, &error);
    if (!adapters) {
        // Failing to list the root is final. Only EACCES is told apart; any other error is
        // reported as no devices.
        listing.problem =
            error == EACCES ? DvbOpenProblem::PermissionDenied : DvbOpenProblem::NoDevices;
        return listing;
    }
    const std::vector<int> adapterNumbers = Numbered(*adapters, "adapter");
    for (const int adapter : adapterNumbers) {
        const std::string dir = root + "/adapter" + std::to_string(adapter);
        const auto nodes = calls.List(dir, nullptr);
        // An unreadable adapter directory is passed over so that the others are still listed.
        if (!nodes) continue;
        for (const int frontend : Numbered(*nodes, "frontend")) {
            DvbFrontEndEntry entry;
            DvbFrontEndInfo& info = entry.info;
            info.adapter = adapter;
            info.frontend = frontend;
            const std::string n = std::to_string(frontend);
            info.frontendPath = dir + "/frontend" + n;
            info.demuxPath = dir + "/demux" + n;
            info.dvrPath = dir + "/dvr" + n;
            // Linux DVB allows read-only opens beside a writer, so name and systems can be read
            // even while another program is tuning. A negative result carries the errno, hence the
            // -fd below.
            const int fd = calls.Open(info.frontendPath, O_RDONLY | O_NONBLOCK);
            if (fd < 0) {
                entry.problem = DvbOpenProblemOf(-fd);
                entry.error = -fd;
            } else {
                ReadInfo(calls, fd, info);
                calls.Close(fd);
                // Tuning needs the frontend for writing, which one program at a time gets.
                const int rw = calls.Open(info.frontendPath, O_RDWR | O_NONBLOCK);
                if (rw >= 0) {
                    // Closed at once: keeping it would make this listing the program that blocks
                    // the frontend.
                    calls.Close(rw);
                } else {
                    entry.problem = DvbOpenProblemOf(-rw);
                    entry.error = -rw;
                }
            }
            // Searching /proc means reading every process's descriptors, so it is done only when a
            // name is wanted. By now both of our own descriptors are closed.
            if (entry.problem == DvbOpenProblem::Busy)
                entry.holder = FindDeviceHolder(calls, info.frontendPath, procRoot);
            listing.frontends.push_back(std::move(entry));
        }
    }
    // Also covers adapters without a frontend node. An entry with a problem of its own still
    // counts as found.
    if (listing.frontends.empty()) listing.problem = DvbOpenProblem::NoDevices;
    return listing;
}

DvbFrontEndListing ListFrontEnds() {
    return ListFrontEnds(SystemDvbListingCalls(), DvbRoot());
}

bool IsTerrestrial(const DvbFrontEndInfo& info) {
    for (const DeliverySystem s : info.systems)
        if (s == DeliverySystem::DvbT || s == DeliverySystem::DvbT2) return true;
    return false;
}

// A frontend that opened but reported no systems is not usable either, since IsTerrestrial finds
// nothing in an empty list.
bool IsUsable(const DvbFrontEndEntry& entry) {
    return entry.problem == DvbOpenProblem::None && IsTerrestrial(entry.info);
}

// The order of the text is fixed, whatever the order of the list, and both generations of a system
// share one part: DvbS2, DvbT2, DvbT gives "DVB-T/T2, DVB-S2". An empty list gives an empty text.
std::string SystemsText(const std::vector<DeliverySystem>& systems) {
    auto has = [&](DeliverySystem s) {
        return std::find(systems.begin(), systems.end(), s) != systems.end();
    };
    std::string text;
    auto add = [&](const char* part) {
        if (!text.empty()) text += ", ";
        text += part;
    };
    if (has(DeliverySystem::DvbT) && has(DeliverySystem::DvbT2))
        add("DVB-T/T2");
    else if (has(DeliverySystem::DvbT))
        add("DVB-T");
    else if (has(DeliverySystem::DvbT2))
        add("DVB-T2");
    if (has(DeliverySystem::DvbC)) add("DVB-C");
    if (has(DeliverySystem::DvbS) && has(DeliverySystem::DvbS2))
        add("DVB-S/S2");
    else if (has(DeliverySystem::DvbS))
        add("DVB-S");
    else if (has(DeliverySystem::DvbS2))
        add("DVB-S2");
    return text;
}

// Leaves out the root, so frontends listed under different roots can have the same short path.
std::string ShortPath(const DvbFrontEndInfo& info) {
    return "adapter" + std::to_string(info.adapter) + "/frontend" + std::to_string(info.frontend);
}

}  // namespace vorn_dvb
