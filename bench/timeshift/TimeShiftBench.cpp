// bench_timeshift: the three costs of time shifting.
//  1. Write path: a transport stream fed unpaced through tsdemux, the video stream analyzer
//     and the stream buffer sink into backing files; stream seconds written per second of CPU
//     (goal: at least 10 x real time on one core).
//  2. Seek: SetPositions on the stream buffer source over the files just written, until the
//     video decoder puts out its first picture (goal: at most 150 ms).
//  3. Watching: process CPU of the viewer's time-shift graphs against its live graph on the
//     emulated module for the same span (goal: at most 1.3 x).
//  4. Seek as the recording page does it, on the viewer's time-shift graphs watching the
//     emulated module: Pause (user), SeekToPercent to a place inside what is buffered, Run,
//     until the next picture reaches the video window (goal: median at most 150 ms).
//
//   bench_timeshift [file.ts] [seconds] [page]   (default: the demo broadcast's ch21.ts, 15 s;
//                                                "page": only the page's seek)
#include <gst/gst.h>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "bench/timeshift/TimeShiftBenchSetup.h"
#include "device/DeviceIo.h"
#include "emu/EmulatedModule.h"
#include "filter/streambuffer/StreamBufferControl.h"
#include "filter/streambuffer/StreamBufferKey.h"
#include "graph/GraphManager.h"
#include "graph/IVideoWindow.h"

