/*
 * Runs the graph test binary and supplies what its tests observe. main gives the process a folder
 * of its own, points GStreamer's registry and the configuration paths into it, loads two plugins
 * and only then starts the tests. While a graph plays, its threads push frames into TestWindow and
 * audio buffers into AudioTap, both storing under a lock, and the test thread polls them through
 * WaitFor. MessageRecorder catches user messages in the same way, so tests can compare their
 * texts.
 */
#include "tests/graph/GraphTestSupport.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "base/LogFile.h"
#include "tests/common/FreshLogPerTest.h"
#include "tests/common/TempFolder.h"

namespace graphtest {
namespace {
// Both paths are assigned by main before RUN_ALL_TESTS, so the helpers read them without a lock.
std::string g_logPath;
std::string g_processDir;
}  // namespace

std::string FixtureDir() {
    return VORN_GRAPH_FIXTURES;
}
std::string Fixture(const std::string& name) {
    return FixtureDir() + "/" + name;
}

// Falls back to the common temp root while main has not yet set the process folder.
TempDir::TempDir()
    : m_folder(g_processDir.empty() ? vorn_test::TestTempRoot() : g_processDir, "t") {}

std::string LogPath() {
    return g_logPath;
}
// Reopens the file on each call, so the text is whatever has been written by then; a log that
// cannot be opened gives an empty string.
std::string LogText() {
    std::ifstream in(g_logPath, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

MessageRecorder::MessageRecorder() {
    // The presenter captures this, so the destructor must uninstall it before m_texts goes away.
    // There is one presenter slot: keep one recorder alive at a time.
    SetMessagePresenter([this](const std::string& text) {
        std::lock_guard<std::mutex> guard(m_lock);
        m_texts.push_back(text);
        return 1;
    });
}
MessageRecorder::~MessageRecorder() {
    SetMessagePresenter(nullptr);
}
std::vector<std::string> MessageRecorder::Texts() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_texts;
}

void TestWindow::PresentFrame(const VideoFrame& frame) {
    std::lock_guard<std::mutex> guard(m_lock);
    m_last = frame;
    // Counted after the frame is stored, so a test that has seen Frames() reach 1 finds a picture
    // in Last().
    frames.fetch_add(1);
}

VideoFrame TestWindow::Last() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_last;
}

// Samples every fourth pixel of every fourth row, so 640x360 reads 160 x 90 = 14400 pixels. The
// fourth byte of each pixel is left out, and -1 means there was no valid frame.
double TestWindow::LastMeanLuma() const {
    VideoFrame f = Last();
    if (!f.IsValid()) return -1;
    double sum = 0;
    std::uint64_t n = 0;
    for (int y = 0; y < f.height; y += 4)
        for (int x = 0; x < f.width; x += 4) {
            const std::uint8_t* p = f.data + y * f.stride + x * 4;
            sum += p[0] + p[1] + p[2];
            n += 3;
        }
    return n ? sum / n : -1;
}

// The caps must match the readers: OnHandoff takes the bytes as 16-bit samples and Power assumes
// 48000 a second. Without signal-handoffs fakesink emits no "handoff"; sync=true paces the buffers
// by the clock.
std::string AudioTapDescription(bool sync) {
    return std::string(
               "audioconvert ! audioresample ! audio/x-raw,format=S16LE,rate=48000,channels=1 ! "
               "fakesink name=audiotap signal-handoffs=true sync=") +
           (sync ? "true" : "false");
}

bool AudioTap::Attach(GstElement* pipeline) {
    if (!pipeline) return false;
    // The lookup returns a reference of our own, which keeps the sink valid for the destructor
    // even after the pipeline is gone.
    m_sink = gst_bin_get_by_name(GST_BIN(pipeline), "audiotap");
    if (!m_sink) return false;
    m_handler = g_signal_connect(m_sink, "handoff", G_CALLBACK(OnHandoff), this);
    return true;
}

AudioTap::~AudioTap() {
    if (m_sink) {
        g_signal_handler_disconnect(m_sink, m_handler);
        gst_object_unref(m_sink);
    }
}

void AudioTap::OnHandoff(GstElement*, GstBuffer* buffer, GstPad*, gpointer selfPtr) {
    auto* self = static_cast<AudioTap*>(selfPtr);
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return;
    std::lock_guard<std::mutex> guard(self->m_lock);
    const auto* s = reinterpret_cast<const std::int16_t*>(map.data);
    // Size is in bytes, so 960 bytes add 480 samples. They are copied because the mapping ends at
    // the unmap.
    self->m_samples.insert(self->m_samples.end(), s, s + map.size / 2);
    gst_buffer_unmap(buffer, &map);
}

std::size_t AudioTap::Samples() const {
    std::lock_guard<std::mutex> guard(m_lock);
    return m_samples.size();
}

double AudioTap::Power(double hz) const {
    std::lock_guard<std::mutex> guard(m_lock);
    // Goertzel over the samples after the first 0.2 s (decoder start-up).
    const double rate = 48000;
    const double w = 2 * M_PI * hz / rate;
    const double coeff = 2 * std::cos(w);
    double s1 = 0, s2 = 0, energy = 0;
    // With 9600 samples or fewer nothing is skipped, so a short capture still gives a value.
    std::size_t start = m_samples.size() > 9600 ? 9600 : 0;
    for (std::size_t i = start; i < m_samples.size(); ++i) {
        double x = m_samples[i] / 32768.0;
        double s0 = x + coeff * s1 - s2;
        s2 = s1;
        s1 = s0;
        energy += x * x;
    }
    double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
    // Dividing by energy and sample count removes loudness and length: a pure tone at hz gives
    // about 0.5, other frequencies near 0. Silence or no samples gives 0 instead of a division by
    // zero.
    return energy > 0 ? power / (energy * (m_samples.size() - start)) : 0;
}

double AudioTap::Dominant(const std::vector<double>& candidates) const {
    // Starting at -1 lets the first candidate win even at power 0, so silence returns that
    // candidate; ties keep the earlier one and an empty list gives 0.
    double best = 0, bestPower = -1;
    for (double f : candidates) {
        double p = Power(f);
        if (p > bestPower) {
            bestPower = p;
            best = f;
        }
    }
    return best;
}

bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    auto end = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < end) {
        if (done()) return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    // One last check catches a condition met during the final sleep, and evaluates it once even
    // for a zero timeout.
    return done();
}

