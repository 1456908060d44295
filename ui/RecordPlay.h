#pragma once
// CRecordPlay: the recording and playback page (dialog 206), docked beside the main window.
// Records the channel being watched into the recording folder, stops the recording by itself
// after a set duration or when the recording drive runs low, opens a recording for playback,
// moves through the seek window with the transport buttons and the position slider, and
// changes the recording folder.
//
// Everything outside the page comes through IRecordPlayOwner (the main window implements it)
// and the two file choosers through IRecordingChooser, so the page runs offscreen in tests.
// The clock is replaceable too: an automatic stop half an hour ahead is tested in seconds.
#include "ui/DockedPage.h"
#include <QDateTime>
#include <QPoint>
#include <QTime>
#include <QTimer>
#include <cstdint>
#include <functional>
#include <memory>

#include "base/HResult.h"

class CHoverButton;
class CProSliderCtrl;
class IRecordingChooser;
class QCheckBox;
class QLineEdit;
class QTimeEdit;

// The page's owner: the graphs, the recording folder and the channel switch.
class IRecordPlayOwner {
public:
    virtual ~IRecordPlayOwner() = default;

    // --- graph state ---
    virtual bool IsGraphActive() const = 0;
    virtual bool IsPlayback() const = 0;
    virtual bool IsTimeShifting() const = 0;
    // A recording is being written; false as soon as the source stopped writing (a write
    // error ends a recording by itself).
    virtual bool IsRecording() const = 0;

    // --- recording and transport (the graph manager's operations) ---
    // Starts writing the channel being watched to the recording folder and runs the graphs.
    virtual HRESULT StartRecording() = 0;
    // The full path of the running (or last) recording.
    virtual QString RecordingPath() const = 0;
    // Ends a running recording, then stops the rendering graph (the picture stands).
    virtual void StopGraph() = 0;
    // Clears a user pause and runs the graphs.
    virtual void RunGraph() = 0;
    // Pauses the graphs as a user pause.
    virtual void PauseGraph() = 0;
    virtual void SeekToStart() = 0;
    virtual void SeekToEnd() = 0;
    virtual void SeekToPercent(int percent) = 0;
    // Position and available extent in the seek window, 0..100 each.
    virtual HRESULT GetPositionPercent(std::int64_t* position, std::int64_t* available) = 0;

    // --- playback ---
    virtual void TearDownGraphs() = 0;
    // Builds and runs the playback graph of `path` in the video window.
    virtual HRESULT BuildPlaybackGraph(const QString& path) = 0;

    // --- recording folder ---
    virtual QString RecordingFolder() const = 0;
    // Makes `folder` the recording folder of the application (and of the next recording).
    virtual void SetRecordingFolder(const QString& folder) = 0;
    // Writes a text setting to the settings store at once.
    virtual void WriteProfileString(const char* section, const char* key, const QString& value) = 0;
    // Measures the recording drive's free space again (units of the free-space measure, -1 when
    // the folder cannot be measured) and keeps it as the application's value.
    virtual std::int64_t RefreshFreeSpace() = 0;
    // Sets up the recording folder and the stream buffer in it.
    virtual void PrepareStreamBuffer() = 0;
    // Switches to the channel at the main window's selected position (rebuilds the graphs).
    virtual void SwitchToSelectedChannel() = 0;
    // The window that moves with the page while the user drags it; may be null.
    virtual QWidget* OwnerWindow() = 0;
};

class CRecordPlay : public CDockedPage {
    Q_OBJECT
public:
    static constexpr int kDialogId = 206;
    static constexpr int kPositionTimerId = 1;
    static constexpr int kPositionTimerMs = 300;
    static constexpr int kRecordingTimerId = 2;
    static constexpr int kRecordingTimerMs = 1000;
    // The recording drive must keep this much free (free-space units); below it, or when the
    // drive cannot be measured, a recording ends at the next check.
    static constexpr std::int64_t kFreeSpaceReserve = 524288;

