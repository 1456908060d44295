// Channel switch latency on the emulated module: from a double click on a row to the first
// decoded picture in the video window and to a moving picture (the next picture after it),
// against the floors of the stream: the worst case (the tuning procedure's fixed pauses plus one
// group of pictures: a decoder joining at a random point waits up to one group for an I
// picture) and the median (the pauses, half a group and the decoder's reorder delay). Also: the
// main window's start-up time with a 1000-channel list and the header sort of a 10,000-channel
// list. Offscreen Qt; prints one line per figure, the moving picture's ratio to the median floor
// last.
#include <QApplication>
#include <QElapsedTimer>
#include <QTest>
#include <gst/gst.h>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <thread>
#include <vector>

#include "bench/ui/GroupOfPictures.h"
#include "tests/ui/UiTestEnv.h"
#include "ui/ListCtrlEx.h"
#include "ui/VideoWindow.h"

using namespace uitest;

namespace {

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0 : v[v.size() / 2];
}

struct Spread {
    double min = 0, median = 0, max = 0;
};
Spread SpreadOf(const std::vector<double>& v) {
    if (v.empty()) return {};
    return {*std::min_element(v.begin(), v.end()), Median(v),
            *std::max_element(v.begin(), v.end())};
}

void SwitchLatency(int rounds) {
    // The group of pictures and reorder delay of each row's video stream.
    std::vector<benchui::GroupOfPictures> groups;
    for (int row = 0; row < 3; ++row) {
        groups.push_back(benchui::MeasureGroupOfPictures(MuxFile(), Services()[row].video));
        const benchui::GroupOfPictures& g = groups.back();
        std::printf(
            "row %d (video PID 0x%04x): group of pictures %.1f frames at %.2f fps = %.0f ms (%d "
            "groups); reorder delay %.1f frames = %.0f ms, as transmitted %.0f ms\n",
            row, Services()[row].video, g.frames, g.frameRate, 1000 * g.Seconds(), g.groups,
            g.reorderFrames, 1000 * g.ReorderSeconds(), 1000 * g.transmittedReorderSeconds);
    }
    Env env;
    std::atomic<int> pausedMs{0};
    env.device->SetSleepFunction([&](int ms) {
        pausedMs += ms;
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
    });
    auto dlg = env.MakeWindow();
    CVideoWindow* video = dlg->VideoWindow();
    CListCtrlEx* list = dlg->List();
    std::vector<double> first, moving, pauses, worstFloor, medianFloor, firstRatio, movingRatio;
    // The median floor with the reorder delay as the multiplex transmits it (see
    // GroupOfPictures::transmittedReorderSeconds), and the moving picture's ratio to it.
    std::vector<double> transmittedFloor, movingTransmitted;
    for (int k = 0; k < rounds; ++k) {
        const int row = k % 3;
        WaitFor([&] { return !dlg->Switching(); }, 2000);
        const quint64 before = video->FramesPresented();
        const QPoint at = list->visualItemRect(list->topLevelItem(row)).center();
        QElapsedTimer t;
        double firstMs = -1, movingMs = -1;
        int tunePauses = -1;
        pausedMs = 0;
        t.start();
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, at);
        // The pauses of the tune: those until the switch is done (later ones belong to the
        // status ticks). A picture is the first once the row is the current one; the picture
        // after it (another one presented) moves.
        WaitFor(
            [&] {
                if (tunePauses < 0 && !dlg->Switching()) tunePauses = pausedMs.load();
                const bool current = dlg->SelectedPosition() == row && video->HasFrame();
                const quint64 shown = video->FramesPresented();
                if (firstMs < 0 && current && shown > before) firstMs = t.nsecsElapsed() / 1e6;
                if (movingMs < 0 && current && shown > before + 1)
                    movingMs = t.nsecsElapsed() / 1e6;
                return movingMs >= 0 && tunePauses >= 0;
            },
            10000);
        if (firstMs < 0 || movingMs < 0) {
            std::printf("switch %d: no %s picture within 10 s\n", k,
                        firstMs < 0 ? "first" : "moving");
            continue;
        }
        const benchui::GroupOfPictures& g = groups[row];
        const double worst = tunePauses + 1000 * g.Seconds();
        const double median = tunePauses + 500 * g.Seconds() + 1000 * g.ReorderSeconds();
        first.push_back(firstMs);
        moving.push_back(movingMs);
        pauses.push_back(tunePauses);
        worstFloor.push_back(worst);
        medianFloor.push_back(median);
        firstRatio.push_back(firstMs / std::max(1.0, median));
        movingRatio.push_back(movingMs / std::max(1.0, median));
        const double transmitted =
            tunePauses + 500 * g.Seconds() + 1000 * g.transmittedReorderSeconds;
        transmittedFloor.push_back(transmitted);
        movingTransmitted.push_back(movingMs / std::max(1.0, transmitted));
    }
    const Spread f = SpreadOf(first), m = SpreadOf(moving);
    std::printf(
        "double click -> first picture, %zu switches: median %.1f ms (min %.1f, max %.1f)\n"
        "double click -> moving picture: median %.1f ms (min %.1f, max %.1f)\n",
        first.size(), f.median, f.min, f.max, m.median, m.min, m.max);
    // Where the time goes: the switch itself (tuning, graph build) and the wait for a picture.
    std::vector<double> sync, toFrame, toMoving, pipelineLatency;
    for (int k = 0; k < rounds; ++k) {
        WaitFor([&] { return !dlg->Switching(); }, 2000);
        const quint64 before = video->FramesPresented();
        QElapsedTimer t;
        t.start();
        if (dlg->SwitchChannel(k % 3) != 0) continue;
        const double s = t.nsecsElapsed() / 1e6;
        if (!WaitFor([&] { return video->FramesPresented() > before && video->HasFrame(); }, 10000))
            continue;
        const double shown = t.nsecsElapsed() / 1e6;
        if (!WaitFor([&] { return video->FramesPresented() > before + 1; }, 10000)) continue;
        sync.push_back(s);
        toFrame.push_back(shown - s);
        toMoving.push_back(t.nsecsElapsed() / 1e6 - shown);
        // The live pipeline's latency: how long after its capture a picture is shown.
        if (GstElement* pipeline = env.graph->RenderingGraph()) {
            GstQuery* query = gst_query_new_latency();
            if (gst_element_query(pipeline, query)) {
                gboolean live = FALSE;
                GstClockTime min = 0, max = 0;
                gst_query_parse_latency(query, &live, &min, &max);
                if (live) pipelineLatency.push_back(min / 1e6);
            }
            gst_query_unref(query);
        }
    }
    std::printf(
        "of which SwitchChannel itself: median %.1f ms; graph start to first picture: median %.1f "
        "ms; first to moving picture: median %.1f ms (min %.1f, max %.1f)\n",
        Median(sync), Median(toFrame), Median(toMoving), SpreadOf(toMoving).min,
        SpreadOf(toMoving).max);
    std::printf("live pipeline latency (latency query once playing): median %.0f ms\n",
                Median(pipelineLatency));
    std::printf(
        "floors: tune pauses median %.0f ms; worst case (+ one group of pictures) median %.0f ms; "
        "median (+ half a group + reorder delay) median %.0f ms\n",
        Median(pauses), Median(worstFloor), Median(medianFloor));
    std::printf(
        "median floor with the reorder delay as transmitted (an I picture's first packet to the "
        "PES after the next reference picture): median %.0f ms; moving picture / it: median %.2f "
        "(min %.2f, max %.2f)\n",
        Median(transmittedFloor), Median(movingTransmitted), SpreadOf(movingTransmitted).min,
        SpreadOf(movingTransmitted).max);
    std::vector<double> firstWorst;
    for (std::size_t k = 0; k < first.size(); ++k)
        firstWorst.push_back(first[k] / std::max(1.0, worstFloor[k]));
    std::printf("first picture / worst-case floor: median %.2f\n", Median(firstWorst));
    std::printf("first picture / median floor: median %.2f (min %.2f, max %.2f)\n",
                Median(firstRatio), SpreadOf(firstRatio).min, SpreadOf(firstRatio).max);
    std::printf("moving picture / median floor: median %.2f (min %.2f, max %.2f)\n",
                Median(movingRatio), SpreadOf(movingRatio).min, SpreadOf(movingRatio).max);
}

