#pragma once
// CRecordPlay: the recording and playback page (dialog 206), docked beside the main window.
// A view of the session's recording control: its record and stop buttons call the recording
// commands, and it shows what the control tells (IRecordingListener: started, ended, counting
// down), so a recording started or ended elsewhere (keys, the player control, the automatic
// stop with the page closed) shows here the same. It also opens a recording for playback,
// moves through the seek window with the transport buttons and the position slider, and
// changes the recording folder.
//
// The commands go straight to the session (ISessionCommands), the rest through
// IRecordPlayOwner (the main window) and the two file choosers through IRecordingChooser, so
// the page runs offscreen in tests.
#include "ui/DockedPage.h"
#include <QElapsedTimer>
#include <QPoint>
#include <QTime>
#include <QTimer>
#include <cstdint>
#include <memory>
#include <optional>

#include "base/HResult.h"
#include "session/RecordingControl.h"
#include "session/SessionCommands.h"

class CElidedPathEdit;
class CHoverButton;
class CProSliderCtrl;
class IRecordingChooser;
class QCheckBox;
class QLabel;
class QLineEdit;
class QTimeEdit;

// What the page needs of the main window beside the session's commands.
class IRecordPlayOwner {
public:
    virtual ~IRecordPlayOwner() = default;
    // Writes a text setting to the settings store at once.
    virtual void WriteProfileString(const char* section, const char* key, const QString& value) = 0;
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
        IDC_STATUS = 1030,   // the running recording's time and size, or what went wrong
        IDC_MESSAGE = 1031,  // a failed recording's folder, free space and what to do
        IDC_TIMES = 1032,    // position and length, or how far behind live
    };
    // Bitmaps of the record button: idle and while recording.
    static constexpr int kRecordBitmap = 214;
    static constexpr int kRecordingBitmap = 216;

    // `chooser` is borrowed; null: the real file dialogs.
    CRecordPlay(ISessionCommands& session, IRecordPlayOwner& owner,
                IRecordingChooser* chooser = nullptr, QWidget* parent = nullptr);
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
    // A recording could not start or stopped by itself: the page says why, with the folder,
    // the free space and what to do; a file that was never created is not left shown.
    void OnRecordingFailed(const RecordingFailure& failure) override;

    // --- state (tests) ---
    bool IsRecordingFromPage() const { return m_recording != 0; }
    bool IsTracking() const { return m_tracking != 0; }
    bool IsPositionTimerRunning() const { return m_positionTimer.isActive(); }
    int RecordButtonBitmap() const { return m_recordBitmap; }
    QString StatusText() const;
    QString MessageText() const;
    QString TimesText() const;

protected:
    QWidget* DragCompanion() const override { return m_owner.OwnerWindow(); }
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void BuildControls();
    void InitDialog();
    // The session's recording folder as a file name of the page.
    QString Folder() const;
    void SetRecordBitmap(int bitmapId);
    void EnableRecordingControls(bool enable);
    // The status line from the running recording's time and the file's size.
    void UpdateRecordingStatus();
    // Play is usable only where it does something: a file or the time-shift buffer, or a
    // picture held by pause or stop.
    void UpdateTransport();
    void OnSliderAction();
    void OnThumbReleased();

    ISessionCommands& m_session;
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

    CElidedPathEdit* m_recordFile = nullptr;  // 1025
    QLineEdit* m_videoPath = nullptr;         // 1028
    QCheckBox* m_autoStop = nullptr;          // 1021
    int m_recordBitmap = kRecordBitmap;
    QLabel* m_status = nullptr;   // 1030
    QLabel* m_message = nullptr;  // 1031
    QLabel* m_times = nullptr;    // 1032
    QElapsedTimer m_elapsed;      // since the recording started
    QString m_path;               // the running (or last) recording's file
    QString m_fileBefore;         // the file field before the recording started
    bool m_held = false;          // the page's pause or stop holds the picture
};
