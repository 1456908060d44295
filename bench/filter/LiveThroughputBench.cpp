// Live throughput of the vornmpeg2 element: the emulated module delivers as fast as it is read
// (unpaced), the element pushes its 188000-byte samples into tsdemux, whose outputs go to
// fakesinks. The same bytes from a file through GStreamer's filesrc into the same tsdemux set the
// reference. Also counted: how many times each byte is copied between the driver's ReadStream
// and the demultiplexer (0 when the buffer the driver wrote into is the one tsdemux reads).
// The driver interface pauses 1 ms per read by design, so the live figure that matters is its
// throughput as a multiple of the richest DVB-T multiplex, and its CPU per byte against filesrc;
// both ratios are printed last.
//
// Usage: bench_filter_live [stream.ts] [repeat]
//   Without a stream, one is made with ffmpeg (MPEG-2 video 4 Mbit/s + MPEG audio, 20 s).
//   The stream is repeated `repeat` times (default 20) into the file both sides read.
#include <gst/gst.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "device/DeviceIo.h"
#include "emu/EmulatedModule.h"
#include "filter/TsSourceControl.h"
#include "base/TsPacket.h"

namespace {

// The highest net bit rate of a DVB-T multiplex (8 MHz, 64-QAM, code rate 7/8, guard 1/32): the
// most a live source ever has to deliver.
constexpr double kRichestMultiplexMbit = 31.67;

// User plus system time of the whole process, streaming threads included, so only the difference
// of two readings means anything. 1 s and 250000 µs of user time with no system time gives 1.25.
// The live side's figure also holds the work of the emulated module, which runs in this same
// process.
double CpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_utime.tv_sec + usage.ru_stime.tv_sec +
           (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Forwards to the emulated module and remembers where each stream read wrote.
class CRecordingPort : public IDriverPort {
public:
    // Shares ownership of the module with the caller.
    explicit CRecordingPort(std::shared_ptr<CEmulatedModule> module)
        : m_module(std::move(module)) {}
    std::vector<std::string> EnumerateDevices() override { return m_module->EnumerateDevices(); }
    // The returned handle keeps a raw pointer to this port, so the port must outlive each handle
    // it gave out.
    std::unique_ptr<IDriverHandle> OpenDevice(const std::string& path) override {
        return std::make_unique<CHandle>(m_module->OpenDevice(path), this);
    }
    std::string DriverVersion() override { return m_module->DriverVersion(); }

    // Compares start addresses only: a pointer into the middle of a block that a read filled
    // answers false. Addresses are never taken out, so the answer covers all reads made through
    // this port, in earlier rounds too.
    bool WroteInto(const void* p) {
        std::lock_guard<std::mutex> lock(m_mutex);
        return m_targets.count(p) != 0;
    }

private:
    class CHandle : public IDriverHandle {
    public:
        CHandle(std::unique_ptr<IDriverHandle> inner, CRecordingPort* port)
            : m_inner(std::move(inner)), m_port(port) {}
        bool Transact(std::uint32_t code, const void* in, std::uint32_t inLen, void* out,
                      std::uint32_t outLen, std::uint32_t* returned) override {
            // The target is noted before the read is forwarded, so the address is already in the
            // set when the filled buffer reaches the probe. Requests other than stream reads pass
            // through unrecorded.
            if (code == vorn_ioctl::kReadStream && out != nullptr) {
                std::lock_guard<std::mutex> lock(m_port->m_mutex);
                m_port->m_targets.insert(out);
            }
            // Without an inner handle each request simply fails.
            return m_inner && m_inner->Transact(code, in, inLen, out, outLen, returned);
        }

    private:
        std::unique_ptr<IDriverHandle> m_inner;
        CRecordingPort* m_port;
    };

    std::shared_ptr<CEmulatedModule> m_module;
    // Guards m_targets, which the reads fill and the pad probe searches, possibly on different
    // threads.
    std::mutex m_mutex;
    std::set<const void*> m_targets;
};

// Shared by the pad probe, which runs on a streaming thread, and Run with its main loop. The
// atomics change while data flows; target, port and loop are set before the pipeline starts and
// then stay as they are.
struct Counter {
    std::atomic<std::uint64_t> bytes{0};
    std::atomic<std::uint64_t> copiedBytes{0};
    std::atomic<std::uint64_t> buffers{0};
    std::uint64_t target = 0;
    CRecordingPort* port = nullptr;  // null: no copy accounting
    GMainLoop* loop = nullptr;
    // Set by the buffer that reaches the target, so that the loop is asked to quit for it just
    // once.
    std::atomic<bool> done{false};
    std::chrono::steady_clock::time_point first{};
};

// Sees each buffer entering tsdemux, whether it was pushed or pulled, since the probe names no
// scheduling mode. It adds up the size, checks where the bytes lie if a port was given, and ends
// the run at the target.
GstPadProbeReturn CountAtDemux(GstPad*, GstPadProbeInfo* info, gpointer data) {
    auto* counter = static_cast<Counter*>(data);
    GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info);
    const gsize size = gst_buffer_get_size(buffer);
    // The reference runs pass no port and so skip the mapping and the lookup.
    if (counter->port != nullptr && size > 0) {
        GstMapInfo map;
        if (gst_buffer_map(buffer, &map, GST_MAP_READ)) {
            // The buffer counts as a whole: if its mapped data starts where a read wrote, nothing
            // is added, otherwise its full size is. A buffer of several memory blocks is merged by
            // the mapping into new memory and so counts as copied.
            if (!counter->port->WroteInto(map.data)) counter->copiedBytes += size;
            gst_buffer_unmap(buffer, &map);
        }
    }
    // The post-increment yields the old count, so only the first buffer sets the time.
    if (counter->buffers++ == 0) counter->first = std::chrono::steady_clock::now();
    // The sum yields the new total: with a target of 1000000 and 188000-byte buffers, the sixth
    // (1128000) ends the run. Buffers arriving before the pipeline stops are still counted, so the
    // final total can exceed the target.
    if ((counter->bytes += size) >= counter->target && !counter->done.exchange(true))
        g_main_loop_quit(counter->loop);
    return GST_PAD_PROBE_OK;
}

// tsdemux adds its output pads only once it has read the stream's tables, so each gets its sink
// while the pipeline is already running.
void LinkToFakesink(GstElement* demux, GstPad* pad, gpointer data) {
    GstElement* pipeline = static_cast<GstElement*>(data);
    GstElement* sink = gst_element_factory_make("fakesink", nullptr);
    // With sync off the sink does not wait for timestamps, so the elements set the pace; with
    // async off a sink added late does not hold up the state change by waiting for its first
    // buffer.
    g_object_set(sink, "sync", FALSE, "async", FALSE, nullptr);
    gst_bin_add(GST_BIN(pipeline), sink);
    // A sink added to a running pipeline does not follow its state by itself; it has to be raised
    // before data arrives over the link.
    gst_element_sync_state_with_parent(sink);
    GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
    gst_pad_link(pad, sinkPad);
    gst_object_unref(sinkPad);
}

// Called from the main loop. An error or the end of the stream finishes the run even when the
// target was not reached, and the result then holds what was counted so far.
gboolean OnBus(GstBus*, GstMessage* message, gpointer data) {
    auto* counter = static_cast<Counter*>(data);
    if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_ERROR) {
        GError* error = nullptr;
        gst_message_parse_error(message, &error, nullptr);
        std::fprintf(stderr, "error: %s\n", error ? error->message : "?");
        g_clear_error(&error);
        g_main_loop_quit(counter->loop);
    } else if (GST_MESSAGE_TYPE(message) == GST_MESSAGE_EOS) {
        g_main_loop_quit(counter->loop);
    }
    // TRUE keeps the watch installed for later messages.
    return TRUE;
}

