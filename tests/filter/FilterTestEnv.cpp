/*
 * Gives the filter tests a private GStreamer setup, numbered transport packets, a
 * source-to-appsink pipeline and a simulated driver. InitGstreamer has to run before a Pipeline is
 * built, because the source element is made by factory name. Files from MakeStream and reads from
 * the simulated driver both go through MakePacket, so PacketIndex can tell from any whole packet
 * where it belongs in the sequence. Buffers pass from the streaming thread to the test through a
 * counter that a pad probe releases and each pull acquires.
 */
#include "tests/filter/FilterTestEnv.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "device/DeviceIo.h"

namespace filtertest {

namespace {
// Kept at namespace scope because the exit handler captures nothing and still needs the path.
std::string g_registryDir;
}

bool InitGstreamer(int* argc, char*** argv, bool loadPlugin) {
    std::string why;
    g_registryDir =
        vorn_test::MakeTempFolder(vorn_test::TestTempRoot(), "vorn-filter-registry", &why);
    if (g_registryDir.empty()) {
        std::fprintf(stderr, "filter tests: %s\n", why.c_str());
        return false;
    }
    // Both variables must be set before gst_init, which reads them when it opens the registry.
    // This one replaces an inherited value, while the fork setting keeps one the caller already
    // has.
    setenv("GST_REGISTRY", (g_registryDir + "/registry.bin").c_str(), 1);
    setenv("GST_REGISTRY_FORK", "no", 0);
    gst_init(argc, argv);
    // Registered before the plugin is loaded, so the folder is also removed at exit when loading
    // fails.
    std::atexit([] { vorn_test::RemoveTempFolder(g_registryDir); });
    if (!loadPlugin) return true;
    GError* error = nullptr;
    GstPlugin* plugin = gst_plugin_load_file(VORNTS_PLUGIN_PATH, &error);
    if (plugin == nullptr) {
        std::fprintf(stderr, "cannot load %s: %s\n", VORNTS_PLUGIN_PATH,
                     error ? error->message : "?");
        g_clear_error(&error);
        return false;
    }
    // The load returned a reference of our own; the registry holds another, so the plugin stays
    // available.
    gst_object_unref(plugin);
    return true;
}

void MakePacket(std::uint8_t* out, std::uint16_t pid, std::uint32_t index) {
    out[0] = 0x47;
    out[1] = static_cast<std::uint8_t>((pid >> 8) & 0x1F);
    out[2] = static_cast<std::uint8_t>(pid & 0xFF);
    // 0x10 marks a packet with payload and no adaptation field; the low four bits are the
    // continuity counter. Index 17 gives 0x11.
    out[3] = static_cast<std::uint8_t>(0x10 | (index & 0x0F));
    // The 184 payload bytes hold exactly 46 copies of the index, so the loop leaves no byte unset.
    for (int i = 4; i + 4 <= 188; i += 4) {
        out[i] = static_cast<std::uint8_t>(index >> 24);
        out[i + 1] = static_cast<std::uint8_t>(index >> 16);
        out[i + 2] = static_cast<std::uint8_t>(index >> 8);
        out[i + 3] = static_cast<std::uint8_t>(index);
    }
}

std::vector<std::uint8_t> MakeStream(std::uint32_t packets, std::uint16_t pid,
                                     std::uint32_t extra) {
    // One packet more than asked is built, then cut to `extra` bytes. With 2 packets and 50 extra,
    // 564 bytes are filled and 426 kept, ending in a torn packet number 2.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(packets) * 188 + 188);
    for (std::uint32_t i = 0; i <= packets; ++i)
        MakePacket(bytes.data() + static_cast<std::size_t>(i) * 188, pid, i);
    bytes.resize(static_cast<std::size_t>(packets) * 188 + extra);
    return bytes;
}

void WriteFile(const std::string& path, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()),
              static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

std::uint32_t PacketIndex(const std::uint8_t* packet) {
    return (std::uint32_t{packet[4]} << 24) | (std::uint32_t{packet[5]} << 16) |
           (std::uint32_t{packet[6]} << 8) | packet[7];
}

namespace {
// The appsink hands each buffer from the streaming thread to the test's thread, and the test's
// unref hands it back to the element's pool, through GLib's locks, which ThreadSanitizer cannot
// see; the element writes a pooled buffer's times and offsets on the streaming thread. A probe
// on the sink's pad releases this counter after each buffer and every pull acquires it; the
// test reads a copy of the buffer, which never goes back to the pool.
std::atomic<unsigned> g_sinkHandOff{0};

GstPadProbeReturn ReleaseHandOff(GstPad*, GstPadProbeInfo*, gpointer) {
    g_sinkHandOff.fetch_add(1, std::memory_order_release);
    return GST_PAD_PROBE_OK;
}

// Takes over the sample's reference and returns a buffer the caller must unref. The copy is made
// before the sample is released, since the sample owns the original.
GstBuffer* CopyOfSampleBuffer(GstSample* sample) {
    if (sample == nullptr) return nullptr;
    (void)g_sinkHandOff.load(std::memory_order_acquire);
    GstBuffer* buffer = gst_buffer_copy(gst_sample_get_buffer(sample));
    gst_sample_unref(sample);
    return buffer;
}
}  // namespace

Pipeline::Pipeline() {
    pipeline = gst_pipeline_new("test");
    source = gst_element_factory_make(kTsSourceFactoryName, "Source");
    sink = gst_element_factory_make("appsink", "Sink");
    if (!pipeline || !source || !sink) return;
    // With at most four buffers queued, a test that stops pulling holds back the streaming thread
    // instead of letting the queue grow.
    g_object_set(sink, "sync", FALSE, "wait-on-eos", FALSE, "max-buffers", 4u, nullptr);
    // The bin takes ownership of both elements, so the destructor only has to unref the pipeline.
    gst_bin_add_many(GST_BIN(pipeline), source, sink, nullptr);
    gst_element_link(source, sink);
    GstPad* sinkPad = gst_element_get_static_pad(sink, "sink");
    // Installed before any state change, so the first buffer already passes the probe.
    gst_pad_add_probe(sinkPad, GST_PAD_PROBE_TYPE_BUFFER, ReleaseHandOff, nullptr, nullptr);
    gst_object_unref(sinkPad);
    control = TsSourceControlOf(source);
}

Pipeline::~Pipeline() {
    if (pipeline) {
        // GStreamer requires an element to be in the NULL state before its last reference goes;
        // this also stops the streaming thread.
        gst_element_set_state(pipeline, GST_STATE_NULL);
        gst_object_unref(pipeline);
    }
}

bool Pipeline::SetState(GstState state) {
    // An asynchronous change is no failure here; the call below then waits for it, for up to ten
    // seconds.
    if (gst_element_set_state(pipeline, state) == GST_STATE_CHANGE_FAILURE) return false;
    return gst_element_get_state(pipeline, nullptr, nullptr, 10 * GST_SECOND) !=
           GST_STATE_CHANGE_FAILURE;
}

GstBuffer* Pipeline::Pull(int timeoutMs) {
    return CopyOfSampleBuffer(gst_app_sink_try_pull_sample(
        GST_APP_SINK(sink), static_cast<GstClockTime>(timeoutMs) * GST_MSECOND));
}

GstBuffer* Pipeline::PullPreroll(int timeoutMs) {
    return CopyOfSampleBuffer(gst_app_sink_try_pull_preroll(
        GST_APP_SINK(sink), static_cast<GstClockTime>(timeoutMs) * GST_MSECOND));
}

GstMessage* Pipeline::WaitMessage(GstMessageType types, int timeoutMs) {
    GstBus* bus = gst_element_get_bus(pipeline);
    GstMessage* message =
        gst_bus_timed_pop_filtered(bus, static_cast<GstClockTime>(timeoutMs) * GST_MSECOND, types);
    gst_object_unref(bus);
    return message;
}

GstPad* Pipeline::Pad() const {
    GstPad* pad = gst_element_get_static_pad(source, kTsSourcePadName);
    if (pad) gst_object_unref(pad);  // the element keeps it
    return pad;
}

std::vector<std::uint8_t> BufferBytes(GstBuffer* buffer) {
    std::vector<std::uint8_t> bytes(gst_buffer_get_size(buffer));
    gst_buffer_extract(buffer, 0, bytes.data(), bytes.size());
    return bytes;
}

namespace {
// Shares its state with the port and any other handle from it, so the recorded data outlives a
// closed handle. The mutex is held for the whole request because the test may look while another
// thread reads.
class CFakeHandle : public IDriverHandle {
public:
    explicit CFakeHandle(std::shared_ptr<CFakeStreamPort::State> state)
        : m_state(std::move(state)) {}
    bool Transact(std::uint32_t code, const void*, std::uint32_t, void* out, std::uint32_t outLen,
                  std::uint32_t* returned) override {
        std::lock_guard<std::mutex> lock(m_state->mutex);
        m_state->codes.push_back(code);
        *returned = 0;
        if (code == vorn_ioctl::kStartStream) m_state->streaming = true;
        if (code == vorn_ioctl::kStopStream) m_state->streaming = false;
        if (code == vorn_ioctl::kReadStream) {
            // A read while stopped succeeds with zero bytes and records no target.
            if (!m_state->streaming || out == nullptr) return true;
            // Only whole packets are delivered: a 1000-byte buffer with the default limit gets 5
            // packets, 940 bytes. Numbering runs on across reads and restarts.
            const std::uint32_t count = std::min(outLen / 188, m_state->packetsPerRead);
            auto* bytes = static_cast<std::uint8_t*>(out);
            for (std::uint32_t i = 0; i < count; ++i)
                MakePacket(bytes + static_cast<std::size_t>(i) * 188, 0x100, m_state->nextPacket++);
            m_state->readTargets.push_back(out);
            *returned = count * 188;
            return true;
        }
        // Start and stop requests also end here: other codes get a zeroed output and its full
        // length reported.
        if (out != nullptr && outLen > 0) std::memset(out, 0, outLen);
        *returned = outLen;
        return true;
    }

private:
    std::shared_ptr<CFakeStreamPort::State> m_state;
};
}  // namespace

std::unique_ptr<IDriverHandle> CFakeStreamPort::OpenDevice(const std::string&) {
    return std::make_unique<CFakeHandle>(state);
}

// Returns a copy taken under the lock, so the test can inspect it while requests keep arriving.
std::vector<std::uint32_t> CFakeStreamPort::Codes() {
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->codes;
}

void CFakeStreamPort::ClearCodes() {
    std::lock_guard<std::mutex> lock(state->mutex);
    state->codes.clear();
}

std::vector<const void*> CFakeStreamPort::ReadTargets() {
    std::lock_guard<std::mutex> lock(state->mutex);
    return state->readTargets;
}

}  // namespace filtertest
