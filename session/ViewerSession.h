#pragma once
// CViewerSession: the viewer's core under the windows. Owns the current channel, the one PID
// table, the section service, the channel switch sequence, the signal supervision of the status
// tick, recording control, the scans' entry, the local time offset and the state of the switch
// guard. It drives the device and the graph manager and tells the windows what changed through
// ISessionListener, always on the user-interface thread and in order.
//
// Threads: every operation runs on the user-interface thread, except the PID table's section
// slot (lent by the section worker) and the graph's event notification (any thread), which are
// passed on through the table's lock and the IUiThread seam; with UseWorker, the switch's tune,
// PID table and graph build and the status tick's signal read run on the session's worker, and
// what follows them is posted back to the user-interface thread. While a switch runs there the
// graph manager is the worker's: the state queries answer as after a teardown, the commands
// that take the graphs finish the switch first, and the graph's events wait for its end.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "base/HResult.h"
#include "graph/IVideoWindow.h"
#include "session/ChannelNavigator.h"
#include "session/EventInformation.h"
#include "session/PidTable.h"
#include "session/SectionService.h"
#include "session/RecordingControl.h"
#include "session/ScanCommand.h"
#include "session/SessionCommands.h"
#include "session/SessionListener.h"
#include "session/SessionWorker.h"
#include "session/SignalSupervisor.h"
#include "si/BroadcastTime.h"
#include "session/UiThread.h"
#include "session/SessionOptions.h"

#include "channels/ChannelRecord.h"

class CChannelStore;
class CGraphManager;
class IFrontEnd;
class IVideoWindow;

class CViewerSession : public ISessionCommands {
public:
    // `device` and `graph` may be null (no module: nothing is tuned; no graph: nothing plays,
    // no section is asked for). Both outlive the session.
    CViewerSession(IFrontEnd* device, CGraphManager* graph);
    ~CViewerSession() override;
    CViewerSession(const CViewerSession&) = delete;
    CViewerSession& operator=(const CViewerSession&) = delete;

    // --- wiring ---
    // The window told about changes and the way onto its thread (null `ui`: called directly).
    // Null `listener`: nobody is told. Tasks posted for an earlier listener are dropped.
    void SetListener(ISessionListener* listener, IUiThread* ui);
    // With `on`, the switch's tune and the status tick's signal read run on the session's
    // worker and what follows them runs later on the user-interface thread (needs the `ui` of
    // SetListener), so the window keeps answering; keys that move to another row while the
    // switch guard holds move the selection, and the guard's end switches once to where it
    // ended. Off (the default): everything runs in the call.
    void UseWorker(bool on);
    // The tune and build of a switch run on the worker: the switch has not finished yet.
    bool Tuning() const { return m_tuning; }
    // Status tick signal reads on the worker whose outcome has not been applied yet.
    int SignalReadsPending() const { return m_readsPending; }
    // The window the live graph draws into (null: none).
    void SetVideoWindow(IVideoWindow* video);
    // The video window's client area changed: the rendering graph fits its pictures to it
    // (after the switch, when one is building on the worker).
    void ResizeVideo();
    IFrontEnd* Device() const { return m_device; }
    CGraphManager* Graph() const { return m_graph; }
    // The options the session works by (the settings store loads and stores them).
    SessionOptions& Options() override { return m_options; }
    const SessionOptions& Options() const { return m_options; }

    // --- channel switch ---
    // Switches to `channel`, the record at row `index` of the shown list: tune, load the PID
    // table, build and run the live graph. 0 when the switch was made (with the worker: begun,
    // it finishes on the user-interface thread after the build); -1 (and nothing changes)
    // without a record, while the previous switch is younger than one status tick, or while a
    // scan has the device.
    int SwitchChannel(int index, ChannelRecord* channel);
    ChannelRecord* CurrentChannel() const { return m_current; }
    // The current channel's record went away (deleted, lists replaced).
    void ForgetCurrentChannel() { m_current = nullptr; }
    // Row of the current channel in the shown list (setting Program/POS).
    int SelectedPosition() const { return m_navigator.Selected(); }
    void SetSelectedPosition(int index) { m_navigator.SetSelected(index); }
    bool Switching() const { return m_switching; }
    CPidTable::Entries PidTable() const { return m_pids.Get(); }

