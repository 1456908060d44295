#pragma once
// CViewerSession: the viewer's core under the windows. Owns the current channel, the one PID
// table, the section service, the channel switch sequence, the signal supervision of the status
// tick, recording control, the scans' entry, the local time offset and the state of the switch
// guard. It drives the device and the graph manager and tells the windows what changed through
// ISessionListener, always on the user-interface thread and in order.
//
// Threads: every operation runs on the user-interface thread, except the PID table's section
// slot (lent by the section worker) and the graph's event notification (any thread), which are
// passed on through the table's lock and the IUiThread seam; with UseWorker, the switch's tune
// and the status tick's signal read run on the session's worker, and what follows them is
// posted back to the user-interface thread.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>

#include "base/HResult.h"
#include "session/ChannelNavigator.h"
#include "session/EventInformation.h"
#include "session/PidTable.h"
#include "session/SectionService.h"
#include "session/RecordingControl.h"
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
    // The tune of a switch runs on the worker: the switch has not finished yet.
    bool Tuning() const { return m_tuning; }
    // Status tick signal reads on the worker whose outcome has not been applied yet.
    int SignalReadsPending() const { return m_readsPending; }
    // The window the live graph draws into (null: none).
    void SetVideoWindow(IVideoWindow* video) { m_video = video; }
    IFrontEnd* Device() const { return m_device; }
    CGraphManager* Graph() const { return m_graph; }
    // The options the session works by (the settings store loads and stores them).
    SessionOptions& Options() { return m_options; }
    const SessionOptions& Options() const { return m_options; }

    // --- channel switch ---
    // Switches to `channel`, the record at row `index` of the shown list: tune, load the PID
    // table, build and run the live graph. 0 when the switch was made (with the worker: begun,
    // it finishes on the user-interface thread after the tune); -1 (and nothing changes)
    // without a record or while the previous switch is younger than one status tick.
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
    void SetChannelStore(CChannelStore* store) { m_navigator.SetStore(store); }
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
    static constexpr unsigned kTimeOffsetRetryTicks = 120;
    unsigned StatusTickCount() const { return m_statusTicks; }
    bool SignalLost() const { return m_supervisor.SignalLost(); }
    // Requests of the watched service's event information and of the time offset table
    // (answered later through the section worker). Nothing is asked without a channel.
    void RequestEventInfo();
    void RequestTimeOffset();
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
    bool IsPausedByUser() const override;
    bool TimeShiftingPossible() const { return m_options.noTimeShiftingPlatform == 0; }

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
    // Ends the section requests, then tears the graphs down.
    void TearDownGraphs() override;

    // --- options ---
    void SetTimeShifting(bool on) override;

private:
    // The switch after the tune: file name, PID table, graph build, the listener's last calls.
    void FinishSwitch(const ChannelRecord& channel, int statusFlag);
    // A command that takes the graphs or the device while a tune runs on the worker waits for
    // it and finishes the switch first, as the switch did before the command came.
    void CompleteSwitch();
    // The tune on the worker and its outcome; the switch finishes once, either back on the
    // user-interface thread or in CompleteSwitch.
    struct PendingTune {
        ChannelRecord record;
        int statusFlag = 0;
        bool finished = false;  // user-interface thread only
    };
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
    std::shared_ptr<PendingTune> m_pendingTune;
    int m_readsPending = 0;
    // With the worker: the row the keys moved the selection to while the guard held (-1: none),
    // and the row of the switch that made the guard.
    int m_pendingRow = -1;
    int m_switchRow = -1;
    std::unique_ptr<CSessionWorker> m_worker;

    // Last: it decodes on the section worker until it is destroyed, and goes first.
    CEventInformation m_events;
};