namespace {

using Clock = std::chrono::steady_clock;

// Sums the CPU time of all threads of the process, so the streaming threads count too and a
// difference of two readings can exceed the wall time between them.
double CpuSeconds() {
    timespec ts;
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

// Waits for the end of stream or an error on the pipeline's bus; false on an error.
bool WaitForEnd(GstElement* pipeline, GstClockTime timeout) {
    // The filtered pop discards the other messages it meets while waiting, so warnings and state
    // changes are not seen here. A timeout leaves m null and also returns false, but prints
    // nothing.
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* m = gst_bus_timed_pop_filtered(
        bus, timeout, static_cast<GstMessageType>(GST_MESSAGE_EOS | GST_MESSAGE_ERROR));
    bool ok = m && GST_MESSAGE_TYPE(m) == GST_MESSAGE_EOS;
    if (m && !ok) {
        GError* error = nullptr;
        gst_message_parse_error(m, &error, nullptr);
        std::fprintf(stderr, "error: %s\n", error ? error->message : "?");
        g_clear_error(&error);
    }
    if (m) gst_message_unref(m);
    gst_object_unref(bus);
    return ok;
}

// Hands back whatever the query stored, starting from null. Callers use the pointer only while
// they hold a reference to the element.
template <class I>
I* Interface(GstElement* element) {
    I* out = nullptr;
    QueryStreamBufferInterface(element, &out);
    return out;
}

// 1. The sink graph of a file, unpaced. Leaves `pipeline` holding the written buffer.
GstElement* WriteBuffer(const std::string& file, const std::string& folder,
                        CMemoryStreamBufferKey* key, const std::string& profile) {
    key->SetValue(kKeyDirectory, folder);
    key->SetValue(kKeyBackingFileMin, "4");
    key->SetValue(kKeyBackingFileMax, "6");
    key->SetValue(kKeyBackingFileDuration, "300");
    // The sink is named before the branches that link to it. The demuxer's pads appear only once
    // the stream is being read, so those links are completed later, and each queue gives its
    // branch a thread of its own.
    const std::string desc = "filesrc location=\"" + file +
                             "\" ! tsdemux name=d vornsbesink name=Sink "
                             "d. ! queue ! mpegvideoparse ! vornsbeanalyzer ! Sink. "
                             "d. ! queue ! mpegaudioparse ! Sink.";
    // gst_parse_launch can return a pipeline and an error together, so the error decides, and a
    // partly built pipeline is dropped.
    GError* error = nullptr;
    GstElement* pipeline = gst_parse_launch(desc.c_str(), &error);
    if (error) {
        std::fprintf(stderr, "sink graph: %s\n", error->message);
        g_clear_error(&error);
        if (pipeline) gst_object_unref(pipeline);
        return nullptr;
    }
    GstElement* sink = gst_bin_get_by_name(GST_BIN(pipeline), "Sink");
    // The key, already filled in, is set before the profile is locked, and both happen before main
    // starts the pipeline. The key object belongs to main and has to outlive the pipeline.
    Interface<IStreamBufferInitialize>(sink)->SetHKEY(key);
    if (FAILED(Interface<IStreamBufferSink>(sink)->LockProfile(profile.c_str()))) {
        std::fprintf(stderr, "LockProfile failed\n");
        gst_object_unref(sink);
        gst_object_unref(pipeline);
        return nullptr;
    }
    gst_object_unref(sink);
    return pipeline;
}

// 2. A decoding graph on the buffer; the time from SetPositions to the first picture the
// video decoder puts out after the seek's flush.
struct SeekProbe {
    // Guards armed and at, which are shared between the streaming thread in OnDecoded and the
    // measuring thread in MeasureSeeks.
    std::mutex lock;
    // False from the reset before a seek until its flush has ended, so pictures decoded from the
    // old position do not count.
    bool armed = false;
    Clock::time_point at;
    // Atomic because the waiting loop polls it without the lock. It is set after at, so once it
    // reads true the time stamp is complete.
    std::atomic<bool> done{false};
};

// Runs for what passes the decoder's source pad. A flush stop arms the probe, the first buffer
// after it stamps the time, and later buffers change nothing until the next reset.
GstPadProbeReturn OnDecoded(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* probe = static_cast<SeekProbe*>(data);
    if (info->type & GST_PAD_PROBE_TYPE_EVENT_FLUSH) {
        if (GST_EVENT_TYPE(GST_PAD_PROBE_INFO_EVENT(info)) == GST_EVENT_FLUSH_STOP) {
            std::lock_guard<std::mutex> guard(probe->lock);
            probe->armed = true;
        }
    } else if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
        std::lock_guard<std::mutex> guard(probe->lock);
        if (probe->armed && !probe->done) {
            probe->at = Clock::now();
            probe->done = true;
        }
    }
    return GST_PAD_PROBE_OK;
}

// Returns one time in milliseconds for each seek that produced a picture. A seek that times out
// adds no entry, so the result can be shorter than count; it is empty if the graph or the profile
// cannot be loaded.
std::vector<double> MeasureSeeks(const std::string& profile, int count) {
    std::vector<double> ms;
    // Synchronised sinks make the graph play at normal speed. The probe sits on the decoder's
    // output, ahead of the video sink, so the sink's wait for the presentation time of that first
    // picture is not measured.
    GstElement* pipeline = gst_parse_launch(
        "vornsbesrc name=src src.Video ! avdec_mpeg2video name=dec ! fakesink sync=true "
        "src.Audio ! fakesink sync=true",
        nullptr);
    if (!pipeline) return ms;
    GstElement* src = gst_bin_get_by_name(GST_BIN(pipeline), "src");
    GstElement* dec = gst_bin_get_by_name(GST_BIN(pipeline), "dec");
    IStreamBufferMediaSeeking* seeking = Interface<IStreamBufferMediaSeeking>(src);
    if (FAILED(Interface<IFileSourceFilter>(src)->Load(profile.c_str(), nullptr)) || !seeking) {
        std::fprintf(stderr, "Load failed\n");
    } else {
        SeekProbe probe;
        GstPad* pad = gst_element_get_static_pad(dec, "src");
        // Flush events have to be asked for explicitly; the general downstream event mask does not
        // include them, and without them the probe would never be armed.
        gst_pad_add_probe(pad,
                          static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_BUFFER |
                                                       GST_PAD_PROBE_TYPE_EVENT_FLUSH),
                          OnDecoded, &probe, nullptr);
        gst_element_set_state(pipeline, GST_STATE_PLAYING);
        gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND);
        std::this_thread::sleep_for(std::chrono::seconds(1));
        std::int64_t earliest = 0, latest = 0;
        seeking->GetAvailable(&earliest, &latest);
        // A fixed seed gives the same random sequence in every run, though the targets still
        // depend on the range available.
        std::mt19937_64 random(14);
        for (int i = 0; i < count; ++i) {
            // Picks a position from earliest up to, but not including, latest. With a range of 0
            // to 150000000 and a random value of 400000007, the remainder is 100000007, about 10 s
            // in. The lower bound of 1 avoids a modulo by zero when the range is empty.
            std::int64_t target =
                earliest + static_cast<std::int64_t>(
                               random() % static_cast<std::uint64_t>(
                                              std::max<std::int64_t>(1, latest - earliest)));
            {
                // The reset has to come before the seek; done afterwards, it could wipe out a
                // flush stop that had already arrived.
                std::lock_guard<std::mutex> guard(probe.lock);
                probe.armed = false;
                probe.done = false;
            }
            // Taken before the call, so the time spent inside SetPositions is part of the result.
            const Clock::time_point t0 = Clock::now();
            seeking->SetPositions(&target, AM_SEEKING_AbsolutePositioning, nullptr,
                                  AM_SEEKING_NoPositioning);

            const Clock::time_point end = t0 + std::chrono::seconds(5);
            // The 200 microsecond polling step does not blur the result, because the probe records
            // the time itself; it only delays when this loop notices.
            while (!probe.done && Clock::now() < end)
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            if (probe.done)
                ms.push_back(std::chrono::duration<double, std::milli>(probe.at - t0).count());
            // Lets playback run on for a moment, so the next seek does not follow directly on the
            // last.
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
        gst_object_unref(pad);
    }
    gst_element_set_state(pipeline, GST_STATE_NULL);
    gst_object_unref(dec);
    gst_object_unref(src);
    gst_object_unref(pipeline);
    return ms;
}