    // --- channel navigation: the commands the keys, the player control and the list share ---
    // The store the shown lists come from (null: none, nothing to switch to).
    void SetChannelStore(CChannelStore* store) {
        m_navigator.SetStore(store);
        m_scans.SetStore(store);
    }
    CChannelNavigator& Navigator() { return m_navigator; }
    const CChannelNavigator& Navigator() const { return m_navigator; }
    // Switches to row `index` of the shown list, wrapped around at both ends: 0 when the
    // switch was made, -1 when not (empty list, or the switch guard).
    int SwitchToRow(int index) override;
    // The next and the previous row (cursor down and up).
    int Next() override { return SwitchToRow(SelectedPosition() + 1); }
    int Previous() override { return SwitchToRow(SelectedPosition() - 1); }
    // Shows the TV list (1) or the radio list (2): the listener fills its list.
    void ShowList(int mode) override;
    int ListMode() const { return m_navigator.Mode(); }
    // Plays audio track `track` of the current channel (switches again); -1 without one.
    int SelectAudioTrack(int track) override;
    // Switches again to the channel that plays (the graphs are rebuilt), in the list it
    // belongs to, which is shown first; without one, to the row at the selected position.
    int SwitchAgain() override;

    // --- status tick (every 500 ms after a switch) ---
    // Clears the switch guard, makes the requests due and supervises the signal. The time
    // offset table goes first while the broadcast's offset is missing, so the first event
    // times shown are local ones; it is asked again at every switch and, on the same channel,
    // every kTimeOffsetRetryTicks until the offset has come. The events are asked once per
    // switch.
    void OnStatusTick();
    // The status tick's look at the programme's tables (see kTablesUnreadTicks).
    void CheckProgrammeTables();
    static constexpr unsigned kTimeOffsetRetryTicks = 120;
    // Status ticks after a switch (3 s) by which the demultiplexer should have read the
    // programme's tables; later, with packets flowing and the signal good, the listener hears
    // OnProgrammeTablesUnread (once a switch).
    static constexpr unsigned kTablesUnreadTicks = 6;
    unsigned StatusTickCount() const { return m_statusTicks; }
    bool SignalLost() const { return m_supervisor.SignalLost(); }
    // Requests of the watched service's event information and of the time offset table
    // (answered later through the section worker). Nothing is asked without a channel.
    void RequestEventInfo() override;
    void RequestTimeOffset() override;
    // The event-end timer ran out: with event information on and a live graph, the watched
    // service's events are asked for again, this time without the on-screen display.
    void OnEventEndTimer();

    // --- event information and clock synchronisation ---
    CEventInformation& Events() { return m_events; }
    // The section worker the event information asks through. Its source is the graph
    // manager's section element; every switch and teardown shuts it down before the graph goes.
    CSectionService& Sections() { return m_sections; }
    // The clock the time offset table sets with time synchronisation on (null: none).
    void SetSystemClock(ISystemClock* clock) { m_events.SetClock(clock); }

    // --- local time offset (the broadcast's, else the start-up default) ---
    LocalOffset TimeOffset() const;
    void SetTimeOffset(const LocalOffset& offset);
    // A local time offset has been received from the broadcast.
    bool TimeOffsetReceived() const;

    // --- state of the graphs ---
    bool IsGraphActive() const override;
    bool IsPlayback() const override;
    bool IsTimeShifting() const override;
    // The graphs are paused as the user's pause.
    bool IsPausedByUser() const override;
    bool TimeShiftingPossible() const override { return m_options.noTimeShiftingPlatform == 0; }

    // --- recording ---
    // The record command: starts writing the current channel's stream to the recording folder
    // under the file name the last switch composed, with an automatic stop `autoStopSeconds`
    // from now when given (see CRecordingControl::Start). Every channel switch ends it.
    HRESULT StartRecording(std::optional<int> autoStopSeconds) override;
    HRESULT StartRecording() { return StartRecording(std::nullopt); }
    // The stop-recording command: ends a running recording; the picture runs on.
    void StopRecording() override;
    // One check of a running recording (write failure, free space, automatic stop), every
    // CRecordingControl::kCheckPeriodMs from its start until it ends.
    void OnRecordingTick() { m_recording.OnTick(); }
    CRecordingControl& Recording() { return m_recording; }
    const CRecordingControl& Recording() const { return m_recording; }
    // The source is writing the recording.
    bool IsRecording() const override;
    std::string RecordingFileName() const;
    std::string RecordingPath() const;
    std::string RecordingFolder() const override;
    std::int64_t RecordingFreeSpace() const;
    // The recording folder and the time-shift buffer (setting Video/Path).
    void PrepareStreamBuffer() override;
    // Makes `folder` the recording folder (created when missing); the caller stores the setting.
    void SetRecordingFolder(const std::string& folder) override;
    // Measures the recording folder's free space again (-1 when it cannot be measured).
    std::int64_t RefreshFreeSpace();

