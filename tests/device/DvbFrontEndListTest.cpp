// The Linux DVB device list over a faked system-call seam: adapters and frontends in number
// order, name, API version and delivery systems from the ioctls, and the problems a frontend
// can have (permission, held by another program, no devices at all).
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/dvb/frontend.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <cstring>
#include <map>
#include <set>

#include "device/linuxdvb/DvbFrontEndList.h"
#include "device/linuxdvb/DvbListingCalls.h"

namespace {

// One scripted frontend node. The tests fill it with braces in field order (name, systems, api,
// type), so a field inserted or moved here changes what those braces mean.
struct FakeNode {
    std::string name;
    std::vector<unsigned> systems;  // DTV_ENUM_DELSYS; empty: the ioctl fails
    // The major version is in the high byte and the minor in the low one: 0x050B is 5.11, which
    // the first test expects as apiMajor 5 and apiMinor 11.
    unsigned api = 0x050B;
    fe_type_t type = FE_OFDM;
    int openError = 0;       // errno of every open
    int readWriteError = 0;  // errno of a read-write open only
};

// Each map is keyed by full path and stands on its own: a name in dirs needs no entry in nodes,
// and a path that is absent gives the failure or empty answer of that call.
class CFakeCalls : public IDvbListingCalls {
public:
    std::map<std::string, std::vector<std::string>> dirs;
    std::map<std::string, int> dirErrors;
    std::map<std::string, FakeNode> nodes;
    std::map<std::string, std::string> links;
    std::map<std::string, std::string> texts;
    // Descriptors not yet closed, with their paths. Ioctl finds its node through this map and
    // Close erases from it, so a test that finds it empty knows that nothing leaked.
    std::map<int, std::string> open;
    std::vector<std::pair<std::string, int>> opens;
    // Only counts up, so a descriptor number is not given out twice and a closed one can't be
    // mistaken for a later open.
    int next = 3;

    std::optional<std::vector<std::string>> List(const std::string& dir, int* error) override {
        // An error set for a directory wins over its entries, so a directory can be filled and
        // still be unreadable.
        if (const auto e = dirErrors.find(dir); e != dirErrors.end()) {
            if (error) *error = e->second;
            return std::nullopt;
        }
        const auto d = dirs.find(dir);
        if (d == dirs.end()) {
            if (error) *error = ENOENT;
            return std::nullopt;
        }
        // Names come back in the order they were added, not sorted, so any order in the result is
        // the work of the listing.
        return d->second;
    }
    int Open(const std::string& path, int flags) override {
        // Recorded before the checks, so failed attempts are in opens too, with their flags.
        opens.emplace_back(path, flags);
        const auto n = nodes.find(path);
        if (n == nodes.end()) return -ENOENT;
        if (n->second.openError) return -n->second.openError;
        // The mask leaves only the access mode, so a further flag such as O_NONBLOCK doesn't hide
        // a read-write open. With readWriteError set to EBUSY, O_RDONLY succeeds and O_RDWR
        // returns -EBUSY.
        if ((flags & O_ACCMODE) == O_RDWR && n->second.readWriteError)
            return -n->second.readWriteError;
        open[next] = path;
        return next++;
    }
    int Ioctl(int fd, unsigned long request, void* arg) override {
        // at() throws for a descriptor that isn't open, so using one after Close fails the test
        // instead of getting an answer.
        const FakeNode& node = nodes.at(open.at(fd));
        if (request == FE_GET_INFO) {
            auto* info = static_cast<dvb_frontend_info*>(arg);
            std::memset(info, 0, sizeof *info);
            std::strncpy(info->name, node.name.c_str(), sizeof info->name);
            info->type = node.type;
            return 0;
        }
        if (request == FE_GET_PROPERTY) {
            auto* props = static_cast<dtv_properties*>(arg);
            // One property per call is the rule here; a batch is refused as a whole.
            if (props->num != 1) return -EINVAL;
            dtv_property& p = props->props[0];
            if (p.cmd == DTV_API_VERSION) {
                p.u.data = node.api;
                return 0;
            }
            if (p.cmd == DTV_ENUM_DELSYS && !node.systems.empty()) {
                // The answer is one byte per delivery system with the count in len. The kernel's
                // buffer holds 32 bytes, so a test must keep its list within that.
                p.u.buffer.len = static_cast<__u32>(node.systems.size());
                for (std::size_t k = 0; k < node.systems.size(); ++k)
                    p.u.buffer.data[k] = static_cast<__u8>(node.systems[k]);
                return 0;
            }
        }
        // DTV_ENUM_DELSYS for a node without systems ends here too, which leaves the caller only
        // the type from FE_GET_INFO.
        return -ENOTTY;
    }
    void Close(int fd) override { open.erase(fd); }
    std::string ReadLink(const std::string& path) override {
        const auto l = links.find(path);
        return l == links.end() ? std::string() : l->second;
    }
    std::string ReadText(const std::string& path) override {
        const auto t = texts.find(path);
        return t == texts.end() ? std::string() : t->second;
    }