std::vector<std::string> ElementNames(GstElement* pipeline) {
    std::vector<std::string> names;
    if (!pipeline) return names;
    GstIterator* it = gst_bin_iterate_elements(GST_BIN(pipeline));
    GValue item = G_VALUE_INIT;
    while (gst_iterator_next(it, &item) == GST_ITERATOR_OK) {
        GstElement* e = GST_ELEMENT(g_value_get_object(&item));
        gchar* name = gst_element_get_name(e);
        names.push_back(name);
        g_free(name);
        // Drops the iterator's reference to this element and readies the value for the next one.
        g_value_reset(&item);
    }
    g_value_unset(&item);
    gst_iterator_free(it);
    return names;
}

}  // namespace graphtest

// One process per test (gtest_discover_tests): a private registry, the plugin from the build
// tree and a log file of this process.
int main(int argc, char** argv) {
    std::string why;
    graphtest::g_processDir = vorn_test::MakeTempFolder(vorn_test::TestTempRoot(), "graph", &why);
    if (graphtest::g_processDir.empty()) {
        std::fprintf(stderr, "graph tests: %s\n", why.c_str());
        return 1;
    }
    // The environment must be complete before gst_init, which reads the registry path.
    setenv("GST_REGISTRY", (graphtest::g_processDir + "/registry.bin").c_str(), 1);
    setenv("XDG_CONFIG_HOME", graphtest::g_processDir.c_str(), 1);
    // The stream buffer's machine-wide key goes into this process's folder too.
    setenv("XDG_CONFIG_DIRS", (graphtest::g_processDir + "/sysconfig").c_str(), 1);
    setenv("HOME", graphtest::g_processDir.c_str(), 1);
    unsetenv("XDG_VIDEOS_DIR");
    unsetenv("VORN_AUDIO_SINK");
    gst_init(&argc, &argv);
    GError* error = nullptr;
    GstPlugin* plugin = gst_plugin_load_file(VORN_PLUGIN_FILE, &error);
    if (!plugin) {
        std::fprintf(stderr, "cannot load %s: %s\n", VORN_PLUGIN_FILE,
                     error ? error->message : "?");
        // Also resets error to null, as the second load requires. A failed load is printed and the
        // run goes on.
        g_clear_error(&error);
    } else {
        gst_object_unref(plugin);
    }
    plugin = gst_plugin_load_file(VORN_SBE_PLUGIN_FILE, &error);
    if (!plugin) {
        std::fprintf(stderr, "cannot load %s: %s\n", VORN_SBE_PLUGIN_FILE,
                     error ? error->message : "?");
        g_clear_error(&error);
    } else {
        gst_object_unref(plugin);
    }
    graphtest::g_logPath = graphtest::g_processDir + "/logfile.txt";
    ::testing::InitGoogleTest(&argc, argv);
    vorn_test::FreshLogPerTest(graphtest::g_logPath);
    int rc = RUN_ALL_TESTS();
    vorn_test::RemoveTempFolder(graphtest::g_processDir);
    return rc;
}
