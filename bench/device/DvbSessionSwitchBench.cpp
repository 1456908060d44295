// bench_dvb_session_switch: a channel switch as the user makes it, on the Linux DVB device over
// the preloaded stand-in (real system calls), through the viewer session with the real graph
// and a window that counts the pictures it is given: from the session's switch command to the
// first picture of the new service.
//  - between multiplexes (ch40 H.264 over DVB-T <-> ch27 HEVC over DVB-T2): against the floor
//    the stand-in's lock delay + one group of pictures of the stream switched to;
//  - between two services of ch40 (no retune): against one group of pictures + 150 ms.
// After a retune the stand-in plays the multiplex's file from its start, which begins with an
// IDR picture: the switch between multiplexes meets no wait for a group of pictures there, so
// its figure lies below the floor; a real transmitter's stream is joined anywhere.
// The groups of pictures of the HD demo multiplexes are 1 s (ch27 and ch40 alike: an IDR
// picture each second, as ffprobe shows their key frames). The services are found by a
// single-channel scan of each multiplex on the same device first.
// Prints min / median / max of each; the ratio of the switch between multiplexes last.
//
//   bench_dvb_session_switch [rounds, default 6] [lock delay ms, default 300]
#include <gst/gst.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "channels/ChannelDelivery.h"
#include "channels/ChannelList.h"
#include "channels/ChannelScan.h"
#include "bench/device/StandInRun.h"
#include "device/linuxdvb/LinuxDvbFrontEnd.h"
#include "graph/GraphManager.h"
#include "graph/IVideoWindow.h"
#include "session/ViewerSession.h"
#include "si/SiParser.h"
#include "tests/common/ManualUiThread.h"
#include "tests/common/RecordingListener.h"

namespace fs = std::filesystem;
using benchdvb::Env;
using Clock = std::chrono::steady_clock;

namespace {

constexpr double kGopMs = 1000;
constexpr int kStatusPeriodMs = 500;  // the main window's status timer

struct Spread {
    double min = 0, median = 0, max = 0;
};

Spread SpreadOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return {};
    return {v.front(), v[v.size() / 2], v.back()};
}

// Counts pictures; the time of the first one after each Clear (a new graph).
class CCountingWindow : public IVideoWindow {
public:
    void PresentFrame(const VideoFrame&) override {
        if (!m_first.load()) {
            m_firstAt = Clock::now();
            m_first = true;
        }
        ++frames;
    }
    void Clear() override { m_first = false; }
    void ClientSize(int* w, int* h) const override {
        *w = 640;
        *h = 360;
    }
    // Since `since`: a picture arrived (its time in `at`).
    bool FirstSince(Clock::time_point since, Clock::time_point* at) const {
        if (!m_first.load()) return false;
        if (m_firstAt < since) return false;
        *at = m_firstAt;
        return true;
    }
    void Forget() { m_first = false; }
    std::atomic<std::uint64_t> frames{0};

private:
    std::atomic<bool> m_first{false};
    Clock::time_point m_firstAt{};
};

DvbFrontEndInfo StandinInfo() {
    DvbFrontEndInfo info;
    const std::string adapter = Env("VORN_DVB_STANDIN_ROOT") + "/adapter0/";
    info.frontendPath = adapter + "frontend0";
    info.demuxPath = adapter + "demux0";
    info.dvrPath = adapter + "dvr0";
    info.systems = {DeliverySystem::DvbT, DeliverySystem::DvbT2};
    return info;
}

// A single-channel scan reads the multiplex the device is locked on: tuned first.
bool ScanChannel(IFrontEnd* device, std::int32_t khz, int channel, DeliverySystem system,
                 ChannelList* found) {
    TuneRequest request;
    request.frequencyKHz = khz;
    request.channel = channel;
    request.system = system;
    request.streamId = system == DeliverySystem::DvbT2 ? 0 : -1;
    if (device->Tune(request) != 1) {
        std::fprintf(stderr, "channel %d did not lock\n", channel);
        return false;
    }
    CSiParser parser;
    CChannelScan scan(device, &parser, found);
    scan.SetTuning(request);
    if (!scan.Start()) return false;
    scan.Wait();
    return true;
}

