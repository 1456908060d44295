/*
 * Builds the recording and playback page and keeps it in step with the session. Commands flow one
 * way and state another: the record and stop buttons only ask the session, while m_recording, the
 * file field and the record picture change when the OnRecording callbacks arrive. While the page
 * is visible, a timer refreshes the status line, the play button, the times and the slider. Two
 * flags steer this: m_tracking keeps the timer off the slider thumb during a user's gesture, and
 * m_held remembers that this page's pause or stop froze the picture. Paths cross the session
 * boundary as encoded byte strings and are QString inside the page.
 */
#include "ui/RecordPlay.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QTimeEdit>

#include <algorithm>

#include "app/StringTable.h"
#include "base/LogFile.h"
#include "ui/Artwork.h"
#include "ui/DialogUnits.h"
#include "ui/ElidedPathEdit.h"
#include "ui/HoverButton.h"
#include "ui/ProSliderCtrl.h"
#include "ui/RecordingChooser.h"
#include "ui/RecordingFeedback.h"

namespace {
// Clamps before narrowing, so a value outside the slider's 0 to 100 range cannot reach it: -5
// gives 0 and 130 gives 100.
int Percent(std::int64_t value) {
    return static_cast<int>(std::clamp<std::int64_t>(value, 0, 100));
}
}  // namespace

// A chooser passed in is used but not owned; without one the page creates the dialog version and
// m_ownChooser keeps it alive as long as the page. BuildControls must come before InitDialog,
// which dereferences the widgets created there.
CRecordPlay::CRecordPlay(ISessionCommands& session, IRecordPlayOwner& owner,
                         IRecordingChooser* chooser, QWidget* parent)
    : CDockedPage(parent), m_session(session), m_owner(owner), m_chooser(chooser) {
    setObjectName(QString::number(kDialogId));
    if (m_chooser == nullptr) {
        m_ownChooser = std::make_unique<CDialogRecordingChooser>();
        m_chooser = m_ownChooser.get();
    }
    m_positionTimer.setInterval(kPositionTimerMs);
    connect(&m_positionTimer, &QTimer::timeout, this, &CRecordPlay::OnPositionTimer);
    BuildControls();
    InitDialog();
}

CRecordPlay::~CRecordPlay() = default;