void StartupWith1000Channels(int rounds) {
    std::vector<double> times;
    for (int k = 0; k < rounds; ++k) {
        Env env(false, false);
        for (int i = 0; i < 1000; ++i) {
            auto rec = std::make_unique<ChannelRecord>();
            std::memset(rec.get(), 0, sizeof(ChannelRecord));
            rec->frequency_khz = 474000 + 8000 * (i % 40);
            rec->channel_number = static_cast<std::uint8_t>(21 + i % 40);
            rec->bandwidth_mhz = 8;
            rec->service_type = i % 5 == 0 ? 2 : 1;
            const std::string name = "Service " + std::to_string(1000 - i);
            ChannelRecord::SetText(rec->service_name, sizeof rec->service_name, name);
            ChannelRecord::SetText(rec->provider_name, sizeof rec->provider_name, "Provider");
            env.channels->Combined().push_back(std::move(rec));
        }
        env.channels->Split();
        QElapsedTimer t;
        t.start();
        auto dlg = env.MakeWindow();
        QCoreApplication::processEvents();
        times.push_back(t.nsecsElapsed() / 1e6);
        if (k == 0) std::printf("rows in the TV list: %d\n", dlg->List()->GetItemCount());
    }
    std::printf(
        "main window start-up with 1000 channels (construct, fill, show), %d runs: median %.1f "
        "ms\n",
        rounds, Median(times));
}

