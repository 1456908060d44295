// bench_dvb_switch: the Linux DVB device on the preloaded stand-in (real system calls), playing
// the demo broadcast with ch27 as DVB-T2 PLP 0:
//  - a switch between multiplexes (ch21 DVB-T <-> ch27 DVB-T2): the device's Tune against the
//    stand-in's lock delay, the part of a switch's floor (lock delay + one group of pictures)
//    the device owns; the group of pictures is the decoder's and is not measured here;
//  - a switch between two services of ch27 (the same tuning again): against one group of
//    pictures (the HD demo's: 1 s) + 150 ms;
//  - a band scan (UHF 21..69, VHF 5..12, no offsets) with nothing locking, per channel,
//    against its floor: two lock time-outs, since a frontend with DVB-T and DVB-T2 tries both
//    systems on every channel.
// Prints min / median / max of each, the ratio of the scan last.
//
//   bench_dvb_switch [rounds, default 10] [lock delay ms, default 300] [scan lock time-out ms,
//                    default 200]
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "channels/ChannelList.h"
#include "channels/ChannelScan.h"
#include "channels/ScanListener.h"
#include "bench/device/StandInRun.h"
#include "device/linuxdvb/LinuxDvbFrontEnd.h"
#include "si/SiParser.h"

namespace fs = std::filesystem;
using benchdvb::Env;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kGopMs = 1000;  // the HD demo multiplexes: an IDR picture each second

struct Spread {
    double min = 0, median = 0, max = 0;
};

Spread SpreadOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return {};
    return {v.front(), v[v.size() / 2], v.back()};
}

double Ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

DvbFrontEndInfo StandinInfo() {
    DvbFrontEndInfo info;
    const std::string adapter = Env("VORN_DVB_STANDIN_ROOT") + "/adapter0/";
    info.frontendPath = adapter + "frontend0";
    info.demuxPath = adapter + "demux0";
    info.dvrPath = adapter + "dvr0";
    info.systems = {DeliverySystem::DvbT, DeliverySystem::DvbT2};
    return info;
}

TuneRequest Request(std::int32_t khz, int channel, DeliverySystem system) {
    TuneRequest r;
    r.frequencyKHz = khz;
    r.channel = channel;
    r.system = system;
    r.streamId = system == DeliverySystem::DvbT2 ? 0 : -1;
    return r;
}

class CountingListener : public IScanListener {
public:
    void OnScanRange(int, int) override {}
    void OnScanChannel(int) override { ++channels; }
    void OnScanRecords(int) override {}
    void OnScanFinished(int) override {}
    std::atomic<int> channels{0};
};

int Measure(int rounds, int lockDelayMs, int scanTimeoutMs) {
    auto device = std::make_unique<CLinuxDvbFrontEnd>(StandinInfo(), RealDvbSysCalls());
    if (!device->Open()) {
        std::fprintf(stderr, "the stand-in's frontend did not open\n");
        return 1;
    }
    const TuneRequest ch21 = Request(474000, 21, DeliverySystem::DvbT);
    const TuneRequest ch27 = Request(522000, 27, DeliverySystem::DvbT2);
    std::vector<double> between, within;
    int failures = 0;
    for (int i = 0; i < rounds; ++i) {
        for (const TuneRequest& r : {ch27, ch21}) {
            const Clock::time_point t0 = Clock::now();
            failures += device->Tune(r) != 1;
            between.push_back(Ms(Clock::now() - t0));
        }
        // Another service of ch21: the same tuning.
        const Clock::time_point t0 = Clock::now();
        failures += device->Tune(ch21) != 1;
        within.push_back(Ms(Clock::now() - t0));
    }
    device->Close();
    if (failures) {
        std::fprintf(stderr, "%d tunings did not lock\n", failures);
        return 1;
    }
    const Spread b = SpreadOf(between), w = SpreadOf(within);
    std::printf(
        "switch between multiplexes, device Tune: min %.1f / median %.1f / max %.1f ms, "
        "lock delay %d ms: %.3fx\n",
        b.min, b.median, b.max, lockDelayMs, b.median / lockDelayMs);
    std::printf(
        "  (the switch's floor with one group of pictures: %.0f ms; the decoder's part "
        "is not in this figure)\n",
        lockDelayMs + kGopMs);
    std::printf(
        "switch within a multiplex, device Tune: min %.3f / median %.3f / max %.3f ms, "
        "goal one group of pictures + 150 ms = %.0f ms: %.5fx\n",
        w.min, w.median, w.max, kGopMs + 150, w.median / (kGopMs + 150));

    // The band scan with nothing on the air: the frontend never locks.
    {
        // Written aside and renamed, so the stand-in never reads half a file.
        const std::string control = Env("VORN_DVB_STANDIN_CONTROL");
        std::ofstream(control + ".new") << "no_lock = 1\nlock_delay_ms = " << lockDelayMs << "\n";
        std::rename((control + ".new").c_str(), control.c_str());
        // The stand-in reads the file again within 20 ms.
        std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    std::vector<double> perChannel;
    const int scans = std::max(1, std::min(rounds, 3));
    for (int i = 0; i < scans; ++i) {
        auto scanDevice = std::make_unique<CLinuxDvbFrontEnd>(StandinInfo(), RealDvbSysCalls());
        scanDevice->SetLockTimeoutMs(scanTimeoutMs);
        if (!scanDevice->Open()) return 1;
        CSiParser parser;
        ChannelList channels;
        CountingListener listener;
        CChannelScan scan(scanDevice.get(), &parser, &channels);
        scan.SetBandScan(true);
        scan.SetListener(&listener);
        const Clock::time_point t0 = Clock::now();
        if (!scan.Start()) return 1;
        scan.Wait();
        const double ms = Ms(Clock::now() - t0);
        if (!channels.empty() || listener.channels.load() == 0) {
            std::fprintf(stderr, "the empty band scan found %zu records on %d channels\n",
                         channels.size(), listener.channels.load());
            return 1;
        }
        perChannel.push_back(ms / listener.channels.load());
    }
    const Spread s = SpreadOf(perChannel);
    const double floor = 2.0 * scanTimeoutMs;
    std::printf(
        "band scan per empty channel (DVB-T then DVB-T2): min %.1f / median %.1f / max "
        "%.1f ms, floor two lock time-outs = %.0f ms\n",
        s.min, s.median, s.max, floor);
    std::printf("ratio (band scan per empty channel / two lock time-outs): %.3f\n",
                s.median / floor);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10;
    const int lockDelayMs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 300;
    const int scanTimeoutMs = argc > 3 ? std::max(20, std::atoi(argv[3])) : 200;
    if (benchdvb::InChild()) return Measure(rounds, lockDelayMs, scanTimeoutMs);
    // The folder also holds the stand-in's control file.
    return benchdvb::RunUnderStandIn(argv, "dvb", lockDelayMs, [&](const fs::path& dir) {
        std::ofstream(dir / "control") << "lock_delay_ms = " << lockDelayMs << "\n";
        return std::vector<std::pair<std::string, std::string>>{
            {"VORN_DVB_STANDIN_CONTROL", (dir / "control").string()}};
    });
}
