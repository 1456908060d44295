#pragma once
// IVideoWindow: what the media graphs need of the window that shows the picture.
//
// The video renderer of every rendering graph delivers decoded, deinterlaced pictures as 32-bit
// BGRx frames (byte order B, G, R, x in memory: on a little-endian machine that is
// QImage::Format_RGB32). A picture shown smaller than it comes arrives already scaled to the
// size it takes in the client area (ResizeVideo tells the graph that area), with square pixels;
// others come at the stream's own size and pixel aspect ratio. The window fits what it gets to
// its client area keeping the display aspect ratio, which follows from the frame size and its
// pixel aspect ratio (for a fitted frame that is a plain copy), and paints the on-screen display
// over it.
//
// Threads: PresentFrame is called on a GStreamer streaming thread, never on the user-interface
// thread. It must not block for long and must not call back into CGraphManager. The window
// keeps the frame (copying the shared pointer is enough: the pixels stay valid while any copy
// of it lives) and repaints on its own thread. Clear and ClientSize are called on the
// user-interface thread, from inside CGraphManager's calls. A window given to a build must live
// until the graph is torn down (TearDown, or the graph manager's destruction).
#include <cstdint>
#include <memory>

struct VideoFrame {
    // Pixels: height rows of stride bytes each; row r starts at data + r * stride. Only the
    // first width * 4 bytes of a row carry picture.
    const std::uint8_t* data = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
    // Pixel aspect ratio (width of a pixel : its height); 1:1 for square pixels. A 720x576
    // picture of 4:3 comes as 16:15, of 16:9 as 64:45.
    int parNumerator = 1;
    int parDenominator = 1;
    // Presentation time of the picture in nanoseconds on the pipeline's running time, or -1.
    std::int64_t ptsNs = -1;
    // Owns the pixels (a reference on the GStreamer sample). Copy the frame to keep them.
    std::shared_ptr<const void> keepAlive;

    bool IsValid() const {
        return data != nullptr && width > 0 && height > 0 && stride >= width * 4;
    }
    // Width the picture should be shown at for its height, from the pixel aspect ratio.
    int DisplayWidth() const {
        if (parDenominator <= 0 || parNumerator <= 0) return width;
        return static_cast<int>(static_cast<std::int64_t>(width) * parNumerator / parDenominator);
    }
};

class IVideoWindow {
public:
    virtual ~IVideoWindow() = default;
    // A new picture to show (streaming thread). The window repaints on its own thread.
    virtual void PresentFrame(const VideoFrame& frame) = 0;
    // No picture any more (graph torn down or a new one built): drop the kept frame and show
    // black. User-interface thread.
    virtual void Clear() = 0;
    // The client area's size in pixels (user-interface thread); ResizeVideo fits the video to it.
    virtual void ClientSize(int* width, int* height) const = 0;
};