    // Builds the directory entries and the node together. AddFrontEnd(2, 1, ...) lists adapter2
    // once, adds frontend1, demux1 and dvr1 below it, and makes a node for frontend1 only, so
    // opening the demux or dvr path gives -ENOENT.
    void AddFrontEnd(int adapter, int frontend, FakeNode node) {
        const std::string a = "adapter" + std::to_string(adapter);
        auto& root = dirs["/dvb"];
        if (std::find(root.begin(), root.end(), a) == root.end()) root.push_back(a);
        auto& nodesOf = dirs["/dvb/" + a];
        const std::string n = std::to_string(frontend);
        for (const char* kind : {"frontend", "demux", "dvr"}) nodesOf.push_back(kind + n);
        nodes["/dvb/" + a + "/frontend" + n] = std::move(node);
    }
};

TEST(DvbFrontEndList, ListsAdaptersAndFrontEndsInNumberOrderWithNameApiAndSystems) {
    CFakeCalls calls;
    // Adapter 10 goes in before adapter 2, and as text "adapter10" also sorts before "adapter2".
    // Only a comparison by number puts adapter 2 first, as expected below.
    calls.AddFrontEnd(10, 0, {"Ten", {SYS_DVBT}});
    calls.AddFrontEnd(2, 1, {"Two-B", {SYS_DVBC_ANNEX_A, SYS_DVBT, SYS_DVBT2}, 0x0505});
    calls.AddFrontEnd(2, 0, {"Silicon Labs Si2168", {SYS_DVBT, SYS_DVBT2, SYS_DVBC_ANNEX_A}});
    calls.dirs["/dvb"].push_back("net");       // not an adapter
    calls.dirs["/dvb"].push_back("adapterX");  // not a number
    calls.dirs["/dvb/adapter2"].push_back("ca0");
    const DvbFrontEndListing listing = vorn_dvb::ListFrontEnds(calls, "/dvb", "/proc");
    EXPECT_EQ(listing.problem, DvbOpenProblem::None);
    ASSERT_EQ(listing.frontends.size(), 3u);
    const DvbFrontEndInfo& first = listing.frontends[0].info;
    EXPECT_EQ(first.name, "Silicon Labs Si2168");
    EXPECT_EQ(first.adapter, 2);
    EXPECT_EQ(first.frontend, 0);
    EXPECT_EQ(first.apiMajor, 5);
    EXPECT_EQ(first.apiMinor, 11);
    EXPECT_EQ(first.frontendPath, "/dvb/adapter2/frontend0");
    EXPECT_EQ(first.demuxPath, "/dvb/adapter2/demux0");
    EXPECT_EQ(first.dvrPath, "/dvb/adapter2/dvr0");
    EXPECT_EQ(first.systems,
              (std::vector<DeliverySystem>{DeliverySystem::DvbT, DeliverySystem::DvbT2,
                                           DeliverySystem::DvbC}));
    // Systems of one family share a prefix, so DVB-T and DVB-T2 become "DVB-T/T2", and the next
    // family follows after a comma.
    EXPECT_EQ(vorn_dvb::SystemsText(first.systems), "DVB-T/T2, DVB-C");
    EXPECT_EQ(vorn_dvb::ShortPath(first), "adapter2/frontend0");
    EXPECT_EQ(listing.frontends[1].info.name, "Two-B");
    EXPECT_EQ(listing.frontends[1].info.apiMinor, 5);
    EXPECT_EQ(listing.frontends[2].info.adapter, 10);
    EXPECT_EQ(vorn_dvb::SystemsText(listing.frontends[2].info.systems), "DVB-T");
    for (const auto& e : listing.frontends) EXPECT_TRUE(vorn_dvb::IsUsable(e));
    // Every descriptor the listing opened is closed again; the first open is read-only.
    EXPECT_TRUE(calls.open.empty());
    EXPECT_EQ(calls.opens.front().second & O_ACCMODE, O_RDONLY);
}

TEST(DvbFrontEndList, ProblemsOfOneFrontEndLeaveTheOthersUsable) {
    CFakeCalls calls;
    FakeNode denied{"Denied", {SYS_DVBT}};
    // This refuses the read-only open as well, so no ioctl can run and the name stays empty.
    denied.openError = EACCES;
    FakeNode busy{"Busy", {SYS_DVBT, SYS_DVBT2}};
    // Linux lets one program at a time open a frontend for writing while others may still read, so
    // only the read-write open fails.
    busy.readWriteError = EBUSY;
    FakeNode busyUnknown{"Busy too", {SYS_DVBT}};
    busyUnknown.readWriteError = EBUSY;
    calls.AddFrontEnd(0, 0, denied);
    calls.AddFrontEnd(0, 1, busy);
    calls.AddFrontEnd(1, 0, busyUnknown);
    calls.AddFrontEnd(1, 1, {"Satellite", {SYS_DVBS, SYS_DVBS2}});
    // An empty list makes DTV_ENUM_DELSYS fail, so the systems have to come from FE_OFDM.
    calls.AddFrontEnd(2, 0, {"Old driver", {}, 0x0300, FE_OFDM});
    // Who holds adapter0/frontend1: process 4242 "tvheadend"; 17 has nothing of it.
    calls.dirs["/proc"] = {"self", "17", "4242", "cpuinfo"};
    calls.dirs["/proc/17/fd"] = {"0", "1"};
    calls.links["/proc/17/fd/0"] = "/dev/null";
    calls.dirs["/proc/4242/fd"] = {"0", "7"};
    calls.links["/proc/4242/fd/7"] = "/dvb/adapter0/frontend1";
    // The kernel ends comm with a newline; the holder expected below has none, so the listing must
    // strip it.
    calls.texts["/proc/4242/comm"] = "tvheadend\n";
    const DvbFrontEndListing listing = vorn_dvb::ListFrontEnds(calls, "/dvb", "/proc");
    // Frontends with a problem keep their place. The indexes follow adapter, then frontend: 0/0,
    // 0/1, 1/0, 1/1, 2/0.
    ASSERT_EQ(listing.frontends.size(), 5u);
    EXPECT_EQ(listing.frontends[0].problem, DvbOpenProblem::PermissionDenied);
    EXPECT_TRUE(listing.frontends[0].info.name.empty());
    // A busy frontend still gives its name and systems (read-only open).
    EXPECT_EQ(listing.frontends[1].problem, DvbOpenProblem::Busy);
    EXPECT_EQ(listing.frontends[1].info.name, "Busy");
    EXPECT_EQ(listing.frontends[1].holder, "tvheadend");
    // No descriptor link points to adapter1/frontend0, so it is known to be busy but not by whom.
    EXPECT_EQ(listing.frontends[2].problem, DvbOpenProblem::Busy);
    EXPECT_EQ(listing.frontends[2].holder, "");
    // Listed, but not a device the viewer offers.
    EXPECT_EQ(listing.frontends[3].problem, DvbOpenProblem::None);
    // No problem was found, yet it isn't usable: IsUsable also looks at the systems, and this one
    // has satellite systems only.
    EXPECT_FALSE(vorn_dvb::IsUsable(listing.frontends[3]));
    EXPECT_EQ(vorn_dvb::SystemsText(listing.frontends[3].info.systems), "DVB-S/S2");
    // Without DTV_ENUM_DELSYS the frontend type says DVB-T.
    EXPECT_EQ(listing.frontends[4].info.systems, std::vector<DeliverySystem>{DeliverySystem::DvbT});
    EXPECT_TRUE(vorn_dvb::IsUsable(listing.frontends[4]));
    EXPECT_TRUE(calls.open.empty());
}

// A missing root, an empty root and an adapter without a frontend all count as no devices. Only a
// root that exists but can't be read is a permission problem.
TEST(DvbFrontEndList, NoRootNoAdapterOrAnUnreadableRoot) {
    CFakeCalls none;
    EXPECT_EQ(vorn_dvb::ListFrontEnds(none, "/dvb").problem, DvbOpenProblem::NoDevices);
    CFakeCalls empty;
    empty.dirs["/dvb"] = {};
    EXPECT_EQ(vorn_dvb::ListFrontEnds(empty, "/dvb").problem, DvbOpenProblem::NoDevices);
    CFakeCalls adapterWithoutFrontEnd;
    adapterWithoutFrontEnd.dirs["/dvb"] = {"adapter0"};
    adapterWithoutFrontEnd.dirs["/dvb/adapter0"] = {"demux0", "dvr0"};
    EXPECT_EQ(vorn_dvb::ListFrontEnds(adapterWithoutFrontEnd, "/dvb").problem,
              DvbOpenProblem::NoDevices);
    CFakeCalls unreadable;
    unreadable.dirErrors["/dvb"] = EACCES;
    EXPECT_EQ(vorn_dvb::ListFrontEnds(unreadable, "/dvb").problem,
              DvbOpenProblem::PermissionDenied);
}

// The environment belongs to the whole process, so the variable must be unset at the end, or later
// tests that ask for the root would see it.
TEST(DvbFrontEndList, RootFromTheEnvironment) {
    ::setenv(vorn_dvb::kRootVariable, "/tmp/stand-in", 1);
    EXPECT_EQ(vorn_dvb::DvbRoot(), "/tmp/stand-in");
    ::setenv(vorn_dvb::kRootVariable, "", 1);
    EXPECT_EQ(vorn_dvb::DvbRoot(), "/dev/dvb");
    ::unsetenv(vorn_dvb::kRootVariable);
    EXPECT_EQ(vorn_dvb::DvbRoot(), "/dev/dvb");
}

}  // namespace