// 3. The viewer's graphs on the emulated module.
struct NullWindow : IVideoWindow {
    void PresentFrame(const VideoFrame&) override { ++frames; }
    void Clear() override {}
    void ClientSize(int* w, int* h) const override { *w = 1024, *h = 576; }
    // Atomic because WatchChannel reads the count while the graph is still up.
    std::atomic<long> frames{0};
};

// Stays all zero when the module cannot be opened or tuned; main recognises that by the zero wall
// time.
struct Watch {
    double cpu = 0;
    double wall = 0;
    long frames = 0;
};

Watch WatchChannel(const std::string& file, const std::string& folder, bool timeShift,
                   double seconds) {
    EmuConfig config;
    EmuMux mux;
    mux.name = "bench";
    // Has to match the frequency given to Tune below.
    mux.frequencyKHz = 474000;
    mux.file = file;
    config.muxes.push_back(mux);
    auto module = std::make_shared<CEmulatedModule>(config);
    CDeviceIo device(module);
    Watch w;
    if (!device.Open() || !device.Tune(474000, 21, 8)) {
        std::fprintf(stderr, "the emulated module does not tune\n");
        return w;
    }
    // Includes 0x210 and 0x211, the same two PIDs that SetPids receives below. They are fixed, so
    // a file named on the command line needs its streams on them for this part.
    std::uint16_t pids[8] = {0, 0x101, 0x210, 0x211, 0x21F, 0, 0, 0};
    device.SetPidFilter(pids);
    // Declared before the graph manager, so it is destroyed after it.
    NullWindow window;
    CGraphManager gm(&device);
    // Answers every setting with the folder, whichever one is asked for.
    gm.SetSettingsReader([folder](const char*, const char*, const std::string&) { return folder; });
    gm.SetTimeShiftingPlatform(true);
    // Needs no sound device, while sync=true still holds the audio to the clock.
    gm.SetFactoryOverride(CGraphManager::Filter::AudioRender,
                          "audioconvert ! audioresample ! fakesink sync=true");
    gm.PrepareStreamBuffer();
    gm.SetPids(0x211, 0x210);
    // Building the graph falls inside the measured span; tuning before it and the teardown after
    // it do not.
    const double cpu0 = CpuSeconds();
    const Clock::time_point t0 = Clock::now();
    const HRESULT hr = timeShift ? gm.BuildTimeShiftGraph(&window) : gm.BuildLiveGraph(&window);
    if (hr != S_OK) std::fprintf(stderr, "build failed: 0x%x\n", static_cast<unsigned>(hr));
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    w.cpu = CpuSeconds() - cpu0;
    w.wall = std::chrono::duration<double>(Clock::now() - t0).count();
    w.frames = window.frames.load();
    gm.TearDown();
    return w;
}

// 4. The recording page's seek: Pause, SeekToPercent, Run, until a picture reaches the window.
struct TimedWindow : IVideoWindow {
    void PresentFrame(const VideoFrame&) override {
        std::lock_guard<std::mutex> lock(m);
        ++frames;
        last = Clock::now();
        times.push_back(last);
    }
    void Clear() override {}
    void ClientSize(int* w, int* h) const override { *w = 1024, *h = 576; }
    long Frames() {
        std::lock_guard<std::mutex> lock(m);
        return frames;
    }
    std::mutex m;
    long frames = 0;
    Clock::time_point last;
    std::vector<Clock::time_point> times;
};