struct Result {
    double seconds = 0;
    double cpu = 0;
    double startup = 0;  // until the first buffer reached tsdemux
    std::uint64_t bytes = 0;
    std::uint64_t copied = 0;
    std::uint64_t buffers = 0;
};

// source -> tsdemux -> fakesinks, until `target` bytes entered tsdemux.
Result Run(GstElement* source, std::uint64_t target, CRecordingPort* port) {
    GstElement* pipeline = gst_pipeline_new(nullptr);
    GstElement* demux = gst_element_factory_make("tsdemux", nullptr);
    // The bin takes over the floating reference of the source, which goes away with the pipeline;
    // each run therefore needs a newly made source.
    gst_bin_add_many(GST_BIN(pipeline), source, demux, nullptr);
    gst_element_link(source, demux);
    g_signal_connect(demux, "pad-added", G_CALLBACK(LinkToFakesink), pipeline);

    Counter counter;
    counter.target = target;
    counter.port = port;
    counter.loop = g_main_loop_new(nullptr, FALSE);
    GstPad* demuxSink = gst_element_get_static_pad(demux, "sink");
    // Added before the pipeline starts, so that the first buffer is counted too.
    gst_pad_add_probe(demuxSink, GST_PAD_PROBE_TYPE_BUFFER, CountAtDemux, &counter, nullptr);
    gst_object_unref(demuxSink);
    GstBus* bus = gst_element_get_bus(pipeline);
    gst_bus_add_watch(bus, OnBus, &counter);

    // Read before the state change, so the time includes starting the elements.
    const auto start = std::chrono::steady_clock::now();
    const double cpuStart = CpuSeconds();
    gst_element_set_state(pipeline, GST_STATE_PLAYING);
    g_main_loop_run(counter.loop);
    Result result;
    // Time and CPU are read before the pipeline is shut down, which keeps the teardown out of
    // both.
    result.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    result.cpu = CpuSeconds() - cpuStart;
    // Stops the streaming threads, so the probe no longer touches the counter while it is read
    // below and when it goes out of scope.
    gst_element_set_state(pipeline, GST_STATE_NULL);
    result.startup = std::chrono::duration<double>(counter.first - start).count();
    result.bytes = counter.bytes;
    result.copied = counter.copiedBytes;
    result.buffers = counter.buffers;
    gst_bus_remove_watch(bus);
    gst_object_unref(bus);
    gst_object_unref(pipeline);
    g_main_loop_unref(counter.loop);
    return result;
}

