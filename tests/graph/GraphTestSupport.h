#pragma once
// Shared pieces of the graph tests: a private GStreamer registry with vornts.so loaded from the
// build tree, per-test temporary folders, a test video window, an audio tap that finds the tone
// being played (Goertzel), and a recorder of the messages the user would see.
#include <gst/gst.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "graph/IVideoWindow.h"
#include "tests/common/TempFolder.h"

namespace graphtest {

// Folder with the generated test streams (tv.ts, radio.ts, ...).
std::string FixtureDir();
std::string Fixture(const std::string& name);

// A fresh temporary folder inside the process's folder, removed with its content at the end of
// the test; the test fails when it cannot be made.
class TempDir {
public:
    TempDir();
    const std::string& Path() const { return m_folder.Path(); }
    std::string File(const std::string& name) const { return m_folder.File(name); }

private:
    vorn_test::CTempFolder m_folder;
};

// The process's log file (opened once by main) and its current content.
std::string LogPath();
std::string LogText();

// Collects the texts ReportError shows.
class MessageRecorder {
public:
    MessageRecorder();
    ~MessageRecorder();
    std::vector<std::string> Texts() const;

private:
    mutable std::mutex m_lock;
    std::vector<std::string> m_texts;
};

class TestWindow : public IVideoWindow {
public:
    void PresentFrame(const VideoFrame& frame) override;
    void Clear() override { ++clears; }
    void ClientSize(int* w, int* h) const override {
        *w = 640;
        *h = 360;
    }
    std::uint64_t Frames() const { return frames.load(); }
    VideoFrame Last() const;
    // Mean of the B, G and R bytes of the last frame's pixels (a distinct picture per stream).
    double LastMeanLuma() const;

    std::atomic<std::uint64_t> frames{0};
    std::atomic<int> clears{0};

private:
    mutable std::mutex m_lock;
    VideoFrame m_last;
};

// A fakesink description for the audio renderer that the tap can find, and the tap itself.
std::string AudioTapDescription(bool sync = true);
class AudioTap {
public:
    // Attaches to the element "audiotap" of `pipeline` (after the graph was built).
    bool Attach(GstElement* pipeline);
    ~AudioTap();
    std::size_t Samples() const;
    // Relative power at `hz` of the samples collected so far (48 kHz mono S16).
    double Power(double hz) const;
    // The candidate frequency with the most power.
    double Dominant(const std::vector<double>& candidates) const;

private:
    static void OnHandoff(GstElement*, GstBuffer* buffer, GstPad*, gpointer self);
    GstElement* m_sink = nullptr;
    gulong m_handler = 0;
    mutable std::mutex m_lock;
    std::vector<std::int16_t> m_samples;
};

// Counts GLib CRITICAL and WARNING lines (GStreamer's assertion failures) while alive.
class CriticalCounter {
public:
    CriticalCounter() { m_old = g_log_set_default_handler(&CriticalCounter::Handler, this); }
    ~CriticalCounter() { g_log_set_default_handler(m_old, nullptr); }
    int Count() const { return m_count.load(); }
    std::string First() const {
        std::lock_guard<std::mutex> guard(m_lock);
        return m_first;
    }

private:
    static void Handler(const gchar* domain, GLogLevelFlags level, const gchar* message,
                        gpointer self) {
        auto* me = static_cast<CriticalCounter*>(self);
        if (level & (G_LOG_LEVEL_CRITICAL | G_LOG_LEVEL_WARNING)) {
            std::lock_guard<std::mutex> guard(me->m_lock);
            if (me->m_count.fetch_add(1) == 0)
                me->m_first = std::string(domain ? domain : "") + ": " + message;
        }
        g_log_default_handler(domain, level, message, nullptr);
    }
    GLogFunc m_old = nullptr;
    std::atomic<int> m_count{0};
    mutable std::mutex m_lock;
    std::string m_first;
};

// Waits up to `timeout` for `done`, iterating nothing (graphs run on their own threads).
bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout);

// Element names of a pipeline (direct children).
std::vector<std::string> ElementNames(GstElement* pipeline);

}  // namespace graphtest