void CRecordPlay::BuildControls() {
    // The layout is in dialog units of an 8-point dialog font: 11 pixels at 96 dpi.
    QFont dialogFont = font();
    // A pixel size rather than a point size keeps the font independent of the screen's dpi
    // setting. The same font feeds the CDialogUnits conversion below, so text and geometry are
    // measured alike.
    dialogFont.setPixelSize(11);
    setFont(dialogFont);
    const CDialogUnits du(dialogFont);
    // The height of the main window it docks beside; the last lines tell what went wrong.
    setFixedSize(du.X(200), du.Y(118));

    // Places a widget by dialog units and names it after its control id. Id 0 marks the two plain
    // captions, which get no object name. The widget is returned so that creation, placing and the
    // member assignment fit in one expression.
    auto place = [&du](auto* widget, int id, int x, int y, int w, int h) {
        if (id != 0) widget->setObjectName(QString::number(id));
        widget->setGeometry(du.Rect(x, y, w, h));
        return widget;
    };
    // Picture buttons take the size of one frame of their strip at their place.
    auto button = [&du, this](int id, int x, int y) {
        auto* b = new CHoverButton(this);
        b->setObjectName(QString::number(id));
        b->move(du.X(x), du.Y(y));
        return b;
    };

    auto* fileLabel = place(new QLabel(tr("Recording File"), this), 0, 0, 7, 68, 8);
    m_recordFile = place(new CElidedPathEdit(this), IDC_RECORDFILE, 72, 5, 99, 12);
    m_openFile = button(IDC_OPENFILE, 176, 5);
    auto* pathLabel = place(new QLabel(tr("Video Path"), this), 0, 0, 22, 68, 8);
    m_videoPath = place(new QLineEdit(this), IDC_VIDEOPATH, 72, 21, 99, 12);
    m_browseFolder = button(IDC_BROWSEFOLDER, 176, 21);
    for (QLabel* label : {fileLabel, pathLabel}) label->setAlignment(Qt::AlignRight);
    // Both fields only display a path. The values change through the choosers or the recording
    // callbacks, so typing and keyboard focus are turned off.
    for (QLineEdit* edit : {static_cast<QLineEdit*>(m_recordFile), m_videoPath}) {
        edit->setReadOnly(true);
        edit->setFocusPolicy(Qt::NoFocus);
    }

    m_status = place(new QLabel(this), IDC_STATUS, 4, 36, 192, 10);
    m_status->setAlignment(Qt::AlignCenter);
    m_message = place(new QLabel(this), IDC_MESSAGE, 4, 95, 192, 23);
    m_message->setWordWrap(true);
    QFont messageFont = dialogFont;
    messageFont.setPixelSize(10);  // three lines below the buttons
    m_message->setFont(messageFont);
    m_message->setAlignment(Qt::AlignLeft | Qt::AlignTop);

    m_times = place(new QLabel(this), IDC_TIMES, 143, 51, 54, 10);
    m_times->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    m_autoStop = place(new QCheckBox(tr("&Automatic Stop"), this), IDC_AUTOSTOP, 0, 51, 80, 10);
    m_duration = place(new QTimeEdit(this), IDC_DURATION, 85, 49, 56, 12);
    m_duration->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_duration->setButtonSymbols(QAbstractSpinBox::UpDownArrows);

    m_position = place(new CProSliderCtrl(this), IDC_POSITION, 11, 66, 178, 15);
    m_position->setTickPosition(QSlider::NoTicks);
    // Lets eventFilter see the mouse, key and wheel events that end a gesture on the slider;
    // without it m_tracking would stay set after a keyboard step and the timer would stop moving
    // the thumb.
    m_position->installEventFilter(this);

    m_toStart = button(IDC_TOSTART, 16, 81);
    m_stop = button(IDC_STOP, 44, 81);
    m_play = button(IDC_PLAY, 72, 81);
    m_pause = button(IDC_PAUSE, 100, 81);
    m_record = button(IDC_RECORD, 128, 81);
    m_toEnd = button(IDC_TOEND, 156, 81);

    connect(m_toStart, &QAbstractButton::clicked, this, &CRecordPlay::OnToStart);
    connect(m_stop, &QAbstractButton::clicked, this, &CRecordPlay::OnStop);
    connect(m_play, &QAbstractButton::clicked, this, &CRecordPlay::OnPlay);
    connect(m_pause, &QAbstractButton::clicked, this, &CRecordPlay::OnPause);
    connect(m_record, &QAbstractButton::clicked, this, &CRecordPlay::OnRecord);
    connect(m_toEnd, &QAbstractButton::clicked, this, &CRecordPlay::OnToEnd);
    connect(m_openFile, &QAbstractButton::clicked, this, &CRecordPlay::OnOpenFile);
    connect(m_browseFolder, &QAbstractButton::clicked, this, &CRecordPlay::OnChooseFolder);

    // Slider notifications: any scroll action marks the user as tracking; releasing the thumb
    // seeks; the end of the gesture (button or key released) ends tracking (eventFilter).
    connect(m_position, &QAbstractSlider::actionTriggered, this, &CRecordPlay::OnSliderAction);
    connect(m_position, &QAbstractSlider::sliderPressed, this, &CRecordPlay::OnSliderAction);
    connect(m_position, &QAbstractSlider::sliderReleased, this, &CRecordPlay::OnThumbReleased);
}

void CRecordPlay::InitDialog() {
    setWindowTitle(LoadString(vorn_strings::kRecordingAndPlayback));
    m_duration->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    m_duration->setTime(m_autoStopDuration);

    const std::pair<CHoverButton*, int> pictures[] = {
        {m_toStart, 210},          {m_stop, 209},  {m_play, 213},     {m_pause, 212},
        {m_record, kRecordBitmap}, {m_toEnd, 211}, {m_openFile, 215}, {m_browseFolder, 215},
    };
    for (const auto& [b, bitmap] : pictures) b->SetBitmap(MakeRecordPlayStrip(bitmap));
    // Keeps the value RecordButtonBitmap reports equal to the picture just set in the loop, which
    // bypasses SetRecordBitmap.
    m_recordBitmap = kRecordBitmap;
    const std::pair<CHoverButton*, QString> tips[] = {
        {m_toStart, tr("To the start")},
        {m_stop, tr("Stop")},
        {m_play, tr("Play (Space)")},
        {m_pause, tr("Pause (Space)")},
        {m_record, tr("Record (R)")},
        {m_toEnd, tr("To the end (live)")},
        {m_openFile, tr("Open a recording to play it")},
        {m_browseFolder, tr("Choose the video path (recordings and time shifting)")},
    };
    for (const auto& [b, tip] : tips) b->SetToolTip(tip);
    m_position->setToolTip(
        tr("Position: drag to seek (Ctrl+Left and Ctrl+Right step back and forward)"));

    m_position->SetDrawBackground(false);
    m_position->SetFillRange(0, 100);
    // The slider counts in whole percent of the seek window, the unit Percent delivers and
    // OnThumbReleased passes to SeekToPercent. Changing this range means changing both of those as
    // well.
    m_position->setRange(0, 100);
    m_position->setValue(0);
    m_position->SetFillValue(0);

    m_videoPath->setText(Folder());
}