// Collects the distinct PIDs in ascending order, without the null packets' 0x1FFF, and stops
// scanning at 16. Packets with PIDs 0x100, 0x1FFF, 0x100, 0 give {0, 0x100}. The data must start
// on a packet boundary.
std::vector<std::uint16_t> StreamPids(const std::vector<char>& bytes) {
    std::set<std::uint16_t> pids;
    for (std::size_t at = 0; at + 188 <= bytes.size() && pids.size() < 16; at += 188) {
        const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data() + at);
        const std::uint16_t pid = ts::PacketPid(p);
        if (pid != 0x1FFF) pids.insert(pid);
    }
    return {pids.begin(), pids.end()};
}

// Odd, so that the median is a run that took place.
constexpr int kRounds = 5;

// Returns one whole run, so its time, CPU and byte counts belong together. Of five runs it is
// index 2 after sorting; the list must not be empty.
Result MedianRun(std::vector<Result> runs) {
    std::sort(runs.begin(), runs.end(),
              [](const Result& a, const Result& b) { return a.seconds < b.seconds; });
    return runs[runs.size() / 2];
}

void Print(const char* name, const Result& r) {
    // Decimal megabytes: 0.5 s of CPU over 250 MB prints as 2.00 ms/MB.
    const double mb = r.bytes / 1e6;
    std::printf(
        "%-44s %8.1f MB  %7.3f s  %8.1f MB/s  cpu %6.3f s (%5.2f ms/MB)  %llu buffers"
        "  first after %.3f s\n",
        name, mb, r.seconds, mb / r.seconds, r.cpu, 1000.0 * r.cpu / mb,
        static_cast<unsigned long long>(r.buffers), r.startup);
}

}  // namespace