    // Control ids (also the widgets' object names).
    enum : int {
        IDC_TOSTART = 1010,
        IDC_STOP = 1011,
        IDC_PLAY = 1012,
        IDC_PAUSE = 1014,
        IDC_RECORD = 1015,
        IDC_TOEND = 1016,
        IDC_AUTOSTOP = 1021,
        IDC_DURATION = 1024,
        IDC_RECORDFILE = 1025,
        IDC_OPENFILE = 1026,
        IDC_POSITION = 1027,
        IDC_VIDEOPATH = 1028,
        IDC_BROWSEFOLDER = 1029,
    };
    // Bitmaps of the record button: idle and while recording.
    static constexpr int kRecordBitmap = 214;
    static constexpr int kRecordingBitmap = 216;

    using Clock = std::function<QDateTime()>;

    // `chooser` is borrowed; null: the real file dialogs.
    explicit CRecordPlay(IRecordPlayOwner& owner, IRecordingChooser* chooser = nullptr,
                         QWidget* parent = nullptr);
    ~CRecordPlay() override;

    // The local time the page works with (default: the system's).
    void SetClock(Clock clock);

    // The duration the picker shows when the page is shown, hours:minutes:00; while a
    // recording runs the picker counts down from it and the stop time stays. Values that are
    // no time of day (hours above 23, minutes above 59, negatives) are ignored.
    void SetAutoStopDuration(int hours, int minutes);
    QTime AutoStopDuration() const { return m_autoStopDuration; }

    // --- commands (the buttons call these; the main window sends OnStop before a switch) ---
    void OnToStart();       // 1010
    void OnStop();          // 1011
    void OnPlay();          // 1012
    void OnPause();         // 1014
    void OnRecord();        // 1015
    void OnToEnd();         // 1016
    void OnOpenFile();      // 1026
    void OnChooseFolder();  // 1029

    // One tick of timer 1 (slider from the seek window) and of timer 2 (recording check).
    void OnPositionTimer();
    void OnRecordingCheck();

    // --- state (tests) ---
    bool IsRecordingFromPage() const { return m_recording != 0; }
    bool IsTracking() const { return m_tracking != 0; }
    bool IsPositionTimerRunning() const { return m_positionTimer.isActive(); }
    bool IsRecordingTimerRunning() const { return m_recordingTimer.isActive(); }
    QDateTime StopTime() const { return m_stopTime; }
    int RecordButtonBitmap() const { return m_recordBitmap; }

protected:
    QWidget* DragCompanion() const override { return m_owner.OwnerWindow(); }
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void InitDialog();
    void SetRecordBitmap(int bitmapId);
    void EnableRecordingControls(bool enable);
    void ReturnToIdle();
    void OnSliderAction();
    void OnThumbReleased();

    IRecordPlayOwner& m_owner;
    std::unique_ptr<IRecordingChooser> m_ownChooser;
    IRecordingChooser* m_chooser = nullptr;
    Clock m_clock;

    // Members, in the order they are initialised.
    CHoverButton* m_toStart = nullptr;       // 1010
    CHoverButton* m_stop = nullptr;          // 1011
    CHoverButton* m_play = nullptr;          // 1012
    CHoverButton* m_pause = nullptr;         // 1014
    CHoverButton* m_record = nullptr;        // 1015
    CHoverButton* m_toEnd = nullptr;         // 1016
    CHoverButton* m_openFile = nullptr;      // 1026
    CHoverButton* m_browseFolder = nullptr;  // 1029
    CProSliderCtrl* m_position = nullptr;    // 1027
    QTimeEdit* m_duration = nullptr;         // 1024
    // Local time at which the automatic stop ends the recording; the zero date until the
    // first recording with a duration, so a first recording with 00:00:00 ends at once.
    QDateTime m_stopTime;
    QTime m_autoStopDuration{0, 0, 0};
    QTimer m_positionTimer;   // timer 1
    QTimer m_recordingTimer;  // timer 2
    int m_tracking = 0;
    int m_recording = 0;
    bool m_recordingWritten = false;  // the source has been seen writing the recording

    QLineEdit* m_recordFile = nullptr;  // 1025
    QLineEdit* m_videoPath = nullptr;   // 1028
    QCheckBox* m_autoStop = nullptr;    // 1021
    int m_recordBitmap = kRecordBitmap;
};
