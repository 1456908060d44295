#pragma once
// CRecordPlay: the recording and playback page (dialog 206), docked beside the main window.
// A view of the session's recording control: its record and stop buttons call the recording
// commands, and it shows what the control tells (IRecordingListener: started, ended, counting
// down), so a recording started or ended elsewhere (keys, the player control, the automatic
// stop with the page closed) shows here the same. It also opens a recording for playback,
// moves through the seek window with the transport buttons and the position slider, and
// changes the recording folder.
//
// Everything outside the page comes through IRecordPlayOwner (the main window implements it)
// and the two file choosers through IRecordingChooser, so the page runs offscreen in tests.
#include "ui/DockedPage.h"
#include <QPoint>
#include <QTime>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <optional>

#include "base/HResult.h"
#include "session/RecordingControl.h"

class CHoverButton;
class CProSliderCtrl;
class IRecordingChooser;
class QCheckBox;
class QLineEdit;
class QTimeEdit;

// The page's owner: the session's commands, the recording folder and the channel switch.
class IRecordPlayOwner {
public:
    virtual ~IRecordPlayOwner() = default;

    // --- graph state ---
    virtual bool IsGraphActive() const = 0;
    virtual bool IsTimeShifting() const = 0;
    // A recording is being written; false as soon as the source stopped writing.
    virtual bool IsRecording() const = 0;

    // --- recording commands (the session's recording control) ---
    // Starts a recording, with the automatic stop that many seconds ahead when given.
    virtual void StartRecording(std::optional<int> autoStopSeconds) = 0;
    // Ends the running recording; the picture runs on.
    virtual void StopRecording() = 0;

    // --- transport (the graph manager's operations) ---
    // Stops the rendering graph (the picture stands).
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
    // Sets up the recording folder and the stream buffer in it.
    virtual void PrepareStreamBuffer() = 0;
    // Switches to the channel at the main window's selected position (rebuilds the graphs).
    virtual void SwitchToSelectedChannel() = 0;
    // The window that moves with the page while the user drags it; may be null.
    virtual QWidget* OwnerWindow() = 0;
};

class CRecordPlay : public CDockedPage, public IRecordingListener {
    Q_OBJECT
public:
    static constexpr int kDialogId = 206;
    static constexpr int kPositionTimerId = 1;
    static constexpr int kPositionTimerMs = 300;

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

    // `chooser` is borrowed; null: the real file dialogs.
    explicit CRecordPlay(IRecordPlayOwner& owner, IRecordingChooser* chooser = nullptr,
                         QWidget* parent = nullptr);
    ~CRecordPlay() override;

    // The duration the picker shows when the page is shown, hours:minutes:00; while a
    // recording runs the picker counts down from it and the stop time stays. Values that are
    // no time of day (hours above 23, minutes above 59, negatives) are ignored.
    void SetAutoStopDuration(int hours, int minutes);
    QTime AutoStopDuration() const { return m_autoStopDuration; }

    // --- the buttons ---
    void OnToStart();       // 1010
    void OnStop();          // 1011
    void OnPlay();          // 1012
    void OnPause();         // 1014
    void OnRecord();        // 1015
    void OnToEnd();         // 1016
    void OnOpenFile();      // 1026
    void OnChooseFolder();  // 1029

    // One tick of timer 1 (slider from the seek window).
    void OnPositionTimer();

    // --- what the recording control tells (the main window passes it on) ---
    // The record picture, the file's path, and the controls a recording disables.
    void OnRecordingStarted(const std::string& path) override;
    void OnRecordingEnded(RecordingEnd reason) override;
    // The disabled picker counts the time left down by a second; it holds at 00:00:00 when a
    // shorter duration was set during the recording, as a time of day cannot go below it.
    void OnRecordingCountDown() override;

    // --- state (tests) ---
    bool IsRecordingFromPage() const { return m_recording != 0; }
    bool IsTracking() const { return m_tracking != 0; }
    bool IsPositionTimerRunning() const { return m_positionTimer.isActive(); }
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
    void OnSliderAction();
    void OnThumbReleased();

    IRecordPlayOwner& m_owner;
    std::unique_ptr<IRecordingChooser> m_ownChooser;
    IRecordingChooser* m_chooser = nullptr;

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
    QTime m_autoStopDuration{0, 0, 0};
    QTimer m_positionTimer;  // timer 1
    int m_tracking = 0;
    int m_recording = 0;  // the control said a recording runs

    QLineEdit* m_recordFile = nullptr;  // 1025
    QLineEdit* m_videoPath = nullptr;   // 1028
    QCheckBox* m_autoStop = nullptr;    // 1021
    int m_recordBitmap = kRecordBitmap;
};
