#include "session/ViewerSession.h"

#include <ctime>

#include "base/LogFile.h"
#include "channels/ChannelDelivery.h"
#include "channels/ChannelRecord.h"
#include "device/FrontEnd.h"
#include "graph/GraphManager.h"
#include "graph/SectionFilter.h"
#include "session/ScanView.h"
#include "si/DeviceTsSource.h"
#include "si/PmtLookup.h"

CViewerSession::CViewerSession(IFrontEnd* device, CGraphManager* graph)
    : m_device(device),
      m_graph(graph),
      m_link(std::make_shared<Link>()),
      m_pids(device),
      m_sections(m_pids),
      m_supervisor(device, graph,
                   [this](std::optional<SignalMessage> message) {
                       if (message)
                           Tell([m = *message](ISessionListener& l) { l.ShowSignalMessage(m); });
                       else
                           Tell([](ISessionListener& l) { l.HideSignalMessage(); });
                   }),
      m_events(
          &m_sections, m_options,
          [this](const EventDisplay& display) {
              m_eventsPosted = true;
              Tell([this, display, serial = m_switchSerial.load()](ISessionListener& l) {
                  ShowEvents(display, serial, l);
              });
          },
          [this] {
              // Nothing decoded since the switch: nothing to show again.
              if (!m_eventsPosted.load()) return;
              Tell([this, serial = m_switchSerial.load()](ISessionListener& l) {
                  ShowEventsAgain(serial, l);
              });
          }) {
    m_recording.SetListener(&m_recordingRelay);
    // The one-channel scan's tuning attempts run on the worker, while the window paints.
    m_scans.SetTuningRunner([this](const std::function<bool()>& attempts, IScanView& view) {
        if (!WorkerLink()) return attempts();
        std::atomic<bool> done{false};
        bool locked = false;
        m_worker->Post([&] {
            locked = attempts();
            done = true;
        });
        view.WaitWhile([&] { return !done.load(); });
        m_worker->WaitIdle();
        return locked;
    });
    if (m_graph) {
        // Section requests read from the section element of the graph that plays.
        m_sections.SetSource(
            [graph]() -> std::shared_ptr<ISectionSource> { return graph->GetSectionFilter(); });
        // Graph events may be signalled on any thread, also from inside a graph call: always
        // handled later on the user-interface thread. A time-shift buffer that stopped taking
        // the programme is replaced by live viewing of the channel first; the section requests
        // end before its graph goes, as at a switch.
        m_graph->SetEventNotify(
            [this] { Tell([this](ISessionListener& l) { HandleGraphEvents(l); }, true); });
    }
}

CViewerSession::~CViewerSession() {
    // The worker's last tasks run first; what they post back finds the session gone.
    m_worker.reset();
    *m_alive = false;
    // The section requests answer into this session: they end with it, before the graph.
    m_sections.Shutdown();
    if (m_graph) {
        m_graph->TearDown();
        m_graph->SetEventNotify({});
    }
    SetListener(nullptr, nullptr);
}

// ---------------------------------------------------------------------------------------------
// Listener and worker

void CViewerSession::UseWorker(bool on) {
    if (on && !m_worker) {
        m_worker = std::make_unique<CSessionWorker>();
    } else if (!on && m_worker) {
        // A switch under way finishes first.
        CompleteSwitch();
        m_worker.reset();
    }
}

std::shared_ptr<CViewerSession::Link> CViewerSession::WorkerLink() const {
    if (!m_worker) return nullptr;
    std::shared_ptr<Link> link = CurrentLink();
    return link->ui && link->listener.load() ? link : nullptr;
}

void CViewerSession::PostBack(const std::shared_ptr<Link>& link, std::function<void()> task) {
    // A window that went (or was replaced) takes nothing more.
    if (link->listener.load()) link->ui->Post(std::move(task));
}

void CViewerSession::SetListener(ISessionListener* listener, IUiThread* ui) {
    auto link = std::make_shared<Link>();
    link->listener = listener;
    link->ui = ui;
    std::lock_guard<std::mutex> lock(m_linkLock);
    m_link->listener = nullptr;
    m_link = std::move(link);
}