    // --- transport and seek window (the recording page) ---
    // Clears a user pause and runs the graphs.
    void RunGraphs() override;
    // Pauses the graphs as a user pause.
    void PauseGraphs() override;
    // Ends a running recording, then stops the rendering graph (the picture stands).
    void StopGraphs() override;
    void SeekToStart() override;
    void SeekToEnd() override;
    void SeekToPercent(int percent) override;
    // Position and available extent in the seek window, 0..100 each; E_FAIL without a graph.
    HRESULT GetPositionPercent(std::int64_t* position, std::int64_t* available) override;
    PositionTimes GetPositionTimes() const override;
    // Builds and runs the playback graph of the recording `path` in the video window.
    HRESULT BuildPlaybackGraph(const std::string& path) override;

    // --- scans ---
    // While a scan runs the device is the scan's: supervision leaves it alone.
    void SetScanning(bool on) override;
    bool Scanning() const { return m_options.scanning != 0; }
    // The one-channel scan's tuning runs on the worker (with it on) while `view` keeps painting.
    bool CanScan() const override { return m_scans.CanRun(); }
    std::optional<ScanOutcome> Scan(bool bandScan, const ScanSettings& settings,
                                    IScanView& view) override {
        return m_scans.Run(bandScan, settings, view);
    }
    void StopScan() override { m_scans.Stop(); }
    CScanCommand& Scans() { return m_scans; }

    // --- volume ---
    // The mixer the volume requests go to (null: none, they do nothing).
    void SetVolumeControl(IVolumeControl* volume) { m_volume = volume; }
    void RequestVolume(const VolumeRequest& request) override {
        if (m_volume) m_volume->Apply(request);
    }
    double VolumeLevel() const override { return m_volume ? m_volume->Level() : -1.0; }
    // Ends the section requests, then tears the graphs down.
    void TearDownGraphs() override;

    // --- options ---
    void SetTimeShifting(bool on) override;
    const CNetworkTextTables* TextTables() const override { return &m_options.textTables; }

private:
    // A record without its PMT PID gets it from the tuned multiplex's PAT (at most
    // kPmtLookupMs); true when found. Runs where the tune runs.
    bool LookUpPmtPid(ChannelRecord& record, int statusFlag);
    // Copies a looked-up PMT PID into the current record (the user-interface thread).
    void KeepPmtPid(const ChannelRecord& tuned);
    static constexpr std::uint32_t kPmtLookupMs = 1500;
    // The device and graph half of a switch and its outcome: made on the user-interface
    // thread, run there or on the worker, ended once on the user-interface thread (after the
    // worker's task, or in CompleteSwitch).
    struct PendingSwitch {
        ChannelRecord record;  // as it was at the switch: the tune may outlast it in the store
        bool timeShifting = false;
        IVideoWindow* window = nullptr;
        int statusFlag = 0;
        HRESULT built = S_OK;
        std::vector<std::string> reports;  // the build's messages, held on the worker
        bool finished = false;             // user-interface thread only
    };
    // Tune, status flag, file name, PID table, graph build; with `holdReports` the build's
    // messages wait in the switch for the user-interface thread.
    void RunSwitch(PendingSwitch& sw, bool holdReports);
    // The end of the switch on the user-interface thread: the held messages, "No Signal", the
    // failed build, finished; then the graph events that waited for it.
    void EndSwitch(const PendingSwitch& sw);
    // A command that takes the graphs or the device while a switch runs on the worker waits for
    // it and ends the switch first, as the switch did before the command came.
    void CompleteSwitch();
    // The graph has events waiting (user-interface thread).
    void HandleGraphEvents(ISessionListener& l);
    template <typename F>
    void Tell(F&& call, bool alwaysPost = false);
    // On the user-interface thread the call is made at once, ahead of calls still posted:
    // for what the user's own commands cause there (the recording), which waits on nothing
    // the section worker or the graph tell.
    template <typename F>
    void TellAtOnce(F&& call);
    // On the user-interface thread: a decoded table made during switch `serial`.
    void ShowEvents(const EventDisplay& display, unsigned serial, ISessionListener& l);
    // On the user-interface thread: the offset changed; what was shown since the switch is
    // shown again with it.
    void ShowEventsAgain(unsigned serial, ISessionListener& l);

    IFrontEnd* m_device;
    CGraphManager* m_graph;
    SessionOptions m_options;
    IVideoWindow* m_video = nullptr;
    IVolumeControl* m_volume = nullptr;