// Asks the session on every call instead of keeping a copy, so the choosers start in the folder
// currently in force. decodeName is the counterpart of the encodeName used in OnChooseFolder.
QString CRecordPlay::Folder() const {
    return QFile::decodeName(m_session.RecordingFolder().c_str());
}

// Called at the start and the end of a recording. repaint draws at once instead of waiting for the
// event loop, so the new picture shows even if more work follows in the same call.
void CRecordPlay::SetRecordBitmap(int bitmapId) {
    m_recordBitmap = bitmapId;
    m_record->SetBitmap(MakeRecordPlayStrip(bitmapId));
    m_record->repaint();
}

// Locks what must not change under a running recording: the stop time shown by the picker, the
// file and the folder. The transport buttons are left alone.
void CRecordPlay::EnableRecordingControls(bool enable) {
    for (QWidget* w : {static_cast<QWidget*>(m_autoStop), static_cast<QWidget*>(m_duration),
                       static_cast<QWidget*>(m_openFile), static_cast<QWidget*>(m_browseFolder)})
        w->setEnabled(enable);
}

// QTime does the range check: 1 and 30 become 01:30:00, while 24 and 0 form an invalid time and
// leave both the stored duration and the picker as they were.
void CRecordPlay::SetAutoStopDuration(int hours, int minutes) {
    const QTime duration(hours, minutes, 0);
    if (!duration.isValid()) return;
    m_autoStopDuration = duration;
    m_duration->setTime(duration);
}

QString CRecordPlay::StatusText() const {
    return m_status->text();
}

QString CRecordPlay::MessageText() const {
    return m_message->text();
}

QString CRecordPlay::TimesText() const {
    return m_times->text();
}

// During a recording the picker holds the time left, so the stored duration is put back only when
// none runs. UpdateTransport is called here because the play button may be out of date after a
// hidden period without timer ticks.
void CRecordPlay::showEvent(QShowEvent* event) {
    if (!m_recording) m_duration->setTime(m_autoStopDuration);
    UpdateTransport();
    if (!m_positionTimer.isActive()) m_positionTimer.start();
    QDialog::showEvent(event);
}

// Stops the polling while nobody can see it. The recording callbacks do not depend on this timer
// and still update the hidden page.
void CRecordPlay::hideEvent(QHideEvent* event) {
    m_positionTimer.stop();
    QDialog::hideEvent(event);
}

void CRecordPlay::OnToStart() {
    if (m_session.IsGraphActive()) m_session.SeekToStart();
}

// The method is public and can be reached without a click, so it applies the button's enabled
// state itself. m_held is cleared before UpdateTransport; in a live picture without time shifting,
// play then goes grey again unless the session still reports a user pause.
void CRecordPlay::OnPlay() {
    if (!m_play->isEnabled()) return;
    if (m_session.IsGraphActive()) m_session.RunGraphs();
    m_held = false;
    UpdateTransport();
}

// The hold is recorded only when there was a graph to pause. UpdateTransport then sees m_held and
// enables play, the way back out of the pause even in a plain live picture.
void CRecordPlay::OnPause() {
    if (m_session.IsGraphActive()) {
        m_session.PauseGraphs();
        m_held = true;
    }
    UpdateTransport();
}

// Without an active graph play is off in every case. For a running live picture with no time-shift
// buffer, seekable and m_held are both false, so play is off until a pause or stop sets m_held or
// the session reports a user pause.
void CRecordPlay::UpdateTransport() {
    const bool active = m_session.IsGraphActive();
    const bool seekable = m_session.IsPlayback() || m_session.IsTimeShifting();
    m_play->setEnabled(active && (seekable || m_held || m_session.IsPausedByUser()));
}

