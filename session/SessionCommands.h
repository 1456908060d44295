#pragma once
// ISessionCommands: the viewer session's commands and the state they depend on, the one
// surface the keys, the desktop's player control and the pages call (CViewerSession implements
// it). A page gets it instead of a relay through the main window, and its tests a scripted one.
//
// Threads: user-interface thread only.
#include <cstdint>
#include <optional>
#include <string>

#include "base/HResult.h"
#include "graph/PositionTimes.h"

class ISessionCommands {
public:
    virtual ~ISessionCommands() = default;

    // --- state of the graphs ---
    virtual bool IsGraphActive() const = 0;
    virtual bool IsPlayback() const = 0;
    virtual bool IsTimeShifting() const = 0;
    // The source is writing a recording.
    virtual bool IsRecording() const = 0;
    // The picture is held by the user's pause.
    virtual bool IsPausedByUser() const { return false; }

    // --- channel switch: 0 when a switch was made, -1 when not ---
    // Row `index` of the shown list, wrapped around at both ends.
    virtual int SwitchToRow(int index) = 0;
    virtual int Next() = 0;
    virtual int Previous() = 0;
    // Shows the TV list (1) or the radio list (2).
    virtual void ShowList(int mode) = 0;
    // Plays audio track `track` of the current channel.
    virtual int SelectAudioTrack(int track) = 0;
    // The channel that plays again (graphs rebuilt), in the list it belongs to.
    virtual int SwitchAgain() = 0;

    // --- transport and seek window ---
    // Clears a user pause and runs the graphs.
    virtual void RunGraphs() = 0;
    // Pauses the graphs as a user pause (a recording is held with the picture).
    virtual void PauseGraphs() = 0;
    // Stops the rendering graph (the picture stands).
    virtual void StopGraphs() = 0;
    virtual void SeekToStart() = 0;
    virtual void SeekToEnd() = 0;
    virtual void SeekToPercent(int percent) = 0;
    // Position and available extent in the seek window, 0..100 each; E_FAIL without a graph.
    virtual HRESULT GetPositionPercent(std::int64_t* position, std::int64_t* available) = 0;
    // The position as times (playback: position and length; time shifting: behind live).
    virtual PositionTimes GetPositionTimes() const { return {}; }

    // --- recording (CRecordingControl) ---
    // Starts a recording, with the automatic stop that many seconds ahead when given.
    virtual HRESULT StartRecording(std::optional<int> autoStopSeconds) = 0;
    // Ends a running recording; the picture runs on.
    virtual void StopRecording() = 0;

    // --- playback, recording folder, scans ---
    virtual void TearDownGraphs() = 0;
    // Builds and runs the playback graph of the recording `path` in the video window.
    virtual HRESULT BuildPlaybackGraph(const std::string& path) = 0;
    virtual std::string RecordingFolder() const = 0;
    // Makes `folder` the recording folder (created when missing); the caller stores the setting.
    virtual void SetRecordingFolder(const std::string& folder) = 0;
    // The recording folder and the time-shift buffer (setting Video/Path).
    virtual void PrepareStreamBuffer() = 0;
    // While a scan runs the device is the scan's: supervision leaves it alone.
    virtual void SetScanning(bool on) = 0;

    // --- options ---
    // Time shifting on or off: a recording the time-shift graph writes ends first; switched
    // on, the recording folder and the time-shift buffer are prepared; a channel that plays is
    // switched to again, so its graph follows the option.
    virtual void SetTimeShifting(bool on) = 0;
};