// Milliseconds from the Pause to the first picture after each seek, and to the second one (the
// picture moves).
struct PageSeekTimes {
    std::vector<double> first, moving;
};

PageSeekTimes PageSeeks(const std::string& file, const std::string& folder, int count,
                        double fillSeconds) {
    PageSeekTimes times;
    std::vector<double>& first = times.first;
    std::vector<double>& moving = times.moving;
    EmuConfig config;
    EmuMux mux;
    mux.name = "bench";
    mux.frequencyKHz = 474000;
    mux.file = file;
    config.muxes.push_back(mux);
    auto module = std::make_shared<CEmulatedModule>(config);
    CDeviceIo device(module);
    if (!device.Open() || !device.Tune(474000, 21, 8)) return times;
    std::uint16_t pids[8] = {0, 0x101, 0x210, 0x211, 0x21F, 0, 0, 0};
    device.SetPidFilter(pids);
    TimedWindow window;
    CGraphManager gm(&device);
    gm.SetSettingsReader([folder](const char*, const char*, const std::string&) { return folder; });
    gm.SetTimeShiftingPlatform(true);
    gm.SetFactoryOverride(CGraphManager::Filter::AudioRender,
                          "audioconvert ! audioresample ! fakesink sync=true");
    // A drive just above the reserve: backing files of 15 s, so the seek window (one file's
    // duration) is mostly filled after a few seconds and its percentages fall inside it.
    gm.SetFreeSpaceMeasure([](const std::string&) { return std::int64_t{524288 + 1000}; });
    gm.PrepareStreamBuffer();
    gm.SetPids(0x211, 0x210);
    if (gm.BuildTimeShiftGraph(&window) != S_OK) return times;
    std::this_thread::sleep_for(std::chrono::duration<double>(fillSeconds));
    std::mt19937 random(21);
    for (int k = 0; k < count; ++k) {
        std::int64_t position = 0, available = 0;
        gm.GetPositionPercent(&position, &available);
        if (available < 2) {
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
            continue;
        }
        const int percent =
            std::uniform_int_distribution<int>(0, static_cast<int>(available) - 1)(random);
        const long before = window.Frames();
        const Clock::time_point t0 = Clock::now();
        gm.Pause(true);
        gm.SeekToPercent(percent);
        gm.Run();
        const Clock::time_point limit = t0 + std::chrono::seconds(5);
        while (window.Frames() == before && Clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::microseconds(200));
        // Let it play a little, as a user looks at the new place.
        std::this_thread::sleep_for(std::chrono::milliseconds(700));
        if (window.Frames() != before) {
            std::lock_guard<std::mutex> lock(window.m);
            const auto& t = window.times;
            const auto at = [&](long n) {
                return std::chrono::duration<double, std::milli>(t[before + n] - t0).count();
            };
            first.push_back(at(0));
            if (window.frames > before + 1) moving.push_back(at(1));
        }
    }
    gm.TearDown();
    return times;
}