void CRecordPlay::OnToEnd() {
    if (m_session.IsGraphActive()) m_session.SeekToEnd();
}

// Only sends the request. m_recording stays 0 until OnRecordingStarted, so a start that fails
// leaves the page in its idle state. An unchecked box passes no value at all, which differs from
// passing 0; a picker at 01:30:00 passes 5400 seconds.
void CRecordPlay::OnRecord() {
    if (m_recording) return;
    std::optional<int> autoStop;
    if (m_autoStop->isChecked()) {
        const QTime t = m_duration->time();
        // 00:00:00 keeps the previous stop time (none on the first recording: it ends at once).
        autoStop = t.isValid() ? t.hour() * 3600 + t.minute() * 60 + t.second() : 0;
    }
    m_session.StartRecording(autoStop);
}

// During a recording the button ends just the recording and returns before StopGraphs. A further
// press, once OnRecordingEnded has cleared m_recording, stops the picture.
void CRecordPlay::OnStop() {
    if (m_recording) {
        m_session.StopRecording();
        return;
    }
    // Without a recording the picture stands until play.
    if (m_session.IsGraphActive()) {
        m_session.StopGraphs();
        m_held = true;
    }
    UpdateTransport();
}

void CRecordPlay::OnRecordingStarted(const std::string& path) {
    SetRecordBitmap(kRecordingBitmap);
    // Must be read before the new path overwrites the field; OnRecordingFailed restores it when
    // the file was never created.
    m_fileBefore = m_recordFile->text();
    m_path = QFile::decodeName(path.c_str());
    m_recordFile->setText(m_path);
    EnableRecordingControls(false);
    m_recording = 1;
    // UpdateRecordingStatus returns early unless m_recording is set and this clock is valid, so
    // both come before the call at the end.
    m_elapsed.start();
    m_message->clear();
    // Removes the dark red, bold style a previous failure may have left on the status line.
    m_status->setStyleSheet(QString());
    UpdateRecordingStatus();
}

// Sets the page back to idle for every reason, then writes the final tally unless the reason is
// one of the two failures. The picker keeps its counted-down value until the next showEvent, which
// finds m_recording at 0 and restores the stored duration.
void CRecordPlay::OnRecordingEnded(RecordingEnd reason) {
    SetRecordBitmap(kRecordBitmap);
    EnableRecordingControls(true);
    m_recording = 0;
    // A failure has put its words on the status line; an ordinary end keeps the tally.
    if (reason != RecordingEnd::NotWritten && reason != RecordingEnd::FreeSpace) {
        const qint64 bytes = m_path.isEmpty() ? 0 : QFileInfo(m_path).size();
        m_status->setText(tr("Recorded %1, %2")
                              .arg(CRecordingFeedback::Duration(m_elapsed.elapsed()),
                                   CRecordingFeedback::Size(bytes)));
    }
    // Comes last because the tally above still reads the elapsed time.
    m_elapsed.invalidate();
}

void CRecordPlay::OnRecordingFailed(const RecordingFailure& failure) {
    // The headline on the status line, the folder and what to do below the buttons.
    const QString message = CRecordingFeedback::Message(failure);
    // Dark red: the record button's dot stays the only bright red of the page.
    m_status->setStyleSheet(QStringLiteral("color: #8b0000; font-weight: bold;"));
    m_status->setText(CRecordingFeedback::Headline(failure));
    // The labels have little room, one line here and about three below the buttons, so both carry
    // the whole message as a tooltip in case the text is cut.
    m_status->setToolTip(message);
    m_message->setText(CRecordingFeedback::Where(failure) + QLatin1Char('\n') +
                       CRecordingFeedback::Advice(failure));
    m_message->setToolTip(message);
    // The name of a file that was never made is no recording to open.
    if (m_path.isEmpty() || !QFileInfo::exists(m_path)) m_recordFile->setText(m_fileBefore);
}

// A new QFileInfo on each call matters, since an existing one may answer with a cached size. An
// empty path counts as 0 bytes.
void CRecordPlay::UpdateRecordingStatus() {
    if (!m_recording || !m_elapsed.isValid()) return;
    const qint64 bytes = m_path.isEmpty() ? 0 : QFileInfo(m_path).size();
    m_status->setText(CRecordingFeedback::Running(m_elapsed.elapsed(), bytes));
}