int Measure(int rounds, int lockDelayMs) {
    std::setvbuf(stdout, nullptr, _IOLBF, 0);
    setenv("GST_REGISTRY", (Env("VORN_BENCH_DVB_DIR") + "/registry.bin").c_str(), 1);
    gst_init(nullptr, nullptr);
    GError* error = nullptr;
    GstPlugin* plugin = gst_plugin_load_file(VORN_PLUGIN_FILE, &error);
    if (!plugin) {
        std::fprintf(stderr, "cannot load %s: %s\n", VORN_PLUGIN_FILE,
                     error ? error->message : "?");
        return 1;
    }
    gst_object_unref(plugin);
    auto device = std::make_unique<CLinuxDvbFrontEnd>(StandinInfo(), RealDvbSysCalls());
    if (!device->Open()) {
        std::fprintf(stderr, "the stand-in's frontend did not open\n");
        return 1;
    }
    ChannelList found;
    if (!ScanChannel(device.get(), 626000, 40, DeliverySystem::DvbT, &found) ||
        !ScanChannel(device.get(), 522000, 27, DeliverySystem::DvbT2, &found))
        return 1;
    std::vector<ChannelRecord> tv;
    for (const auto& r : found)
        if (r->service_type == 1) tv.push_back(*r);
    // ch40's two TV services and ch27's one.
    std::vector<ChannelRecord> ch40, ch27;
    for (const ChannelRecord& r : tv) (r.channel_number == 40 ? ch40 : ch27).push_back(r);
    if (ch40.size() < 2 || ch27.empty() ||
        vorn_delivery::System(ch27[0]) != DeliverySystem::DvbT2) {
        std::fprintf(stderr, "the scans found %zu TV services on ch40, %zu on ch27\n", ch40.size(),
                     ch27.size());
        return 1;
    }
    std::printf("services: %s, %s (ch40 DVB-T), %s (ch27 DVB-T2)\n", ch40[0].ServiceName().c_str(),
                ch40[1].ServiceName().c_str(), ch27[0].ServiceName().c_str());

    CGraphManager graph(device.get());
    graph.SetFactoryOverride(CGraphManager::Filter::AudioRender, "fakesink");
    vorn_test::CManualUiThread ui;
    vorn_test::CRecordingListener listener{ui};
    CCountingWindow window;
    CViewerSession session(device.get(), &graph);
    session.Options().timeShifting = 0;
    session.SetListener(&listener, &ui);
    session.SetVideoWindow(&window);
    session.UseWorker(true);

    // The window's status timer: the switch guard and the signal supervision go by its ticks.
    Clock::time_point nextTick = Clock::now();
    auto pump = [&] {
        ui.Drain();
        if (Clock::now() >= nextTick) {
            session.OnStatusTick();
            nextTick += std::chrono::milliseconds(kStatusPeriodMs);
        }
    };
    // One switch: the command (retried while the previous switch is younger than the switch
    // guard allows) to the first picture; -1 when none came within 15 s.
    std::mt19937 random(22);
    auto switchTo = [&](int index, ChannelRecord* record) {
        const Clock::time_point giveUp = Clock::now() + std::chrono::seconds(15);
        Clock::time_point t0;
        for (;;) {
            pump();
            t0 = Clock::now();
            if (!session.Switching() && session.SwitchChannel(index, record) == 0) break;
            if (Clock::now() > giveUp) return -1.0;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        Clock::time_point at;
        while (!window.FirstSince(t0, &at)) {
            if (Clock::now() > giveUp) return -1.0;
            pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        // Let the picture run a while, as a viewer would before the next switch: 0.6 to 1.6 s,
        // so the next switch meets the stream at another point of its group of pictures.
        const Clock::time_point settle =
            Clock::now() +
            std::chrono::milliseconds(600 + std::uniform_int_distribution<>(0, 999)(random));
        while (Clock::now() < settle) {
            pump();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return std::chrono::duration<double, std::milli>(at - t0).count();
    };
    int failures = 0;
    std::vector<double> between, within;
    if (switchTo(0, &ch40[0]) < 0) ++failures;  // the first picture, not counted
    for (int i = 0; i < rounds; ++i) {
        const double toT2 = switchTo(2, &ch27[0]);
        const double toT = switchTo(0, &ch40[0]);
        const double same = switchTo(1, &ch40[1]);
        const double back = switchTo(0, &ch40[0]);
        for (double ms : {toT2, toT}) ms < 0 ? ++failures : (between.push_back(ms), 0);
        for (double ms : {same, back}) ms < 0 ? ++failures : (within.push_back(ms), 0);
    }
    graph.TearDown();
    ui.Drain();
    if (failures) std::printf("%d switches showed no picture within 15 s\n", failures);
    if (between.empty() || within.empty()) return 1;
    const Spread b = SpreadOf(between), w = SpreadOf(within);
    const double floorBetween = lockDelayMs + kGopMs, goalWithin = kGopMs + 150;
    std::printf(
        "switch within ch40 (no retune), command -> first picture, %zu switches: min %.0f / "
        "median %.0f / max %.0f ms; goal one group of pictures + 150 ms = %.0f ms: %.2fx\n",
        within.size(), w.min, w.median, w.max, goalWithin, w.median / goalWithin);
    std::printf(
        "switch between ch40 (DVB-T) and ch27 (DVB-T2), command -> first picture, %zu "
        "switches: min %.0f / median %.0f / max %.0f ms; floor lock delay %d ms + one group of "
        "pictures %.0f ms = %.0f ms\n",
        between.size(), b.min, b.median, b.max, lockDelayMs, kGopMs, floorBetween);
    std::printf("ratio (switch between multiplexes to the first picture / its floor): %.2f\n",
                b.median / floorBetween);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 6;
    const int lockDelayMs = argc > 2 ? std::max(1, std::atoi(argv[2])) : 300;
    if (benchdvb::InChild()) return Measure(rounds, lockDelayMs);
    // The folder also holds the child's GStreamer registry.
    return benchdvb::RunUnderStandIn(argv, "dvb-session", lockDelayMs, [](const fs::path& dir) {
        return std::vector<std::pair<std::string, std::string>>{
            {"VORN_BENCH_DVB_DIR", dir.string()}, {"VORN_AUDIO_SINK", "fakesink"}};
    });
}
