#pragma once
// ITsSourceControl: how the viewer drives the transport-stream source element (`vornmpeg2`,
// in the plugin file vornts.so).
//
// Reaching it: the element lives in a module loaded at run time, so the interface is handed
// over without link-time symbols. Every `vornmpeg2` element has the read-only property
// "control" (G_TYPE_POINTER) holding its ITsSourceControl*; TsSourceControlOf() below reads it.
// The pointer belongs to the element and stays valid for the element's lifetime; never delete
// it. The calls may come from any thread (they take the element's stream lock).
//
// Other things the element offers the graph code:
//  - Seeking and positions in 188-byte packets: GST_FORMAT_DEFAULT on the element or its "TS"
//    pad (seek, position, duration, seeking and convert queries; packets <-> bytes). Seeks in
//    GST_FORMAT_BYTES work too (byte = packet x 188). Playback only; a live source is not
//    seekable.
//  - Read-only property "recording" (boolean): true while a recording file is being written.
//    A write error on the recording file ends the recording: the file is cut back to its last
//    whole packet and closed, and the element posts a GST_MESSAGE_WARNING
//    (GST_RESOURCE_ERROR_WRITE or GST_RESOURCE_ERROR_NO_SPACE_LEFT) whose text gives the
//    reason; the viewer logs it.
//  - Read-only property "property-pages" (GStrv): the page list, one type name
//    (kTsSourcePageTypeName), registered by the plugin.
//  - Live mode (a device set, no playback file) is a live source like a capture device; a
//    playback file is not live. The mode is taken when the element starts (READY -> PAUSED).
#include <gst/gst.h>

#include "base/HResult.h"

class IFrontEnd;

inline constexpr const char* kTsSourceFactoryName = "vornmpeg2";
inline constexpr const char* kTsSourcePluginFile = "vornts.so";
inline constexpr const char* kTsSourcePadName = "TS";
inline constexpr const char* kTsSourceControlProperty = "control";
inline constexpr const char* kTsSourcePageTypeName = "CTsSourcePage";
// The packet format of positions, durations and seeks.
inline constexpr GstFormat kTsPacketFormat = GST_FORMAT_DEFAULT;
inline constexpr int kTsPacketSize = 188;

class ITsSourceControl {
public:
    // Leaves playback mode and closes the current file. With a path: creates (truncates) the
    // file; while live, every byte delivered downstream is also written to it.
    // S_OK when the file was opened; E_FAIL for a null path (this is how a recording is ended:
    // the answer is E_FAIL then) or a file that cannot be created.
    virtual HRESULT SetRecordFile(const char* path) = 0;
    // Holds (true) or releases (false) the recording: while held, the recording file stays
    // open and nothing is written to it. A hold released within a second (the pause around a
    // seek) writes what was delivered meanwhile after all; a longer one drops all of it, so
    // the recording takes in nothing of a pause. A new recording file is held too while the
    // hold lasts. S_OK.
    virtual HRESULT SetRecordingHeld(bool held) = 0;
    // Leaves playback mode and closes the current file. With a path: duration and stop position
    // become size / 188 packets, the file is opened for reading and playback mode is entered.
    // S_OK when opened; E_FAIL for a null path or a file that cannot be opened (the element then
    // stays in live mode with no file).
    virtual HRESULT SetPlaybackFile(const char* path) = 0;
    // Borrows the viewer's device object (may be null); the element never frees it. S_OK.
    virtual HRESULT SetDevice(IFrontEnd* device) = 0;

protected:
    ~ITsSourceControl() = default;
};

// The control interface of a `vornmpeg2` element; null for any other element.
inline ITsSourceControl* TsSourceControlOf(GstElement* element) {
    if (element == nullptr || g_object_class_find_property(G_OBJECT_GET_CLASS(element),
                                                           kTsSourceControlProperty) == nullptr) {
        return nullptr;
    }
    gpointer control = nullptr;
    g_object_get(element, kTsSourceControlProperty, &control, nullptr);
    return static_cast<ITsSourceControl*>(control);
}