// The comparison with midnight is needed because QTime wraps: 00:00:00 less one second would show
// 23:59:59.
void CRecordPlay::OnRecordingCountDown() {
    const QTime left = m_duration->time();
    if (left.isValid() && left > QTime(0, 0, 0)) m_duration->setTime(left.addSecs(-1));
}

// Status, play button and times come before the percent query, so they stay current when that
// query fails. On failure the slider keeps its last position and fill.
void CRecordPlay::OnPositionTimer() {
    UpdateRecordingStatus();
    UpdateTransport();
    m_times->setText(CRecordingFeedback::Position(m_session.GetPositionTimes()));
    std::int64_t position = 0, available = 0;
    if (FAILED(m_session.GetPositionPercent(&position, &available))) return;
    // Skipped while the user handles the slider, or the thumb would jump back to the playing
    // position under the mouse. The fill still follows. setValue does not emit actionTriggered, so
    // this update does not count as a user action.
    if (!m_tracking) m_position->setValue(Percent(position));
    m_position->SetFillValue(Percent(available));
}

void CRecordPlay::OnSliderAction() {
    m_tracking = 1;
}

// Seeks with the graphs paused and runs them again afterwards, using the slider value as the
// percentage. Tracking stays on throughout, so a timer tick arriving meanwhile cannot move the
// thumb before the value is read.
void CRecordPlay::OnThumbReleased() {
    m_tracking = 1;
    if (m_session.IsGraphActive()) {
        m_session.PauseGraphs();
        m_session.SeekToPercent(m_position->value());
        m_session.RunGraphs();
    }
    m_tracking = 0;  // the end of the drag follows the release
}

// Only observes the slider; passing the event to the base class leaves the slider to handle it
// normally. The filter runs before the slider does. A mouse release therefore clears m_tracking
// first, and OnThumbReleased sets and clears it again around the seek.
bool CRecordPlay::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_position) {
        switch (event->type()) {
            case QEvent::MouseButtonRelease:
            case QEvent::KeyRelease:
                m_tracking = 0;
                break;
            // Clearing the flag right here would be undone, as the slider handles the wheel after
            // this filter and its action sets m_tracking again. The zero timer runs once control
            // is back in the event loop.
            case QEvent::Wheel:
                // A wheel step is a whole gesture: it ends once the slider has taken it.
                QTimer::singleShot(0, this, [this] { m_tracking = 0; });
                break;
            default:
                break;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// A cancelled chooser returns an empty path and leaves the running graphs untouched. Otherwise the
// current graphs are torn down before the playback graph is built.
void CRecordPlay::OnOpenFile() {
    const QString path = m_chooser->ChooseRecording(this, Folder(), m_recordFile->text());
    if (path.isEmpty()) return;
    m_recordFile->setText(path);
    m_session.TearDownGraphs();
    m_session.BuildPlaybackGraph(QFile::encodeName(path).toStdString());
}

// The order matters: note the session's state, tear down, switch the folder, create it, prepare
// the buffer, then start again. A cancel changes nothing.
void CRecordPlay::OnChooseFolder() {
    const QString folder = m_chooser->ChooseFolder(this, Folder());
    if (folder.isEmpty()) return;
    // The time-shift buffer and a recording live in the folder: they move with it.
    const bool rebuild = m_session.IsTimeShifting() || m_session.IsRecording();
    // rebuild is taken before this call, since a torn-down session could no longer tell whether it
    // was time shifting or recording. Tearing down first also ends use of the old folder before
    // the session is given the new one.
    if (rebuild) m_session.TearDownGraphs();
    m_session.SetRecordingFolder(QFile::encodeName(folder).toStdString());
    m_owner.WriteProfileString("Video", "Path", folder);
    // mkpath creates missing parents too and succeeds when the folder already exists. A failure is
    // logged but does not end the change: the setting is already stored and the session already
    // has the new folder.
    if (!QDir().mkpath(folder))
        LogPrintf("Cannot create the recording folder %s\n", folder.toLocal8Bit().constData());
    m_videoPath->setText(folder);
    m_session.PrepareStreamBuffer();
    // Restarts only what was torn down above; otherwise the picture goes on undisturbed.
    if (rebuild) m_session.SwitchAgain();
}
