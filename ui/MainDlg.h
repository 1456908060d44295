#pragma once
// CMainDlg: the viewer's main window (dialog 263), run modally beside the separate video
// window. Holds the channel list with its sorting and drag and drop, the picture buttons, the
// volume slider with its mute box and the clock text; docks the pages to its left edge. The
// channel switch, signal supervision and recording belong to the viewer session; the window
// starts them and shows what the session tells it (ISessionListener).
//
// Timers: 1 (1000 ms, clock text; the first tick tunes the stored channel), 2 (1000 ms, the
// session's recording check, while a recording runs), 3 (500 ms, status tick, restarted by
// every switch), 4 (end of the present event + 30 s, event refresh).
// Message 1025 (OnMessage1025) is both the graph's event notification and the tray icon's.
#include <QPointer>
#include <QTimer>
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "session/SessionListener.h"
#include "session/ViewerSession.h"
#include "ui/ExtEvent.h"
#include "ui/MainContext.h"
#include "ui/QueuedUiThread.h"
#include "ui/RecordPlay.h"
#include "ui/SettingsPage.h"
#include "ui/TrayDialog.h"
#include "ui/WindowState.h"

class CColumnFit;
class CEverydayKeys;
class CFirstStartHint;
class CHoverButton;
struct GraphEvent;
class CPictureNotes;
class CListCtrlEx;
class CMixerVolume;
class CMprisMainWindow;
class CResizeCtrl;
class CVideoWindow;
class CVolumeKeeper;
class QCheckBox;
class QLabel;
class QMenu;
class QSlider;
struct ChannelRecord;

