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
#include "channels/ScanProcedures.h"
#include "session/SessionOptions.h"
#include "session/VolumeControl.h"

class IScanView;

class CNetworkTextTables;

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

    // --- scans: the one channel of the settings ("&Scan") and both bands ("&Auto Scan") ---
    // False without a module or a channel store: the scan commands then do nothing.
    virtual bool CanScan() const = 0;
    // Runs the one-channel (bandScan false) or band scan, shown by `view`: the graphs go, the
    // services found merge into the channel store, which is saved; nullopt when none can run.
    virtual std::optional<ScanOutcome> Scan(bool bandScan, const ScanSettings& settings,
                                            IScanView& view) = 0;
    // Asks the scan under way to stop (it ends within one tuning's pauses).
    virtual void StopScan() = 0;

    // --- volume: the cursor keys' steps, the mute box, the slider, the player control ---
    // Carried out by the window side's mixer (IVolumeControl); nothing without one.
    virtual void RequestVolume(const VolumeRequest& request) = 0;
    // The volume as 0..1 of the line's range; -1 without a mixer line.
    virtual double VolumeLevel() const = 0;

    // --- options (the application loads them at start and stores them at exit) ---
    // False on a system that cannot do time shifting.
    virtual bool TimeShiftingPossible() const = 0;
    // The options themselves; a change takes effect from the next switch or tick.
    virtual SessionOptions& Options() = 0;
    // Asks at once for the watched service's events and for the time offset table (answered
    // later through the section worker; nothing without a channel).
    virtual void RequestEventInfo() = 0;
    virtual void RequestTimeOffset() = 0;
    // Time shifting on or off: a recording the time-shift graph writes ends first; switched
    // on, the recording folder and the time-shift buffer are prepared; a channel that plays is
    // switched to again, so its graph follows the option.
    virtual void SetTimeShifting(bool on) = 0;
    // The per-network character tables the scan reads names with (null: ISO/IEC 6937 for
    // every network); lives as long as the session.
    virtual const CNetworkTextTables* TextTables() const { return nullptr; }
};
