#pragma once
// CVideoRenderer: the video renderer of the rendering graphs - the element "VideoRender", a bin
// that converts (and, where that is cheaper, scales) each raw picture to 32-bit BGRx and hands
// it to the bound IVideoWindow as a VideoFrame that keeps its GStreamer buffer alive.
//
// Size: the window's client area comes with SetTargetSize (CGraphManager::ResizeVideo). A
// picture larger than the area it is shown in is scaled down in the bin to exactly that size,
// with square pixels, so the window's paint is a plain copy; a picture the window shows larger
// stays at its own size and pixel aspect ratio, and the window scales it up while painting
// (QPainter's smooth scaling costs far less per picture than GStreamer's scaler at those sizes).
//
// Timing: the sink synchronises to the pipeline clock (the audio renderer's) and drops pictures
// that come more than 40 ms late, so a slow machine falls behind by no more. The first picture
// after Attach is shown as soon as it reaches the sink, before its presentation time (a live
// graph holds pictures back by its latency); the following ones are shown in sync.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>

typedef struct _GstElement GstElement;
typedef struct _GstBuffer GstBuffer;
typedef struct _GstCaps GstCaps;
class IVideoWindow;

class CVideoRenderer {
public:
    // Caps of the pictures the window gets.
    static constexpr const char* kCaps = "video/x-raw,format=BGRx";

    CVideoRenderer() = default;
    ~CVideoRenderer();
    CVideoRenderer(const CVideoRenderer&) = delete;
    CVideoRenderer& operator=(const CVideoRenderer&) = delete;

    // Description of the "VideoRender" bin: scaler, size filter, appsink (any raw picture in).
    static std::string ElementDescription();

    // The largest picture of `displayWidth` x `height` (square pixels) that fits a client area
    // of `clientWidth` x `clientHeight`, centred as the window shows it: at least 1 x 1; 0 x 0
    // when either size is not positive.
    static void FitPicture(int clientWidth, int clientHeight, int displayWidth, int height,
                           int* fittedWidth, int* fittedHeight);

    // Configures the bin made from ElementDescription (or a bare appsink, which then gets the
    // pictures at their own size) and counts its pictures from zero.
    void Attach(GstElement* element);
    // Lets go of the element of the last Attach (its graph stopped or went).
    void Detach();
    // The window frames go to (null: frames are dropped). Any thread.
    void SetWindow(IVideoWindow* window);
    // The client area pictures are fitted into; not positive: none known. Any thread.
    void SetTargetSize(int width, int height);

    std::uint64_t FramesPresented() const { return m_frames.load(); }
    void ResetCount() { m_frames = 0; }
    // Pictures the sink of the last Attach dropped for coming too late (0 without one).
    std::uint64_t FramesDropped() const;

private:
    static int OnNewSample(GstElement* sink, void* self);
    // The bin's input caps (streaming thread): the picture size to fit.
    void OnInputCaps(GstCaps* caps);
    // Hands one picture to the window; false when it is not the picture its caps describe.
    bool Deliver(GstBuffer* buffer, GstCaps* caps);
    // Sets the size filter for the current input and target (with m_sizeLock held).
    void ApplySizeLocked();

    GstElement* m_sink = nullptr;        // one reference of our own, or null
    GstElement* m_sizeFilter = nullptr;  // one reference of our own, or null (bare appsink)

    std::mutex m_sizeLock;  // guards the sizes below
    int m_targetWidth = 0, m_targetHeight = 0;
    int m_inWidth = 0, m_inHeight = 0, m_inParN = 1, m_inParD = 1;
    int m_outWidth = -1, m_outHeight = -1;  // what the size filter asks for now (0: own size)

    std::atomic<bool> m_firstPending{false};
    std::atomic<const GstBuffer*> m_early{nullptr};  // shown ahead of its time: not again
    std::atomic<std::uint64_t> m_earlyPts{0};

    std::mutex m_lock;  // guards m_window against a frame in delivery
    IVideoWindow* m_window = nullptr;
    std::atomic<std::uint64_t> m_frames{0};
};