class CMainDlg : public CTrayDialog,
                 public ISettingsOwner,
                 public IRecordPlayOwner,
                 public IExtEventOwner,
                 public ISessionListener,
                 public IVolumeControl {
    Q_OBJECT
public:
    static constexpr int kDialogId = 263;
    // Controls.
    static constexpr int IDC_CANCEL = 2;
    static constexpr int IDC_LIST = 1000;
    static constexpr int IDC_VOLUME = 1001;
    static constexpr int IDC_SETTINGS = 1004;
    static constexpr int IDC_RECORD = 1009;
    static constexpr int IDC_PROGINFO = 1013;
    static constexpr int IDC_MUTE = 1020;
    static constexpr int IDC_SPEAKER = 1022;
    static constexpr int IDC_CLOCK = 1100;
    static constexpr int IDC_ABOUT = 57664;
    // Timers.
    static constexpr int kClockTimerId = 1;
    static constexpr int kRecordingTimerId = 2;
    static constexpr int kStatusTimerId = 3;
    static constexpr int kEventEndTimerId = 4;
    static constexpr int kClockPeriodMs = 1000;
    static constexpr int kStatusPeriodMs = 500;
    // Menu 201 commands.
    static constexpr int ID_EXPORT = 32800;
    static constexpr int ID_IMPORT = 32801;
    static constexpr int ID_DELETE_ALL = 32802;
    static constexpr int ID_DELETE = 32803;
    static constexpr int ID_TV = 32804;
    static constexpr int ID_RADIO = 32805;
    static constexpr int ID_IMPORT_DVBV5 = 32806;
    static constexpr int ID_AUDIO_FIRST = 1024;
    static constexpr int ID_AUDIO_LAST = 1055;
    // Pages.
    static constexpr int kRecordPage = 0;
    static constexpr int kSettingsPage = 1;
    static constexpr int kInfoPage = 2;
    static constexpr int kRecordStopCommand = 1011;
    // How long a failed recording's message stays on the picture.
    static constexpr int kRecordingNoteSeconds = 30;

    explicit CMainDlg(const MainContext& context);
    ~CMainDlg() override;

    // --- channel list and switching ---
    void FillChannelList() override;
    // Switches to row `index` of the list (wrapped around at both ends) through the session:
    // 0 when the switch was made, -1 when not.
    int SwitchChannel(int index);
    void OnListClick(int row);
    // Menu 201 with its check marks, grays and audio items for a right click on `row`
    // (-1: no row). The caller owns the menu.
    QMenu* BuildContextMenu(int row);
    void OnCommand(int command);
    void OnHeaderClick(int column);
    // A drop of the dragged (selected) row on `row` (-1: not on a row).
    void OnDrop(int row);
    // Sorts rows lo..hi of the list and the shown view by the sort column.
    void SortRows(int lo, int hi);

    // --- timers and messages ---
    void OnClockTick();
    void OnStatusTick();
    void OnEventEndTimer();
    void OnMessage1025(int wParam, int lParam);
    void OnTrayCallbackMessage(int wParam, int lParam) override;
    // Key handling before dispatch; true when the key is swallowed.
    bool PreTranslateKey(int key);
    void TogglePage(int page);
    void DockPages();
    // A page shown for the first time gets its frame from the window manager only after it
    // is mapped (its first placement assumed none, a title bar off): it is docked again once
    // the frame has come, and once more for a slow window manager.
    void DockPagesOnceFramed();

    // --- state (tests, pages) ---
    CListCtrlEx* List() const { return m_list; }
    CVideoWindow* VideoWindow() const { return m_video.get(); }
    CViewerSession& Session() const { return m_session; }
    ChannelRecord* CurrentChannel() const { return m_session.CurrentChannel(); }
    int SelectedPosition() const { return m_session.SelectedPosition(); }
    int ListMode() const { return m_session.ListMode(); }
    int SortColumn() const { return m_sortColumn; }
    int SortAscending() const { return m_sortAscending; }
    bool Switching() const { return m_session.Switching(); }
    bool SignalLost() const { return m_session.SignalLost(); }
    unsigned StatusTickCount() const { return m_session.StatusTickCount(); }
    CPidTable::Entries PidTable() const { return m_session.PidTable(); }
    bool IsTimerActive(int id) const;
    QWidget* Page(int page) const { return page >= 0 && page < 3 ? m_pages[page].data() : nullptr; }
    CMixerVolume* WaveVolume() const { return m_wave.get(); }
    CMixerVolume* MasterVolume() const { return m_master.get(); }
    QSlider* VolumeSlider() const;
    // The current channel went away with its record (delete, delete all, import).
    void ForgetCurrentChannel() { m_session.ForgetCurrentChannel(); }

    // --- ISettingsOwner ---
    CSettingsStore& Settings() override { return *m_ctx.settings; }
    QWidget* OwnerWindow() override { return this; }
    const std::vector<DeviceCandidate>* Devices() const override { return &m_ctx.devices; }
    int ActiveDevice() const override { return m_ctx.activeDevice; }

    // --- the recording page (IRecordPlayOwner: its commands go to the session itself) ---
    CRecordPlay* RecordPage() const;
    void WriteProfileString(const char* section, const char* key, const QString& value) override;

    // --- IVolumeControl: the session's volume requests on the wave line (ui/MainDlgVolume.cpp) ---
    void Apply(const VolumeRequest& request) override;
    double Level() const override;

    // --- ISessionListener ---
    void OnSwitchStarted() override;
    void OnOldChannelGone(int index) override;
    void OnSwitchFinished(const ChannelRecord& channel) override;
    void ShowSignalMessage(SignalMessage message) override;
    void HideSignalMessage() override;
    void OnGraphEvents() override;
    // The programme's PAT or PMT could not be read: the black picture says so.
    void OnProgrammeTablesUnread() override;
    // The TV or radio list is shown: the list is filled again, the title says which.
    void OnListShown(int mode) override;
    void OnSelectionMoved(int row) override;
    // The recording check runs while a recording runs; the recording page shows it.
    void OnRecordingStarted(const std::string& path) override;
    void OnRecordingEnded(RecordingEnd reason) override;
    void OnRecordingCountDown() override;
    // A failed recording is told on the picture as well as on the page.
    void OnRecordingFailed(const RecordingFailure& failure) override;

    // --- event information (the event parts of the window) ---
    void OnEventDisplay(const EventDisplay& display) override;
    CExtEvent* InfoPage() const;
    int EventEndIntervalMs() const { return m_eventEndTimer.interval(); }

    // --- feedback (MainDlgFeedback.cpp) ---
    // The notes on the picture: the recording mark, the first-start hint, failures.
    CPictureNotes* PictureNotes() const { return m_notes.get(); }
    CFirstStartHint* FirstStartHint() const { return m_hint.get(); }
    CEverydayKeys* EverydayKeys() const { return m_keys.get(); }

    // Writes the settings and closes the video window (runs once, when the window ends).
    void OnDestroy();

public slots:
    // Runs the window until it closes, like QDialog::exec, but without blocking input to the
    // windows that belong to it without being its children: the video window and the pages.
    int exec() override;
    void done(int result) override;

protected:
    void OnMinimizeToTray() override;
    // Out of the tray the main window comes up above the video window, which drops the
    // above-state it had while the main window was in the tray.
    void OnRestoreFromTray() override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void OnInitDialog();
    void BuildControls();
    void InsertColumns();
    QString Str(int id) const;
    ChannelView& ShownList();
    QString RowText(int row, int column) const;
    void SaveChannelFile();
    // Context menu: appends the services of a dvbv5-scan channel file to the list.
    void ImportDvbv5();
    void ReselectCurrentRow();
    void StepVolume(bool up);
    // Slider and mute box usable only while the wave line answers a volume; a line that
    // appears later brings them back with its range.
    void UpdateVolumeControls();
    void OnVolumeChanged();
    void BringBackFromVideoWindow();
    void OnApplicationActivated();
    QWidget* CreatePage(int page);
    void ShowWaitCursor(bool on);
    // The notes, the first-start hint, the everyday keys and the columns' fit (once, with the
    // controls).
    void SetUpFeedback();
    // The first-start hint from the channel store (no channels in either list).
    void UpdateFirstStartHint();
    // A drained graph event: the end of a played file puts its note on the picture.
    void OnGraphEvent(const GraphEvent& event);
    // The end-of-file note goes once the file plays on from elsewhere (sought, another file,
    // another graph).
    void CheckEndOfFileNote();
    // Space, R, Ctrl+Left/Right and the digits; true when the key was taken.
    bool HandleEverydayKey(int key, Qt::KeyboardModifiers modifiers);
    CGraphManager* Graph() const { return m_session.Graph(); }
    IFrontEnd* Device() const { return m_session.Device(); }

    MainContext m_ctx;
    CViewerSession& m_session;
    CQueuedUiThread m_uiThread;

    std::unique_ptr<CVideoWindow> m_video;
    std::unique_ptr<CMixerVolume> m_master;
    std::unique_ptr<CMixerVolume> m_wave;
    std::unique_ptr<CVolumeKeeper> m_volumeKeeper;  // saved master and wave volumes
    bool m_volumeControlsUsable = false;
    std::unique_ptr<CMprisMainWindow> m_playerWindow;  // lent to m_ctx.player
    int m_firstTick = 1;
    QTimer m_clockTimer;      // 1
    QTimer m_recordingTimer;  // 2
    QTimer m_statusTimer;     // 3
    QTimer m_eventEndTimer;   // 4
    CListCtrlEx* m_list = nullptr;
    std::unique_ptr<CResizeCtrl> m_layout;
    std::array<QPointer<QWidget>, 3> m_pages;  // recording 206, settings 207, information 208
    int m_sortColumn = -1;
    int m_sortAscending = 0;
    QSlider* m_slider = nullptr;
    QCheckBox* m_mute = nullptr;
    QLabel* m_clock = nullptr;
    QLabel* m_speaker = nullptr;
    CHoverButton* m_closeButton = nullptr;
    CHoverButton* m_recordButton = nullptr;
    CHoverButton* m_settingsButton = nullptr;
    CHoverButton* m_aboutButton = nullptr;
    CHoverButton* m_infoButton = nullptr;
    bool m_destroyed = false;
    bool m_videoClosedByUser = false;
    std::unique_ptr<CPictureNotes> m_notes;
    std::unique_ptr<CFirstStartHint> m_hint;
    std::unique_ptr<CEverydayKeys> m_keys;
    std::unique_ptr<CColumnFit> m_columnFit;
    QTimer m_endOfFileCheck;                // while the end-of-file note shows
    std::int64_t m_endOfFilePosition = -1;  // the slider's position at the end
};