    // The video window as a build on the worker sees it (and the graph after it): pictures go
    // straight through; off the user-interface thread the client size is the one read there
    // when the switch began or at a resize since, and a clear is posted there.
    class BuildWindow : public IVideoWindow {
    public:
        explicit BuildWindow(CViewerSession& s) : m_s(s) {}
        void PresentFrame(const VideoFrame& frame) override;
        void Clear() override;
        void ClientSize(int* width, int* height) const override;
        // User-interface thread: reads the window's client size for later calls.
        void TakeSize();

    private:
        CViewerSession& m_s;
        mutable std::mutex m_lock;
        int m_width = 0;
        int m_height = 0;
    };
    BuildWindow m_buildWindow{*this};
    std::atomic<IVideoWindow*> m_shownWindow{nullptr};
    bool m_resizeAfterSwitch = false;
    bool m_graphEventsWaiting = false;

    // The graph manager as the recording control sees it, and the control's calls passed on
    // to the listener.
    class GraphRecorder : public IRecorder {
    public:
        explicit GraphRecorder(CViewerSession& s) : m_s(s) {}
        bool IsGraphActive() const override { return m_s.IsGraphActive(); }
        bool IsPlayback() const override { return m_s.IsPlayback(); }
        HRESULT StartRecording() override;
        bool IsRecording() const override { return m_s.IsRecording(); }
        std::string RecordingPath() const override { return m_s.RecordingPath(); }
        void StopGraph() override { m_s.StopGraphs(); }
        void RunGraph() override { m_s.RunGraphs(); }
        std::int64_t RefreshFreeSpace() override { return m_s.RefreshFreeSpace(); }
        std::string RecordingFolder() const override { return m_s.RecordingFolder(); }

    private:
        CViewerSession& m_s;
    };
    class RecordingRelay : public IRecordingListener {
    public:
        explicit RecordingRelay(CViewerSession& s) : m_s(s) {}
        void OnRecordingStarted(const std::string& path) override;
        void OnRecordingEnded(RecordingEnd reason) override;
        void OnRecordingCountDown() override;
        void OnRecordingFailed(const RecordingFailure& failure) override;

    private:
        CViewerSession& m_s;
    };
    GraphRecorder m_recorder{*this};
    RecordingRelay m_recordingRelay{*this};
    CRecordingControl m_recording{m_recorder};
    CScanCommand m_scans{*this, m_device};

    // The listener as posted tasks see it: replaced by SetListener and cleared at destruction,
    // so a task that runs late finds no listener instead of a stale one.
    struct Link {
        std::atomic<ISessionListener*> listener{nullptr};
        IUiThread* ui = nullptr;
        // Calls posted and not yet run; while there are any, calls made on the user-interface
        // thread are posted too, so they keep their order.
        std::atomic<int> pending{0};
    };
    std::shared_ptr<Link> CurrentLink() const;
    // With the worker, a listener and its thread: the link the worker's tasks post back
    // through; else null (everything runs in the call).
    std::shared_ptr<Link> WorkerLink() const;
    static void PostBack(const std::shared_ptr<Link>& link, std::function<void()> task);
    mutable std::mutex m_linkLock;
    std::shared_ptr<Link> m_link;

    CPidTable m_pids;
    // Lends m_pids' slot 5, so it comes after it.
    CSectionService m_sections;
    CSignalSupervisor m_supervisor;
    ChannelRecord* m_current = nullptr;
    CChannelNavigator m_navigator;
    bool m_switching = false;
    unsigned m_statusTicks = 0;
    bool m_eventInfoRequested = false;
    bool m_tablesUnreadTold = false;
    bool m_timeOffsetRequested = false;
    unsigned m_timeOffsetTick = 0;  // status tick of the last time offset request
    // Counts the switches; read on the section worker. A table decoded before a switch ended
    // the old channel's requests carries an older count and is not shown.
    std::atomic<unsigned> m_switchSerial{0};
    // Events decoded since the switch were handed on (section worker), and those of the
    // watched channel have been shown (user-interface thread).
    std::atomic<bool> m_eventsPosted{false};
    bool m_eventsShown = false;

    // The worker's tasks post back to the user-interface thread; this is false there once
    // the session has gone.
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
    bool m_tuning = false;
    std::shared_ptr<PendingSwitch> m_pendingSwitch;
    int m_readsPending = 0;
    // With the worker: the row the keys moved the selection to while the guard held (-1: none),
    // and the row of the switch that made the guard.
    int m_pendingRow = -1;
    int m_switchRow = -1;
    std::unique_ptr<CSessionWorker> m_worker;

    // Last: it decodes on the section worker until it is destroyed, and goes first.
    CEventInformation m_events;
};