std::shared_ptr<CViewerSession::Link> CViewerSession::CurrentLink() const {
    std::lock_guard<std::mutex> lock(m_linkLock);
    return m_link;
}

template <typename F>
void CViewerSession::Tell(F&& call, bool alwaysPost) {
    std::shared_ptr<Link> link = CurrentLink();
    ISessionListener* listener = link->listener.load();
    if (!listener) return;
    if (!link->ui || (!alwaysPost && link->ui->IsCurrent() && link->pending.load() == 0)) {
        call(*listener);
        return;
    }
    // A wake-up for the graph's events keeps no order with the other calls (draining twice
    // finds nothing the second time), so it never holds them back.
    if (!alwaysPost) ++link->pending;
    link->ui->Post([link, counted = !alwaysPost, call = std::forward<F>(call)]() mutable {
        if (counted) --link->pending;
        if (ISessionListener* l = link->listener.load()) call(*l);
    });
}

template <typename F>
void CViewerSession::TellAtOnce(F&& call) {
    std::shared_ptr<Link> link = CurrentLink();
    ISessionListener* listener = link->listener.load();
    if (!listener) return;
    if (!link->ui || link->ui->IsCurrent()) {
        call(*listener);
        return;
    }
    Tell(std::forward<F>(call));
}

void CViewerSession::RecordingRelay::OnRecordingStarted(const std::string& path) {
    m_s.TellAtOnce([path](ISessionListener& l) { l.OnRecordingStarted(path); });
}

void CViewerSession::RecordingRelay::OnRecordingEnded(RecordingEnd reason) {
    m_s.TellAtOnce([reason](ISessionListener& l) { l.OnRecordingEnded(reason); });
}

void CViewerSession::RecordingRelay::OnRecordingFailed(const RecordingFailure& failure) {
    m_s.TellAtOnce([failure](ISessionListener& l) { l.OnRecordingFailed(failure); });
}

void CViewerSession::RecordingRelay::OnRecordingCountDown() {
    m_s.TellAtOnce([](ISessionListener& l) { l.OnRecordingCountDown(); });
}

void CViewerSession::ShowEvents(const EventDisplay& display, unsigned serial, ISessionListener& l) {
    // Shown only while its channel is still the one watched: a table of the channel left
    // meanwhile would fill the new channel's row, page and player metadata.
    if (serial != m_switchSerial.load() || !m_current ||
        m_current->service_id != display.service_id)
        return;
    m_eventsShown = true;
    l.OnEventDisplay(display);
}

void CViewerSession::ShowEventsAgain(unsigned serial, ISessionListener& l) {
    if (serial != m_switchSerial.load() || !m_current || !m_eventsShown) return;
    if (std::optional<EventDisplay> display = m_events.Decoder().Display(m_current->service_id))
        l.OnEventDisplay(*display);
}

void CViewerSession::HandleGraphEvents(ISessionListener& l) {
    // The graph is the worker's while a switch builds it: its events wait for the switch's end.
    if (m_tuning) {
        m_graphEventsWaiting = true;
        return;
    }
    if (m_graph->TimeShiftBufferEnded()) m_sections.Shutdown();
    m_graph->CheckTimeShiftBuffer();
    l.OnGraphEvents();
}

// ---------------------------------------------------------------------------------------------
// Video window

void CViewerSession::SetVideoWindow(IVideoWindow* video) {
    m_video = video;
    m_shownWindow = video;
}

void CViewerSession::ResizeVideo() {
    m_buildWindow.TakeSize();
    // A build on the worker reads the size just taken; one that read it before gets it after.
    if (m_tuning)
        m_resizeAfterSwitch = true;
    else if (m_graph)
        m_graph->ResizeVideo(m_video);
}

void CViewerSession::BuildWindow::PresentFrame(const VideoFrame& frame) {
    if (IVideoWindow* window = m_s.m_shownWindow.load()) window->PresentFrame(frame);
}