// Prints the page's seeks; false without a picture or above the goal.
bool ReportPageSeeks(PageSeekTimes t) {
    if (t.first.empty()) {
        std::printf("page seek: no picture after any seek\n");
        return false;
    }
    std::sort(t.first.begin(), t.first.end());
    std::sort(t.moving.begin(), t.moving.end());
    const auto median = [](const std::vector<double>& v) {
        return v.empty() ? 0 : v[v.size() / 2];
    };
    std::printf(
        "page seek (pause, seek, run), %zu of 15: to the first picture in the window min %.1f / "
        "median %.1f / max %.1f ms (goal: median <= 150); to the next one (moving) median %.1f "
        "ms\n",
        t.first.size(), t.first.front(), median(t.first), t.first.back(), median(t.moving));
    return median(t.first) <= 150;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string dir = benchts::SetUp("ts", &argc, &argv);
    if (dir.empty()) return 1;
    const std::string file = argc > 1 ? argv[1] : std::string(VORN_DEMO_DIR) + "/ch21.ts";
    const double seconds = argc > 2 ? std::atof(argv[2]) : 15;
    int rc = 0;
    const bool onlyPage = argc > 3 && std::string(argv[3]) == "page";
    std::error_code ec;
    if (onlyPage) {
        const std::string folder = dir + "/rec";
        std::filesystem::create_directories(folder, ec);
        const bool ok = ReportPageSeeks(PageSeeks(file, folder, 15, 10));
        std::filesystem::remove_all(dir, ec);
        return ok ? 0 : 2;
    }

    // 1. Write path.
    CMemoryStreamBufferKey key;
    const std::string profile = dir + "/TempSBE/profile.tmp";
    GstElement* sinkGraph = WriteBuffer(file, dir, &key, profile);
    if (!sinkGraph) return 1;
    GstElement* sink = gst_bin_get_by_name(GST_BIN(sinkGraph), "Sink");
    const double cpu0 = CpuSeconds();
    const Clock::time_point t0 = Clock::now();
    gst_element_set_state(sinkGraph, GST_STATE_PLAYING);
    const bool ended = WaitForEnd(sinkGraph, 300 * GST_SECOND);
    const double cpu = CpuSeconds() - cpu0;
    const double wall = std::chrono::duration<double>(Clock::now() - t0).count();
    gst_object_unref(sink);
    // The stream time written, from a source on the buffer.
    std::int64_t earliest = 0, latest = 0;
    {
        GstElement* src = gst_element_factory_make(kStreamBufferSourceFactory, nullptr);
        gst_object_ref_sink(src);
        if (SUCCEEDED(Interface<IFileSourceFilter>(src)->Load(profile.c_str(), nullptr)))
            Interface<IStreamBufferMediaSeeking>(src)->GetAvailable(&earliest, &latest);
        gst_object_unref(src);
    }
    const double streamSeconds = (latest - earliest) / 1e7;
    std::uintmax_t bytes = 0;
    for (const auto& e : std::filesystem::directory_iterator(dir + "/TempSBE", ec))
        if (e.path().filename() != "profile.tmp") bytes += e.file_size(ec);
    std::printf("file: %s\n", file.c_str());
    std::printf(
        "write path: %.1f s of stream (%.1f MB of backing files) in %.3f s CPU, %.3f s wall%s\n"
        "            = %.1f x real time per CPU second (goal >= 10)\n",
        streamSeconds, bytes / 1e6, cpu, wall, ended ? "" : " (did not reach the end)",
        cpu > 0 ? streamSeconds / cpu : 0);
    if (!ended || cpu <= 0 || streamSeconds / cpu < 10) rc = 2;

    // 2. Seeks on the written buffer (the sink graph keeps it while it lives).
    std::vector<double> seeks = MeasureSeeks(profile, 20);
    gst_element_set_state(sinkGraph, GST_STATE_NULL);
    gst_object_unref(sinkGraph);
    if (seeks.empty()) {
        std::printf("seek: no picture after any seek\n");
        rc = 2;
    } else {
        std::sort(seeks.begin(), seeks.end());
        std::printf(
            "seek to first decoded picture: %zu of 20 seeks, median %.1f ms, 90%% %.1f ms, "
            "max %.1f ms (goal <= 150)\n",
            seeks.size(), seeks[seeks.size() / 2], seeks[seeks.size() * 9 / 10], seeks.back());
        if (seeks.back() > 150) rc = 2;
    }

    // 3. Watching: live against time shifting, same channel, same span.
    const std::string folder = dir + "/rec";
    std::filesystem::create_directories(folder, ec);
    Watch live = WatchChannel(file, folder, false, seconds);
    Watch shifted = WatchChannel(file, folder, true, seconds);
    const double liveRate = live.wall > 0 ? live.cpu / live.wall : 0;
    const double shiftRate = shifted.wall > 0 ? shifted.cpu / shifted.wall : 0;
    std::printf(
        "watching live:           cpu %6.3f s over %5.2f s = %5.1f %% of a core, %ld frames\n",
        live.cpu, live.wall, 100 * liveRate, live.frames);
    std::printf(
        "watching time-shifted:   cpu %6.3f s over %5.2f s = %5.1f %% of a core, %ld frames\n",
        shifted.cpu, shifted.wall, 100 * shiftRate, shifted.frames);
    if (liveRate <= 0 || shiftRate / liveRate > 1.3) rc = 2;

    // 4. The page's seek.
    if (!ReportPageSeeks(PageSeeks(file, folder, 15, 10))) rc = 2;
    std::printf("time shifting / live: x%.2f (goal <= 1.3)\n",
                liveRate > 0 ? shiftRate / liveRate : 0);

    std::filesystem::remove_all(dir, ec);
    return rc;
}