int main(int argc, char** argv) {
    const char* base = std::getenv("TMPDIR");
    // mkdtemp replaces the X's in place and returns a pointer into this string.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/vorn-bench-filter-XXXXXX";
    const char* tmp = mkdtemp(pattern.data());
    if (tmp == nullptr) {
        std::perror(("cannot make " + pattern).c_str());
        return 1;
    }
    const std::filesystem::path dir = tmp;
    // Must be set before gst_init, which reads the registry; the run then leaves the user's own
    // registry alone.
    setenv("GST_REGISTRY", (dir / "registry.bin").c_str(), 1);
    gst_init(&argc, &argv);
    GError* error = nullptr;
    GstPlugin* plugin = gst_plugin_load_file(VORNTS_PLUGIN_PATH, &error);
    if (plugin == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", VORNTS_PLUGIN_PATH,
                     error ? error->message : "?");
        return 1;
    }
    gst_object_unref(plugin);

    std::string stream = argc > 1 ? argv[1] : "";
    // Text that is not a number gives 0 and is raised to 1.
    const int repeat = argc > 2 ? std::max(1, std::atoi(argv[2])) : 20;
    if (stream.empty()) {
        stream = (dir / "clip.ts").string();
        const std::string command =
            "ffmpeg -hide_banner -loglevel error -y -f lavfi -i testsrc=size=720x576:rate=25 "
            "-f lavfi -i sine=frequency=1000:sample_rate=48000 -t 20 -c:v mpeg2video -b:v 4M "
            "-c:a mp2 -b:a 192k -f mpegts '" +
            stream + "'";
        if (std::system(command.c_str()) != 0) {
            std::fprintf(stderr, "ffmpeg could not make the test stream\n");
            return 1;
        }
    }
    std::ifstream in(stream, std::ios::binary);
    std::vector<char> clip((std::istreambuf_iterator<char>(in)), {});
    // Cuts a partial packet off the end, so that the repeated copies join on packet boundaries:
    // 1000 bytes become 940, five packets.
    clip.resize(clip.size() - clip.size() % 188);
    if (clip.empty()) {
        std::fprintf(stderr, "%s holds no packets\n", stream.c_str());
        return 1;
    }
    const std::string file = (dir / "stream.ts").string();
    {
        // The enclosing block closes the file, and so flushes it, before either side reads it.
        std::ofstream out(file, std::ios::binary | std::ios::trunc);
        for (int i = 0; i < repeat; ++i)
            out.write(clip.data(), static_cast<std::streamsize>(clip.size()));
    }
    const std::uint64_t total = static_cast<std::uint64_t>(clip.size()) * repeat;

    EmuConfig config;
    EmuMux mux;
    mux.name = "bench";
    // The Tune below has to ask for this same frequency.
    mux.frequencyKHz = 474000;
    mux.bandwidthMHz = 8;
    mux.file = file;
    config.muxes.push_back(mux);
    std::shared_ptr<CEmulatedModule> module = MakeEmulatedModule(config);
    module->SetUnpaced(true);
    module->SetRequestLogging(false);
    // Stands between the device and the module to note the read targets. Declared before the
    // device, it is destroyed after it.
    auto port = std::make_shared<CRecordingPort>(module);
    CDeviceIo device(port);
    if (!device.Open() || !device.Tune(474000, 21, 8)) {
        std::fprintf(stderr, "the emulated module does not lock\n");
        return 1;
    }
    std::uint16_t pids[8] = {};
    const std::vector<std::uint16_t> streamPids = StreamPids(clip);
    // The filter has eight entries: the lowest eight PIDs go in, and unused entries stay 0.
    for (std::size_t i = 0; i < streamPids.size() && i < 8; ++i) pids[i] = streamPids[i];
    device.SetPidFilter(pids);

    std::printf("stream: %s x %d = %.1f MB, PIDs in the filter:", stream.c_str(), repeat,
                total / 1e6);
    for (std::uint16_t pid : streamPids) std::printf(" 0x%x", pid);
    std::printf("\n");

    auto liveSource = [&device]() {
        GstElement* source = gst_element_factory_make(kTsSourceFactoryName, nullptr);
        // The device is handed over before the element starts, and stays the same, opened and
        // tuned once, for all live runs.
        TsSourceControlOf(source)->SetDevice(&device);
        return source;
    };
    auto fileSource = [&file]() {
        GstElement* source = gst_element_factory_make("filesrc", nullptr);
        g_object_set(source, "location", file.c_str(), nullptr);
        return source;
    };

    // Warm the page cache and the demux code once.
    Run(fileSource(), total / 4, nullptr);

    // Rounds alternate; each side's figures are those of its median run (by time).
    std::vector<Result> files, lives;
    for (int k = 0; k < kRounds; ++k) {
        files.push_back(Run(fileSource(), total, nullptr));
        // Only the live side passes the port, as only its bytes come from ReadStream.
        lives.push_back(Run(liveSource(), total, port.get()));
    }
    const Result fileRef = MedianRun(files);
    const Result live = MedianRun(lives);

    std::printf("\n");
    std::printf("median of %d runs each:\n", kRounds);
    Print("filesrc -> tsdemux (tsdemux pulls)", fileRef);
    Print("vornmpeg2 live, emulated unpaced -> tsdemux", live);
    // Bytes to megabits: 188000 bytes per millisecond make 1504 Mbit/s.
    const double liveMbit = 8.0 * live.bytes / live.seconds / 1e6;
    // Takes each buffer as one read: 1000 buffers account for 1 s of pauses.
    std::printf(
        "ReadStream's fixed 1 ms pause per read: %llu reads = %.3f s of the %.3f s (a "
        "188000-byte read every ~1 ms bounds the live path near 1500 Mbit/s by design)\n",
        static_cast<unsigned long long>(live.buffers), live.buffers * 0.001, live.seconds);
    std::printf(
        "copies per byte between ReadStream and tsdemux: %.3f (%llu of %llu bytes reached "
        "tsdemux in memory other than what ReadStream wrote into)\n",
        static_cast<double>(live.copied) / static_cast<double>(live.bytes),
        static_cast<unsigned long long>(live.copied), static_cast<unsigned long long>(live.bytes));
    std::printf(
        "(filesrc: tsdemux pulls from it in %.0f-byte reads; read() copies each byte once "
        "from the page cache)\n",
        static_cast<double>(fileRef.bytes) / static_cast<double>(fileRef.buffers));
    std::printf(
        "live throughput %.1f Mbit/s against the richest DVB-T multiplex (%.2f Mbit/s); "
        "filesrc %.1f Mbit/s\n",
        liveMbit, kRichestMultiplexMbit, 8.0 * fileRef.bytes / fileRef.seconds / 1e6);
    // CPU is divided by each side's own byte count, because a run can end somewhat past its
    // target.
    std::printf(
        "ratios: live throughput / richest multiplex %.1f; CPU per byte vornmpeg2 / "
        "filesrc %.2f\n",
        liveMbit / kRichestMultiplexMbit, (live.cpu / live.bytes) / (fileRef.cpu / fileRef.bytes));

    std::error_code ec;
    // The error code overload keeps a failed clean-up from throwing after the results are printed.
    std::filesystem::remove_all(dir, ec);
    return 0;
}