void CViewerSession::BuildWindow::Clear() {
    std::shared_ptr<Link> link = m_s.CurrentLink();
    if (!link->ui || link->ui->IsCurrent()) {
        if (IVideoWindow* window = m_s.m_shownWindow.load()) window->Clear();
        return;
    }
    PostBack(link, [this, alive = m_s.m_alive] {
        if (!*alive) return;
        if (IVideoWindow* window = m_s.m_shownWindow.load()) window->Clear();
    });
}

void CViewerSession::BuildWindow::ClientSize(int* width, int* height) const {
    std::shared_ptr<Link> link = m_s.CurrentLink();
    IVideoWindow* window = m_s.m_shownWindow.load();
    if (window && (!link->ui || link->ui->IsCurrent())) {
        window->ClientSize(width, height);
        return;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    if (width) *width = m_width;
    if (height) *height = m_height;
}

void CViewerSession::BuildWindow::TakeSize() {
    int w = 0, h = 0;
    if (IVideoWindow* window = m_s.m_shownWindow.load()) window->ClientSize(&w, &h);
    std::lock_guard<std::mutex> lock(m_lock);
    m_width = w;
    m_height = h;
}

// ---------------------------------------------------------------------------------------------
// Channel switch

int CViewerSession::SwitchChannel(int index, ChannelRecord* channel) {
    // The scan has the device to itself (a player control's step may come during its dialog).
    if (m_switching || !channel || Scanning()) return -1;
    m_current = channel;
    Tell([](ISessionListener& l) { l.OnSwitchStarted(); });
    m_navigator.SetSelected(index);
    m_switchRow = index;
    m_pendingRow = -1;
    // Further switches wait for the next status tick.
    m_switching = true;
    m_eventInfoRequested = false;
    m_timeOffsetRequested = false;
    // A recording ends with the channel it records, while its graph still stands.
    m_recording.Stop(RecordingEnd::ChannelSwitch);
    // The old channel's requests end first: none of them runs on the new graph or gives its
    // slot back into the new channel's table.
    m_sections.Shutdown();
    if (m_graph) m_graph->TearDown();
    // The old channel's requests are gone (a delivery in progress has ended): what they
    // decoded is not shown any more.
    ++m_switchSerial;
    m_eventsPosted = false;
    m_eventsShown = false;
    Tell([index](ISessionListener& l) { l.OnOldChannelGone(index); });
    m_supervisor.Reset();

    auto sw = std::make_shared<PendingSwitch>();
    sw->record = *channel;
    sw->timeShifting = m_options.timeShifting != 0 && m_options.noTimeShiftingPlatform == 0;
    std::shared_ptr<Link> link = WorkerLink();
    if (!link) {
        sw->window = m_video;
        RunSwitch(*sw, false);
        EndSwitch(*sw);
        return 0;
    }
    // The tune's pauses and the build run on the worker; the end of the switch follows on this
    // thread. The build reads the window's size as it is now.
    m_buildWindow.TakeSize();
    sw->window = m_video ? &m_buildWindow : nullptr;
    m_tuning = true;
    m_pendingSwitch = sw;
    m_worker->Post([this, alive = m_alive, link, sw] {
        RunSwitch(*sw, true);
        PostBack(link, [this, alive, sw] {
            if (!*alive || sw->finished) return;
            sw->finished = true;
            m_tuning = false;
            m_pendingSwitch.reset();
            EndSwitch(*sw);
        });
    });
    return 0;
}

void CViewerSession::CompleteSwitch() {
    if (!m_worker) return;
    // The worker's last task has ended: the switch's outcome is there to read.
    m_worker->WaitIdle();
    std::shared_ptr<PendingSwitch> sw = std::move(m_pendingSwitch);
    if (!sw || sw->finished) return;
    sw->finished = true;
    m_tuning = false;
    EndSwitch(*sw);
}

void CViewerSession::KeepPmtPid(const ChannelRecord& tuned) {
    // The PMT PID the switch looked up stays with the record while it is the one switched to.
    if (m_current && m_current->pmt_pid == 0 && tuned.pmt_pid != 0 &&
        m_current->service_id == tuned.service_id &&
        m_current->frequency_khz == tuned.frequency_khz)
        m_current->pmt_pid = tuned.pmt_pid;
}

bool CViewerSession::LookUpPmtPid(ChannelRecord& record, int statusFlag) {
    // A record from another program's channel file may lack its PMT PID (0 is the PAT's):
    // the PAT of the tuned multiplex gives it, before the PID table and the graph need it.
    if (record.pmt_pid != 0 || statusFlag == 0 || !m_device) return false;
    CDeviceTsSource source(m_device);
    record.pmt_pid = FindPmtPid(source, record.program_number, kPmtLookupMs);
    return record.pmt_pid != 0;
}

void CViewerSession::RunSwitch(PendingSwitch& sw, bool holdReports) {
    ChannelRecord& channel = sw.record;
    if (m_device) {
        m_device->Tune(vorn_delivery::Request(channel));
        m_device->ReadStatusFlag(&sw.statusFlag);
        LookUpPmtPid(channel, sw.statusFlag);
    }
    // The name of a recording made on this channel: its service and the time of the switch.
    if (m_graph) {
        const std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        m_graph->SetRecordingFileName(
            CGraphManager::ComposeRecordingFileName(channel.ServiceName(), local));
    }
    // The tuner is set before the PID filter changes, so the filter's first packets are the
    // new service's.
    m_pids.Load(channel);
    if (!m_graph) return;
    std::optional<CHeldReports> held;
    if (holdReports) held.emplace();
    // The programme number goes with the PIDs: tsdemux then maps this service's PMT even
    // when several services share one PMT PID.
    m_graph->SetPids(channel);
    sw.built = sw.timeShifting ? m_graph->BuildTimeShiftGraph(sw.window)
                               : m_graph->BuildLiveGraph(sw.window);
    if (held) sw.reports = held->Take();
}

void CViewerSession::EndSwitch(const PendingSwitch& sw) {
    KeepPmtPid(sw.record);
    for (const std::string& text : sw.reports) ShowHeldReport(text);
    if (sw.statusFlag == 0)
        Tell([](ISessionListener& l) { l.ShowSignalMessage(SignalMessage::NoSignal); });
    if (FAILED(sw.built))
        Tell([built = sw.built](ISessionListener& l) { l.OnSwitchFailed(built); });
    m_statusTicks = 0;
    m_tablesUnreadTold = false;
    Tell([record = sw.record](ISessionListener& l) { l.OnSwitchFinished(record); });
    if (m_resizeAfterSwitch) {
        m_resizeAfterSwitch = false;
        if (m_graph) m_graph->ResizeVideo(m_video);
    }
    if (m_graphEventsWaiting) {
        m_graphEventsWaiting = false;
        Tell([this](ISessionListener& l) { HandleGraphEvents(l); }, true);
    }
}

// ---------------------------------------------------------------------------------------------
// Channel navigation

int CViewerSession::SwitchToRow(int index) {
    const int row = m_navigator.Wrap(index);
    if (row < 0 || Scanning()) return -1;
    if (m_switching && m_worker) {
        // As a remote control does: the selection moves now, the switch comes when the guard
        // clears, once, to where the selection ended.
        m_navigator.SetSelected(row);
        m_pendingRow = row;
        TellAtOnce([row](ISessionListener& l) { l.OnSelectionMoved(row); });
        return -1;
    }
    return SwitchChannel(row, m_navigator.At(row));
}

void CViewerSession::ShowList(int mode) {
    m_navigator.SetMode(mode);
    TellAtOnce([mode](ISessionListener& l) { l.OnListShown(mode); });
}

int CViewerSession::SelectAudioTrack(int track) {
    if (!m_current || track < 0 || track >= m_current->AudioCount()) return -1;
    m_current->audio_pid = m_current->audio_pids[track];
    return SwitchToRow(SelectedPosition());
}

int CViewerSession::SwitchAgain() {
    int mode = 0, row = 0;
    if (m_navigator.Find(m_current, &mode, &row)) {
        // The list the playing channel belongs to is shown, so its row is the one switched to.
        if (mode != m_navigator.Mode()) ShowList(mode);
        return SwitchToRow(row);
    }
    return SwitchToRow(SelectedPosition());
}

// ---------------------------------------------------------------------------------------------
// Status tick

void CViewerSession::OnStatusTick() {
    // The guard holds until the switch has finished.
    if (m_tuning) return;
    m_switching = false;
    if (m_pendingRow >= 0) {
        const int row = m_pendingRow;
        m_pendingRow = -1;
        // The keys moved the selection during the guard: one switch to where it ended.
        if (row != m_switchRow && SwitchToRow(row) == 0) return;
    }
    ++m_statusTicks;
    const bool eventInfo = m_options.eventInfo != 0;
    // Until the broadcast has given its offset: asked after every switch, before the events
    // (requests run one after another), and again on the same channel when a request had
    // time to end unanswered (no table, or one without an offset).
    if (!TimeOffsetReceived() && (eventInfo || m_options.timeSync) &&
        (!m_timeOffsetRequested || m_statusTicks - m_timeOffsetTick >= kTimeOffsetRetryTicks)) {
        m_timeOffsetRequested = true;
        m_timeOffsetTick = m_statusTicks;
        RequestTimeOffset();
    }
    if (!m_eventInfoRequested && eventInfo && m_current) {
        m_eventInfoRequested = true;
        // The first answer after a switch goes onto the picture too.
        m_events.SetShowOnScreen(m_current->service_id, true);
        RequestEventInfo();
    }
    // The scan has the device to itself while it runs.
    if (Scanning()) return;
    std::shared_ptr<Link> link = WorkerLink();
    if (!link || !m_supervisor.HasDevice()) {
        m_supervisor.Check(m_statusTicks);
        CheckProgrammeTables();
        return;
    }
    // The signal read's pauses run on the worker; what it means for the picture is decided
    // back here, unless a switch began meanwhile.
    ++m_readsPending;
    m_worker->Post(
        [this, alive = m_alive, link, ticks = m_statusTicks, serial = m_switchSerial.load()] {
            const CSignalSupervisor::Reading reading = m_supervisor.Read();
            PostBack(link, [this, alive, reading, ticks, serial] {
                if (!*alive) return;
                --m_readsPending;
                if (serial != m_switchSerial.load() || m_tuning || Scanning()) return;
                m_supervisor.Apply(reading, ticks);
                CheckProgrammeTables();
            });
        });
}

// Packets flow, the signal holds, and still the demultiplexer has made no stream: the picture
// stays black because the programme's PAT or PMT cannot be read. Told once a switch; what the
// graph already knows decides it, so no request goes to the device or the section filter.
void CViewerSession::CheckProgrammeTables() {
    if (m_tablesUnreadTold || m_tuning || Scanning() || m_statusTicks < kTablesUnreadTicks) return;
    if (m_supervisor.SignalLost() || !m_graph->ProgrammeTablesUnread()) return;
    m_tablesUnreadTold = true;
    Tell([](ISessionListener& l) { l.OnProgrammeTablesUnread(); });
}

void CViewerSession::RequestEventInfo() {
    if (m_current) m_events.RequestEventInfo(m_current->service_id);
}

void CViewerSession::RequestTimeOffset() {
    m_events.RequestTimeOffset();
}

void CViewerSession::OnEventEndTimer() {
    if (m_options.eventInfo == 0 || !IsGraphActive() || IsPlayback() || !m_current) return;
    // The automatic refreshes keep off the picture.
    m_events.SetShowOnScreen(m_current->service_id, false);
    RequestEventInfo();
}

// ---------------------------------------------------------------------------------------------
// Local time offset

LocalOffset CViewerSession::TimeOffset() const {
    return m_events.Decoder().Offset();
}

void CViewerSession::SetTimeOffset(const LocalOffset& offset) {
    m_events.Decoder().SetOffset(offset);
}

bool CViewerSession::TimeOffsetReceived() const {
    return m_events.Decoder().OffsetReceived();
}

// ---------------------------------------------------------------------------------------------
// Graph state, recording, scans

// While a switch builds on the worker the graphs are as a teardown left them.
bool CViewerSession::IsGraphActive() const {
    return m_graph && !m_tuning && m_graph->IsActive();
}

bool CViewerSession::IsPlayback() const {
    return m_graph && !m_tuning && m_graph->IsPlayback();
}

bool CViewerSession::IsPausedByUser() const {
    return m_graph && !m_tuning && m_graph->IsActive() && m_graph->IsPausedByUser();
}

bool CViewerSession::IsTimeShifting() const {
    return m_graph && !m_tuning && m_graph->IsTimeShifting();
}

HRESULT CViewerSession::GraphRecorder::StartRecording() {
    return m_s.m_graph ? m_s.m_graph->StartRecording() : E_FAIL;
}

HRESULT CViewerSession::StartRecording(std::optional<int> autoStopSeconds) {
    CompleteSwitch();
    return m_recording.Start(autoStopSeconds);
}

void CViewerSession::StopRecording() {
    m_recording.Stop(RecordingEnd::Stopped);
}

bool CViewerSession::IsRecording() const {
    return m_graph && !m_tuning && m_graph->IsRecording();
}

std::string CViewerSession::RecordingFileName() const {
    // The switch on the worker composes the next one.
    return m_graph && !m_tuning ? m_graph->RecordingFileName() : std::string();
}

std::string CViewerSession::RecordingPath() const {
    return m_graph ? m_graph->RecordingPath() : std::string();
}

std::string CViewerSession::RecordingFolder() const {
    return m_graph ? m_graph->RecordingFolder() : std::string();
}

std::int64_t CViewerSession::RecordingFreeSpace() const {
    return m_graph ? m_graph->RecordingFreeSpace() : -1;
}

void CViewerSession::PrepareStreamBuffer() {
    CompleteSwitch();
    if (m_graph) m_graph->PrepareStreamBuffer();
}

void CViewerSession::SetRecordingFolder(const std::string& folder) {
    CompleteSwitch();
    if (m_graph) m_graph->SetRecordingFolder(folder);
}

std::int64_t CViewerSession::RefreshFreeSpace() {
    return m_graph ? m_graph->RefreshFreeSpace() : -1;
}

void CViewerSession::RunGraphs() {
    CompleteSwitch();
    if (m_graph) m_graph->Run();
}

void CViewerSession::PauseGraphs() {
    CompleteSwitch();
    if (m_graph) m_graph->Pause(true);
}

void CViewerSession::StopGraphs() {
    CompleteSwitch();
    if (m_graph) m_graph->Stop();
}

PositionTimes CViewerSession::GetPositionTimes() const {
    return m_graph ? m_graph->GetPositionTimes() : PositionTimes{};
}

void CViewerSession::SeekToStart() {
    CompleteSwitch();
    if (m_graph) m_graph->SeekToStart();
}

void CViewerSession::SeekToEnd() {
    CompleteSwitch();
    if (m_graph) m_graph->SeekToEnd();
}

void CViewerSession::SeekToPercent(int percent) {
    CompleteSwitch();
    if (m_graph) m_graph->SeekToPercent(percent);
}

HRESULT CViewerSession::GetPositionPercent(std::int64_t* position, std::int64_t* available) {
    return m_graph && !m_tuning ? m_graph->GetPositionPercent(position, available) : E_FAIL;
}

HRESULT CViewerSession::BuildPlaybackGraph(const std::string& path) {
    CompleteSwitch();
    return m_graph ? m_graph->BuildPlaybackGraph(m_video, path) : E_FAIL;
}

void CViewerSession::SetScanning(bool on) {
    // The scan takes the device after the tune and the signal reads still running.
    if (on) CompleteSwitch();
    m_options.scanning = on ? 1 : 0;
}

void CViewerSession::TearDownGraphs() {
    CompleteSwitch();
    m_sections.Shutdown();
    if (m_graph) m_graph->TearDown();
}

void CViewerSession::SetTimeShifting(bool on) {
    CompleteSwitch();
    if (IsTimeShifting() && IsRecording()) StopRecording();
    m_options.timeShifting = on ? 1 : 0;
    if (on) PrepareStreamBuffer();
    if (IsGraphActive()) SwitchAgain();
}
