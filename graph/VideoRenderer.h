#pragma once
// CVideoRenderer: the video renderer of the rendering graphs - an appsink taking 32-bit BGRx
// pictures, each handed to the bound IVideoWindow as a VideoFrame that keeps its GStreamer
// buffer alive. The sink synchronises to the pipeline clock (the audio renderer's) and drops
// pictures that come more than 40 ms late, so a slow machine falls behind by no more.
#include <atomic>
#include <cstdint>
#include <mutex>

typedef struct _GstElement GstElement;
class IVideoWindow;

class CVideoRenderer {
public:
    // Caps of the pictures the window gets.
    static constexpr const char* kCaps = "video/x-raw,format=BGRx";

    CVideoRenderer() = default;
    CVideoRenderer(const CVideoRenderer&) = delete;
    CVideoRenderer& operator=(const CVideoRenderer&) = delete;

    // Configures `appsink` (caps, sync, callbacks into this object).
    void Attach(GstElement* appsink);
    // The window frames go to (null: frames are dropped). Any thread.
    void SetWindow(IVideoWindow* window);
    std::uint64_t FramesPresented() const { return m_frames.load(); }
    // Pictures the sink of the last Attach dropped for coming too late (0 without one).
    std::uint64_t FramesDropped() const;
    void ResetCount() { m_frames = 0; }

private:
    static int OnNewSample(GstElement* sink, void* self);

    GstElement* m_sink = nullptr;  // borrowed: lives as long as its graph
    std::mutex m_lock;             // guards m_window against a frame in delivery
    IVideoWindow* m_window = nullptr;
    std::atomic<std::uint64_t> m_frames{0};
};