// A header click sorts the list and writes the channel file; each click timed on its own.
void HeaderSortWith10000Channels() {
    Env env(false, false);
    for (int i = 0; i < 10000; ++i) {
        auto rec = std::make_unique<ChannelRecord>();
        std::memset(rec.get(), 0, sizeof(ChannelRecord));
        // Names, channels and providers in orders of their own, none the list's initial one.
        const int k = (i * 7919) % 10000;
        rec->frequency_khz = 474000 + 8000 * (k % 49);
        rec->channel_number = static_cast<std::uint8_t>(21 + k % 49);
        rec->bandwidth_mhz = 8;
        rec->service_type = 1;
        const std::string name = "Service " + std::to_string((k * 31) % 10000);
        ChannelRecord::SetText(rec->service_name, sizeof rec->service_name, name);
        const std::string provider = "Provider " + std::to_string(k % 97);
        ChannelRecord::SetText(rec->provider_name, sizeof rec->provider_name, provider);
        env.channels->Combined().push_back(std::move(rec));
    }
    env.channels->Split();
    auto dlg = env.MakeWindow();
    QCoreApplication::processEvents();
    const char* names[3] = {"name (Program)", "channel (Channel)", "provider (Provider)"};
    for (int column = 0; column < 3; ++column) {
        std::vector<double> times;
        for (int click = 0; click < 3; ++click) {
            QElapsedTimer t;
            t.start();
            dlg->OnHeaderClick(column);
            QCoreApplication::processEvents();
            times.push_back(t.nsecsElapsed() / 1e6);
        }
        std::printf("header sort by %s, %d rows: median %.1f ms of 3 clicks (%.1f, %.1f, %.1f)\n",
                    names[column], dlg->List()->GetItemCount(), Median(times), times[0], times[1],
                    times[2]);
    }
    std::vector<double> saves;
    for (int k = 0; k < 3; ++k) {
        QElapsedTimer t;
        t.start();
        env.channels->Save();
        saves.push_back(t.nsecsElapsed() / 1e6);
    }
    std::printf("of each click, writing the channel file: median %.1f ms\n", Median(saves));
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("VORN_AUDIO_SINK", "fakesink");
    QApplication app(argc, argv);
    const bool playable = InitGstreamer() && !MuxFile().empty();
    StartupWith1000Channels(5);
    HeaderSortWith10000Channels();
    if (!playable) {
        std::printf("no plugin or test multiplex: switch latency not measured\n");
        return 1;
    }
    SwitchLatency(argc > 1 ? std::atoi(argv[1]) : 9);
    return 0;
}
