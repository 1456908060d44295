// The recording and playback page offscreen, with an owner that runs the session's recording
// control over a scripted graph side, an answering chooser and a settable clock: record and
// stop, the automatic stop, the free-space watch, a recording that ends by itself, the transport
// buttons, the slider's hold / release / seek, opening a recording, choosing the recording
// folder and dragging.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>

#include <chrono>
#include <functional>
#include <optional>
#include <memory>
#include <string>
#include <vector>

#include "base/LogFile.h"
#include "session/RecordingControl.h"
#include "tests/common/FreshLogPerTest.h"
#include "ui/Artwork.h"
#include "ui/HoverButton.h"
#include "ui/ProSliderCtrl.h"
#include "ui/RecordPlay.h"
#include "ui/RecordingChooser.h"
#include "ui/RecordingFeedback.h"

namespace {

// The fixture puts the page between a scripted owner, a chooser with prepared answers and a
// settable clock, and the tests press the page's buttons or call its handlers. Recording commands
// travel from the page through a real recording control to the owner's inner graph side, and the
// control reports back to the page as its listener. Every command that gets through is appended to
// one list of strings, so a test can compare exact order across both sides. Time passes for the
// control only when a test moves the clock and ticks it. This path is set in main before the tests
// run, and LogText reads the log from it.
QString g_logPath;

QString LogText() {
    // Opened and read anew on each call, so lines logged since the last call are included. A log
    // that cannot be opened gives an empty string, which makes a contains check fail instead of
    // stopping the test.
    QFile file(g_logPath);
    return file.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(file.readAll()) : QString();
}

// The session's commands and the page's owner as the page sees them: state flags to set,
// every call recorded in order. The recording commands go to a real recording control over
// the scripted graph side, which tells the page.
class CRecordingOwner : public ISessionCommands, public IRecordPlayOwner {
public:
    // The defaults describe plain live viewing: a graph is there, no file is played and nothing is
    // buffered. Tests change them directly, without any notice to the page.
    bool active = true, playback = false, timeShifting = false;
    bool recording = false;  // the source is writing
    // Any value but S_OK leaves the recording flag false, yet a path is still set, so the control
    // has a file name to report.
    HRESULT startResult = S_OK;
    bool formsPath = true;  // false: no recording path can be formed
    // The page shows thousands of this unit as MB, so 400'000 reads as 400.0 MB. The default lies
    // well above the 524288 a recording must leave free; -1 stands for space that cannot be
    // measured.
    std::int64_t freeSpace = 10'000'000;
    // Both are percentages for the slider: the place of the thumb and how far the channel is
    // filled.
    std::int64_t position = 0, available = 0;
    QString folder = "/videos";
    // Set by a start and kept after the stop; it is empty when formsPath is false.
    QString path;
    QWidget* window = nullptr;
    // Shared by the session commands and the graph side, so "Stop" and "Run" appear once and in
    // true order whether the page or the control caused them. Plain state queries are not
    // recorded.
    std::vector<std::string> calls;

    // The graph side of the recording control.
    class Graph : public IRecorder {
    public:
        explicit Graph(CRecordingOwner& o) : m_o(o) {}
        bool IsGraphActive() const override { return m_o.active; }
        bool IsPlayback() const override { return m_o.playback; }
        // The path is set before the result is judged, so a failed start still names its file.
        // Recording becomes true only with both a path and S_OK: with E_FAIL the path is there but
        // nothing is being written.
        HRESULT StartRecording() override {
            m_o.calls.push_back("StartRecording");
            m_o.path = m_o.formsPath ? m_o.folder + "/News 24_17-12-2026_13_05_09.ts" : QString();
            m_o.recording = m_o.formsPath && m_o.startResult == S_OK;
            return m_o.startResult;
        }
        bool IsRecording() const override { return m_o.recording; }
        std::string RecordingPath() const override { return m_o.path.toStdString(); }
        // Goes through the owner's own command, so a stop from the control leaves the same "Stop"
        // entry and clears the same recording flag as a stop from the page.
        void StopGraph() override { m_o.StopGraphs(); }
        void RunGraph() override { m_o.RunGraphs(); }
        std::int64_t RefreshFreeSpace() override { return m_o.freeSpace; }
        std::string RecordingFolder() const override { return m_o.folder.toStdString(); }

    private:
        CRecordingOwner& m_o;
    };
    // Declared before the control, which is constructed with a reference to it; members are
    // initialised in the order of declaration.
    Graph graph{*this};
    CRecordingControl control{graph};

    // --- ISessionCommands ---
    bool IsGraphActive() const override { return active; }
    bool IsPlayback() const override { return playback; }
    bool IsTimeShifting() const override { return timeShifting; }
    bool IsRecording() const override { return recording; }
    int SwitchToRow(int row) override {
        calls.push_back("SwitchToRow=" + std::to_string(row));
        return 0;
    }
    // Next and Previous leave the entries "SwitchToRow=1" and "SwitchToRow=-1", not names of their
    // own.
    int Next() override { return SwitchToRow(1); }
    int Previous() override { return SwitchToRow(-1); }
    void ShowList(int mode) override { calls.push_back("ShowList=" + std::to_string(mode)); }
    int SelectAudioTrack(int track) override {
        calls.push_back("Audio=" + std::to_string(track));
        return 0;
    }
    int SwitchAgain() override {
        // Recorded under a name different from the method's; the folder test expects
        // "SwitchChannel" at the end of a time-shift rebuild.
        calls.push_back("SwitchChannel");
        return 0;
    }
    // Adds no entry itself. The "StartRecording" entry comes from the graph side when the control
    // gets that far, so a start the control refuses leaves the list empty.
    HRESULT StartRecording(std::optional<int> autoStopSeconds) override {
        return control.Start(autoStopSeconds);
    }
    // The control does the stopping through the graph side, which is why an ended recording shows
    // up as "Stop" followed by "Run".
    void StopRecording() override { control.Stop(); }
    void StopGraphs() override {
        calls.push_back("Stop");
        // Stopping the graph also ends the writing, so the control's next question about the
        // recording is answered with no.
        recording = false;
    }
    void RunGraphs() override { calls.push_back("Run"); }
    void PauseGraphs() override { calls.push_back("Pause"); }
    void SeekToStart() override { calls.push_back("SeekToStart"); }
    void SeekToEnd() override { calls.push_back("SeekToEnd"); }
    void SeekToPercent(int percent) override {
        calls.push_back("SeekToPercent=" + std::to_string(percent));
    }
    // Both pointers are written without a check, so callers must pass valid ones.
    HRESULT GetPositionPercent(std::int64_t* p, std::int64_t* a) override {
        *p = position;
        *a = available;
        return S_OK;
    }
    // A default value stands for live viewing, for which the page shows no times.
    PositionTimes times;
    PositionTimes GetPositionTimes() const override { return times; }
    // Clears timeShifting as well, so a caller that wants to rebuild a time-shift graph afterwards
    // has to read that flag before tearing down. The playback flag stays as it was.
    void TearDownGraphs() override {
        calls.push_back("TearDown");
        active = false;
        timeShifting = false;
    }
    HRESULT BuildPlaybackGraph(const std::string& file) override {
        calls.push_back("BuildPlayback=" + file);
        // Leaves the owner in the state of a played file, so later queries by the page see
        // playback.
        active = playback = true;
        return S_OK;
    }
    std::string RecordingFolder() const override { return folder.toStdString(); }
    void SetRecordingFolder(const std::string& f) override {
        calls.push_back("SetRecordingFolder=" + f);
        // Kept as the current folder, so the next folder choice starts from the one chosen last.
        folder = QString::fromStdString(f);
    }
    void PrepareStreamBuffer() override { calls.push_back("PrepareStreamBuffer"); }
    void SetScanning(bool on) override { calls.push_back(on ? "Scanning=1" : "Scanning=0"); }
    bool CanScan() const override { return false; }
    std::optional<ScanOutcome> Scan(bool, const ScanSettings&, IScanView&) override {
        return std::nullopt;
    }
    void StopScan() override {}
    void RequestVolume(const VolumeRequest&) override {}
    double VolumeLevel() const override { return -1.0; }
    bool TimeShiftingPossible() const override { return true; }
    SessionOptions& Options() override { return m_stubOptions; }
    void RequestEventInfo() override {}
    void RequestTimeOffset() override {}
    SessionOptions m_stubOptions;
    void SetTimeShifting(bool) override {}

    // --- IRecordPlayOwner ---
    void WriteProfileString(const char* section, const char* key, const QString& v) override {
        // Flattens the profile entry into one string, for example "Write Video/Path=/videos", so
        // it takes its place in the order of the other calls.
        calls.push_back(std::string("Write ") + section + "/" + key + "=" + v.toStdString());
    }
    QWidget* OwnerWindow() override { return window; }
};

std::chrono::system_clock::time_point TimePoint(const QDateTime& t) {
    // Goes through milliseconds since the epoch, so a local QDateTime and the control's stop time
    // can be compared for exact equality.
    return std::chrono::system_clock::time_point(std::chrono::milliseconds(t.toMSecsSinceEpoch()));
}

// Answers the choosers with the next prepared text (empty: cancelled) and keeps what it was
// asked with.
class CAnsweringChooser : public IRecordingChooser {
public:
    QString answer;
    QString askedFolder, askedPreset;
    // Counts both kinds of question, which lets a test tell a cancelled choice from a chooser that
    // was never asked.
    int asked = 0;

    // Returns at once without opening a dialog; a modal one would block the test. The preset is
    // kept only here, so after ChooseFolder askedPreset still holds the older value.
    QString ChooseRecording(QWidget*, const QString& folder, const QString& preset) override {
        ++asked;
        askedFolder = folder;
        askedPreset = preset;
        return answer;
    }
    QString ChooseFolder(QWidget*, const QString& start) override {
        ++asked;
        askedFolder = start;
        return answer;
    }
};

// Runs the event loop in slices of 20 ms between checks, so real timers can fire meanwhile. The
// condition is tested first, so one that already holds returns true without waiting; a timeout may
// be overrun by about one slice.
bool WaitFor(const std::function<bool()>& done, int timeoutMs) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeoutMs) return false;
        QTest::qWait(20);
    }
    return true;
}

// The page holds on to the owner and the chooser, so they are declared before it: members are
// destroyed in reverse order and the page goes first. A test drives the page through its public
// handlers or through real mouse events.
class RecordPlayPage : public ::testing::Test {
protected:
    void SetUp() override {
        m_now = QDateTime(QDate(2026, 12, 17), QTime(13, 5, 9));
        m_page = std::make_unique<CRecordPlay>(m_owner, m_owner, &m_chooser);
        // The lambda reads m_now on every call, so moving that member is enough to move the
        // control's time. Clock and listener are in place before any test can start a recording.
        m_owner.control.SetClock([this] { return TimePoint(m_now); });
        m_owner.control.SetListener(m_page.get());
        // Shown last, because the position timer runs only while the page is visible.
        m_page->show();
    }

    template <typename W>
    W* Control(int id) {
        // Each control carries its numeric id as object name, and the search also demands the
        // given widget type. A missing one is reported with its id here, before the caller gets
        // the null pointer.
        W* w = m_page->findChild<W*>(QString::number(id));
        EXPECT_NE(w, nullptr) << id;
        return w;
    }
    QTimeEdit* Picker() { return Control<QTimeEdit>(CRecordPlay::IDC_DURATION); }
    // The controls a recording disables: the box, the picker and the two browse buttons.
    std::vector<bool> RecordingControlsEnabled() {
        std::vector<bool> out;
        for (int id : {1021, 1024, 1026, 1029}) out.push_back(Control<QWidget>(id)->isEnabled());
        return out;
    }
    void RecordWithAutoStop(QTime duration) {
        // The box and the picker are set before the press, because the press fixes the stop time;
        // later changes of the picker do not move it.
        Control<QCheckBox>(CRecordPlay::IDC_AUTOSTOP)->setChecked(true);
        Picker()->setTime(duration);
        m_page->OnRecord();
        // A failed assertion here leaves only this helper, not the test that called it.
        ASSERT_TRUE(m_page->IsRecordingFromPage());
    }
    // One recording check a second later on the control's clock.
    void CheckAfterOneSecond() {
        // The clock moves before the tick, so the check sees the new second. No real time passes,
        // which is how half an hour of recording can be tested in a loop.
        m_now = m_now.addSecs(1);
        m_owner.control.OnTick();
    }
    // Empty until the first recording with an automatic stop. After that the value outlives its
    // recording, which the test with a zero duration relies on.
    std::optional<std::chrono::system_clock::time_point> StopTime() const {
        return m_owner.control.StopTime();
    }
    // The control checks the recording (the window's timer 2 runs) while a recording runs.
    bool ChecksRun() const { return m_owner.control.IsRecording(); }

    // The control's whole notion of time. It does not drive the page's position timer, which runs
    // in real time or is called by hand.
    QDateTime m_now;
    CRecordingOwner m_owner;
    CAnsweringChooser m_chooser;
    std::unique_ptr<CRecordPlay> m_page;
};

TEST_F(RecordPlayPage, OpensWithItsControlsPicturesAndPositionTimer) {
    EXPECT_EQ(m_page->objectName(), "206");
    EXPECT_EQ(m_page->windowTitle(), "Recording and Playback");
    for (int id : {1010, 1011, 1012, 1014, 1015, 1016}) {
        auto* b = Control<CHoverButton>(id);
        // Ends the test here when the button is missing, since the next line uses the pointer.
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->size(), QSize(42, 24)) << id;
    }
    for (int id : {1026, 1029}) EXPECT_EQ(Control<CHoverButton>(id)->size(), QSize(21, 19)) << id;
    EXPECT_EQ(m_page->RecordButtonBitmap(), CRecordPlay::kRecordBitmap);
    for (int id : {1025, 1028}) EXPECT_TRUE(Control<QLineEdit>(id)->isReadOnly()) << id;
    EXPECT_EQ(Control<QLineEdit>(1028)->text(), "/videos");
    EXPECT_EQ(Control<QCheckBox>(1021)->text(), "&Automatic Stop");
    EXPECT_FALSE(Control<QCheckBox>(1021)->isChecked());
    EXPECT_EQ(Picker()->displayFormat(), "HH:mm:ss");
    EXPECT_EQ(Picker()->time(), QTime(0, 0, 0));
    auto* slider = Control<CProSliderCtrl>(1027);
    EXPECT_EQ(slider->minimum(), 0);
    EXPECT_EQ(slider->maximum(), 100);
    EXPECT_EQ(slider->value(), 0);
    EXPECT_EQ(slider->FillValue(), 0);
    EXPECT_EQ(StopTime(), std::nullopt);

    // Timer 1 runs while the page is shown; the recording checks only while recording.
    EXPECT_TRUE(m_page->IsPositionTimerRunning());
    EXPECT_FALSE(ChecksRun());
    // Hiding and showing take effect on the timer at once, so no event loop has to run before the
    // checks.
    m_page->hide();
    EXPECT_FALSE(m_page->IsPositionTimerRunning());
    m_page->show();
    EXPECT_TRUE(m_page->IsPositionTimerRunning());
}

TEST(RecordPlayArtwork, StripsHoldThreeFramesOnTheTransparentColour) {
    struct Case {
        int id;
        QSize size;
    } cases[] = {{209, {126, 24}}, {210, {126, 24}}, {211, {126, 24}}, {212, {126, 24}},
                 {213, {126, 24}}, {214, {126, 24}}, {216, {126, 24}}, {215, {63, 19}}};
    // Each strip holds three frames side by side, so its width is three times that of its button:
    // 126 / 3 = 42 for the transport buttons and 63 / 3 = 21 for the browse buttons, matching the
    // sizes the page gives them.
    for (const Case& c : cases) {
        const QImage strip = MakeRecordPlayStrip(c.id);
        ASSERT_EQ(strip.size(), c.size) << c.id;
        // The corner must have exactly the colour the button treats as transparent, or the picture
        // would show a box around its shape.
        EXPECT_EQ(strip.pixel(0, 0), CHoverButton::kTransparent) << c.id;
        const int w = c.size.width() / 3;
        const QImage released = strip.copy(0, 0, w, c.size.height());
        // The second and third frames are compared with the first only, not with each other.
        EXPECT_NE(released, strip.copy(w, 0, w, c.size.height())) << c.id;
        EXPECT_NE(released, strip.copy(2 * w, 0, w, c.size.height())) << c.id;
    }
    // The two record pictures differ: grey at rest, red while recording.
    EXPECT_NE(MakeRecordPlayStrip(214), MakeRecordPlayStrip(216));
    // An id that belongs to no strip gives a null image.
    EXPECT_TRUE(MakeRecordPlayStrip(203).isNull());
}

TEST_F(RecordPlayPage, RecordAndStopFromLiveViewing) {
    m_page->OnRecord();
    // Recording from live viewing starts on the running graph: no stop, teardown or run comes
    // before it.
    EXPECT_EQ(m_owner.calls, (std::vector<std::string>{"StartRecording"}));
    EXPECT_TRUE(m_page->IsRecordingFromPage());
    EXPECT_EQ(m_page->RecordButtonBitmap(), CRecordPlay::kRecordingBitmap);
    EXPECT_EQ(Control<QLineEdit>(1025)->text(), "/videos/News 24_17-12-2026_13_05_09.ts");
    EXPECT_EQ(RecordingControlsEnabled(), (std::vector<bool>{false, false, false, false}));
    EXPECT_TRUE(ChecksRun());

    // A second press while recording starts nothing.
    m_page->OnRecord();
    EXPECT_EQ(m_owner.calls.size(), 1u);

    m_page->OnStop();
    // After the recording has stopped the graph is run again, so live viewing goes on instead of
    // ending on a still picture.
    EXPECT_EQ(m_owner.calls, (std::vector<std::string>{"StartRecording", "Stop", "Run"}));
    EXPECT_FALSE(m_page->IsRecordingFromPage());
    EXPECT_EQ(m_page->RecordButtonBitmap(), CRecordPlay::kRecordBitmap);
    EXPECT_EQ(RecordingControlsEnabled(), (std::vector<bool>{true, true, true, true}));
    EXPECT_FALSE(ChecksRun());
}

TEST_F(RecordPlayPage, RecordDoesNothingInPlaybackOrWithoutAGraph) {
    struct Case {
        bool active, playback;
    } cases[] = {{true, true}, {false, false}};
    for (const Case& c : cases) {
        m_owner.active = c.active;
        m_owner.playback = c.playback;
        // Pressed through the button and not through the handler, so the result is the same
        // whether the button is disabled or the page refuses the press.
        Control<CHoverButton>(CRecordPlay::IDC_RECORD)->click();
        EXPECT_TRUE(m_owner.calls.empty()) << c.active << c.playback;
        EXPECT_FALSE(m_page->IsRecordingFromPage());
        EXPECT_EQ(m_page->RecordButtonBitmap(), CRecordPlay::kRecordBitmap);
        EXPECT_FALSE(ChecksRun());
    }
}

TEST_F(RecordPlayPage, StopWithoutARecordingFreezesThePictureUntilPlay) {
    m_page->OnStop();
    // With no recording to end there is no "Run" after the stop, so the picture stays still until
    // Play.
    EXPECT_EQ(m_owner.calls, (std::vector<std::string>{"Stop"}));
    m_page->OnPlay();
    EXPECT_EQ(m_owner.calls, (std::vector<std::string>{"Stop", "Run"}));

    // Without a graph the stop has nothing to stop.
    m_owner.calls.clear();
    m_owner.active = false;
    m_page->OnStop();
    EXPECT_TRUE(m_owner.calls.empty());
}

TEST_F(RecordPlayPage, TransportButtonsActOnTheActiveGraphOnly) {
    // Play is disabled during live viewing, so a played file is set up to make all four buttons
    // usable.
    m_owner.playback = true;
    const std::pair<int, const char*> buttons[] = {
        {1010, "SeekToStart"}, {1012, "Run"}, {1014, "Pause"}, {1016, "SeekToEnd"}};
    for (const auto& [id, call] : buttons) {
        m_owner.calls.clear();
        m_owner.active = true;
        m_page->OnPositionTimer();  // the buttons follow the graph's state with the tick
        // Cleared again after the tick, so only what the click causes is compared.
        m_owner.calls.clear();
        QTest::mouseClick(Control<CHoverButton>(id), Qt::LeftButton);
        EXPECT_EQ(m_owner.calls, (std::vector<std::string>{call})) << id;
        m_owner.calls.clear();
        // No tick is called after this change, so the button may still be enabled from before. The
        // press itself has to find that the graph is gone.
        m_owner.active = false;
        QTest::mouseClick(Control<CHoverButton>(id), Qt::LeftButton);
        EXPECT_TRUE(m_owner.calls.empty()) << id;
    }
}

TEST_F(RecordPlayPage, AutomaticStopEndsThirtyMinutesAfterTheRecordPressWhileThePickerCountsDown) {
    // Saved before the checks start, as every check moves m_now.
    const QDateTime pressed = m_now;
    RecordWithAutoStop(QTime(0, 30, 0));
    EXPECT_EQ(StopTime(), TimePoint(pressed.addSecs(1800)));
    // The first 1799 checks must leave the recording running. Check k shows 30 minutes less k
    // seconds: 00:29:59 after the first and 00:00:01 after the last of the loop.
    for (int k = 1; k < 1800; ++k) {
        CheckAfterOneSecond();
        ASSERT_TRUE(m_page->IsRecordingFromPage()) << k;
        ASSERT_EQ(Picker()->time(), QTime(0, 30, 0).addSecs(-k)) << k;
    }
    EXPECT_FALSE(Picker()->isEnabled());
    // The 1800th check falls exactly on the stop time, and reaching it is enough; it need not be
    // passed.
    CheckAfterOneSecond();
    EXPECT_FALSE(m_page->IsRecordingFromPage());
    EXPECT_EQ(m_owner.calls, (std::vector<std::string>{"StartRecording", "Stop", "Run"}));
    EXPECT_TRUE(Picker()->isEnabled());
    EXPECT_TRUE(LogText().contains("Recording stopped: automatic stop\n"));
}

TEST_F(RecordPlayPage, AZeroDurationKeepsThePreviousStopTime) {
    // The first recording with 00:00:00: the zero date applies, so the first check ends it.
    RecordWithAutoStop(QTime(0, 0, 0));
    CheckAfterOneSecond();
    EXPECT_FALSE(m_page->IsRecordingFromPage());

    // After a recording with ten minutes, 00:00:00 keeps that stop time.
    const QDateTime tenMinutesOn = m_now.addSecs(600);
    RecordWithAutoStop(QTime(0, 10, 0));
    m_page->OnStop();
    RecordWithAutoStop(QTime(0, 0, 0));
    EXPECT_EQ(StopTime(), TimePoint(tenMinutesOn));
    // Jumps to one second before the stop time instead of ticking 599 times; the end depends on
    // the clock, not on the number of checks.
    m_now = tenMinutesOn.addSecs(-1);
    m_owner.control.OnTick();
    EXPECT_TRUE(m_page->IsRecordingFromPage());
    CheckAfterOneSecond();
    EXPECT_FALSE(m_page->IsRecordingFromPage());
}

TEST_F(RecordPlayPage, SetAutoStopDurationWhileRecordingChangesThePickerButNotTheStopTime) {
    const QDateTime pressed = m_now;
    RecordWithAutoStop(QTime(0, 30, 0));
    for (int k = 0; k < 10; ++k) CheckAfterOneSecond();
    // Ten checks off 00:30:00 leave 00:29:50.
    EXPECT_EQ(Picker()->time(), QTime(0, 29, 50));

    // The arguments are hours and minutes. The picker takes the new duration and counts on from
    // there, while the stop time stays 30 minutes after the press.
    m_page->SetAutoStopDuration(0, 5);
    EXPECT_EQ(Picker()->time(), QTime(0, 5, 0));
    EXPECT_EQ(StopTime(), TimePoint(pressed.addSecs(1800)));
    CheckAfterOneSecond();
    EXPECT_EQ(Picker()->time(), QTime(0, 4, 59));

    // Counted down to zero before the stop time, the picker holds at 00:00:00.
    m_page->SetAutoStopDuration(0, 0);
    // One second less than 00:00:00 would wrap round to 23:59:59 in a QTime, so the countdown has
    // to stop at zero. The recording goes on, because the stop time is still ahead.
    CheckAfterOneSecond();
    EXPECT_EQ(Picker()->time(), QTime(0, 0, 0));
    EXPECT_TRUE(m_page->IsRecordingFromPage());
    // Showing the page again while recording keeps the counting picker.
    m_page->hide();
    m_page->show();
    EXPECT_EQ(Picker()->time(), QTime(0, 0, 0));
    m_page->OnStop();
}

TEST_F(RecordPlayPage, TheDurationIsShownWhenThePageIsShownAndIgnoresNoTimeOfDay) {
    m_page->SetAutoStopDuration(1, 45);
    EXPECT_EQ(m_page->AutoStopDuration(), QTime(1, 45, 0));
    EXPECT_EQ(Picker()->time(), QTime(1, 45, 0));
    Picker()->setTime(QTime(0, 3, 0));  // the user's own choice lasts until the page is hidden
    m_page->hide();
    m_page->show();
    // Showing the page puts the stored duration back, so the 00:03:00 picked by hand is gone.
    EXPECT_EQ(Picker()->time(), QTime(1, 45, 0));
    // Event information can tell more than a day or nonsense: the duration stays.
    for (auto [h, m] : {std::pair{24, 0}, {99, 59}, {1, 60}, {-1, 0}}) {
        // A time of day has hours 0 to 23 and minutes 0 to 59. Each pair breaks one of these
        // bounds, and 24:00 and 1:60 miss by just one. A refused pair must change neither the
        // stored duration nor the picker.
        m_page->SetAutoStopDuration(h, m);
        EXPECT_EQ(m_page->AutoStopDuration(), QTime(1, 45, 0)) << h << ":" << m;
        EXPECT_EQ(Picker()->time(), QTime(1, 45, 0)) << h << ":" << m;
    }
}

TEST_F(RecordPlayPage, FreeSpaceBelowTheReserveOrUnmeasurableStopsWithinOneCheck) {
    // The limit is 524288: exactly that much lets the recording go on, one less stops it. A failed
    // measurement, -1, counts as too little, so a drive that cannot be measured is not recorded
    // to.
    struct Case {
        std::int64_t freeSpace;
        bool goesOn;
    } cases[] = {{524287, false}, {524288, true}, {-1, false}, {0, false}};
    for (const Case& c : cases) {
        m_owner.calls.clear();
        // Already low when recording is pressed; the start succeeds all the same, and the first
        // check ends it.
        m_owner.freeSpace = c.freeSpace;
        m_page->OnRecord();
        CheckAfterOneSecond();
        EXPECT_EQ(m_page->IsRecordingFromPage(), c.goesOn) << c.freeSpace;
        if (c.goesOn) {
            EXPECT_EQ(m_owner.calls, (std::vector<std::string>{"StartRecording"}));
            // The next case must begin idle, since a press on Record during a recording starts
            // nothing.
            m_page->OnStop();
        } else {
            EXPECT_EQ(m_owner.calls, (std::vector<std::string>{"StartRecording", "Stop", "Run"}))
                << c.freeSpace;
            // The log gives the number as measured, so the unmeasurable case reads "free space
            // -1".
            EXPECT_TRUE(LogText().contains(
                QString("Recording stopped: free space %1 in /videos\n").arg(c.freeSpace)));
        }
    }
}

TEST_F(RecordPlayPage, ARecordingThatEndsByItselfReturnsThePageToIdle) {
    m_page->OnRecord();
    CheckAfterOneSecond();
    ASSERT_TRUE(m_page->IsRecordingFromPage());
    m_owner.recording = false;  // a write error: the source closed the file
    // The owner changed its flag without telling anyone, so the control learns of the end only
    // with this check. It then stops and runs the graph itself to bring the picture back.
    CheckAfterOneSecond();
    EXPECT_FALSE(m_page->IsRecordingFromPage());
    EXPECT_EQ(m_page->RecordButtonBitmap(), CRecordPlay::kRecordBitmap);
    EXPECT_EQ(RecordingControlsEnabled(), (std::vector<bool>{true, true, true, true}));
    EXPECT_FALSE(ChecksRun());
    EXPECT_EQ(m_owner.calls, (std::vector<std::string>{"StartRecording", "Stop", "Run"}));
    EXPECT_TRUE(LogText().contains(
        "Recording ended: /videos/News 24_17-12-2026_13_05_09.ts is no longer written\n"));

    // A start that fails shows as recording only until the first check, and the log says the
    // file was never written.
    m_owner.calls.clear();
    m_owner.startResult = E_FAIL;
    m_page->OnRecord();
    // The failed result is not judged at the press. The page shows a recording until the first
    // check finds nothing being written.
    EXPECT_TRUE(m_page->IsRecordingFromPage());
    CheckAfterOneSecond();
    EXPECT_FALSE(m_page->IsRecordingFromPage());
    EXPECT_TRUE(LogText().contains(
        "Recording not started: /videos/News 24_17-12-2026_13_05_09.ts cannot be written\n"));
    // Still the one entry from the first part: a file that was never written is logged as not
    // started, not as ended.
    EXPECT_EQ(LogText().count("Recording ended: "), 1);

    // Without a path (none could be formed) nothing claims a file that was never there.
    m_owner.formsPath = false;
    // The whole log is kept for comparison, so any new line of whatever wording would be noticed.
    // The start result is still E_FAIL here.
    const QString before = LogText();
    m_page->OnRecord();
    EXPECT_TRUE(m_page->IsRecordingFromPage());
    CheckAfterOneSecond();
    EXPECT_FALSE(m_page->IsRecordingFromPage());
    EXPECT_EQ(LogText(), before);
}

// Each way a recording fails says so on the page: the headline on the status line, the
// message with the folder, the free space and what to do below the buttons; the page returns
// to idle, and the file field does not keep the name of a file that was never made.
TEST_F(RecordPlayPage, EveryFailureIsToldOnThePageWithTheFolderAndTheFreeSpace) {
    // A real folder is needed, as the outcome depends on whether the recording's file is on the
    // disk.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    m_owner.folder = dir.path();
    // Stands for an earlier recording. It must come back when the new file was never made and give
    // way to the new name when it was.
    Control<QLineEdit>(CRecordPlay::IDC_RECORDFILE)->setText("/videos/older.ts");
    const struct {
        const char* name;
        bool opens;         // the source starts writing
        bool fileMade;      // the file is on the disk
        bool stopsWriting;  // the source stops writing after the first check
        std::int64_t freeSpace;
        RecordingProblem problem;
        const char* says;
    } cases[] = {
        {"read-only folder", false, false, false, 9'000'000, RecordingProblem::NotStarted,
         "9000 MB free.\nChoose another video path with the folder button, or make the folder "
         "writable."},
        {"below the reserve", true, true, false, 400'000, RecordingProblem::BelowReserve,
         "only 400.0 MB free; a recording keeps 524.3 MB free.\nFree some space"},
        {"write error", true, true, true, 9'000'000, RecordingProblem::WriteError,
         "9000 MB free.\nCheck the drive"},
        {"disk full", true, true, true, 0, RecordingProblem::DiskFull,
         ", 0.0 MB free.\nFree some space"},
        // Filled before the source failed a write: the check finds no room left.
        {"disk filled", true, true, false, 0, RecordingProblem::DiskFull,
         ", 0.0 MB free.\nFree some space"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        m_owner.startResult = c.opens ? S_OK : E_FAIL;
        // A case that first records for a second needs enough space to pass its first check, and
        // so gets its own value only afterwards. "below the reserve" and "disk filled" are short
        // of space from the press on.
        m_owner.freeSpace = c.opens && !c.stopsWriting ? c.freeSpace : 9'000'000;
        const QString file = dir.filePath("News 24_17-12-2026_13_05_09.ts");
        // Every case uses the same file name, so a file left by the case before would make a
        // failed start look like a written one.
        QFile::remove(file);
        m_page->OnRecord();
        ASSERT_TRUE(m_page->IsRecordingFromPage());
        // The scripted graph side writes nothing to disk, so the test puts the file there in its
        // place.
        if (c.fileMade) {
            QFile out(file);
            ASSERT_TRUE(out.open(QIODevice::WriteOnly));
            out.write(QByteArray(300 * 1024, 'x'));
        }
        if (c.stopsWriting) {
            CheckAfterOneSecond();  // written for a second
            ASSERT_TRUE(m_page->IsRecordingFromPage());
            // Cleared after a check that found the recording in order, so the next check sees
            // writing that has stopped and not a start that failed.
            m_owner.recording = false;
        }
        // For "disk full" this drops to 0 together with the end of the writing, which is what
        // tells it from "write error", where 9'000'000 is still free.
        m_owner.freeSpace = c.freeSpace;
        CheckAfterOneSecond();
        EXPECT_FALSE(m_page->IsRecordingFromPage());
        EXPECT_EQ(m_page->RecordButtonBitmap(), CRecordPlay::kRecordBitmap);
        RecordingFailure expected;
        // The headline is compared by the kind of problem alone; folder and free space are checked
        // in the message below.
        expected.problem = c.problem;
        EXPECT_EQ(m_page->StatusText(), CRecordingFeedback::Headline(expected));
        EXPECT_TRUE(m_page->MessageText().startsWith("Folder: " + dir.path() + ", "))
            << m_page->MessageText().toStdString();
        EXPECT_TRUE(m_page->MessageText().contains(QString::fromUtf8(c.says)))
            << m_page->MessageText().toStdString();
        // Every kind of failure must offer this way out. Case is ignored because the phrase can
        // open a sentence, as it does for the read-only folder.
        EXPECT_TRUE(
            m_page->MessageText().contains("choose another video path", Qt::CaseInsensitive));
        EXPECT_EQ(Control<QLineEdit>(CRecordPlay::IDC_RECORDFILE)->text(),
                  c.fileMade ? file : QString("/videos/older.ts"));
        Control<QLineEdit>(CRecordPlay::IDC_RECORDFILE)->setText("/videos/older.ts");
    }
    // The next recording clears what the last failure said.
    m_owner.startResult = S_OK;
    m_owner.freeSpace = 9'000'000;
    m_page->OnRecord();
    EXPECT_TRUE(m_page->MessageText().isEmpty());
    // The last digit of the seconds is left open, so a slow run does not fail the test.
    EXPECT_TRUE(m_page->StatusText().startsWith("Recording 0:00:0"));
}

// While a recording runs the status line counts its time and the file's size; an ordinary
// stop keeps the tally.
TEST_F(RecordPlayPage, TheStatusLineShowsTheElapsedTimeAndTheSize) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    m_owner.folder = dir.path();
    m_page->OnRecord();
    // The file does not exist yet, and a missing file counts as size 0.
    EXPECT_EQ(m_page->StatusText(), "Recording 0:00:00, 0 KB");
    QFile out(dir.filePath("News 24_17-12-2026_13_05_09.ts"));
    ASSERT_TRUE(out.open(QIODevice::WriteOnly));
    // The size is shown in units of 1024 * 1024 bytes: 3145728 bytes are 3.0 MB, where a million
    // bytes to the MB would give 3.1.
    out.write(QByteArray(3 * 1024 * 1024, 'x'));
    // Without the flush part of the data could still sit in the QFile's buffer, and the size on
    // disk would be smaller.
    out.flush();
    // The tick reads the size again and renews the status line, so the test need not wait for the
    // timer.
    m_page->OnPositionTimer();
    EXPECT_TRUE(m_page->StatusText().endsWith(", 3.0 MB")) << m_page->StatusText().toStdString();
    m_page->OnStop();
    EXPECT_TRUE(m_page->StatusText().startsWith("Recorded 0:00:0"))
        << m_page->StatusText().toStdString();
    EXPECT_TRUE(m_page->StatusText().endsWith(", 3.0 MB"));
    EXPECT_TRUE(m_page->MessageText().isEmpty());
}

// Every button says what it does (with its key); Play is disabled while live viewing runs,
// where it would do nothing, and usable for a file, while time shifting and for a held picture.
TEST_F(RecordPlayPage, EveryButtonHasATipAndPlayIsDisabledWhileWatchingLive) {
    for (auto* b : m_page->findChildren<CHoverButton*>())
        EXPECT_FALSE(b->toolTip().isEmpty()) << b->objectName().toStdString();
    EXPECT_EQ(Control<CHoverButton>(CRecordPlay::IDC_RECORD)->toolTip(), "Record (R)");
    EXPECT_EQ(Control<CHoverButton>(CRecordPlay::IDC_PAUSE)->toolTip(), "Pause (Space)");
    auto* play = Control<CHoverButton>(CRecordPlay::IDC_PLAY);
    // The flags the owner reports and whether Play is usable then. An active graph is not enough:
    // playback or time shifting must be on too.
    const struct {
        bool active, playback, timeShifting;
        bool enabled;
    } cases[] = {{true, false, false, false},
                 {true, true, false, true},
                 {true, false, true, true},
                 {false, false, false, false}};
    for (const auto& c : cases) {
        m_owner.active = c.active, m_owner.playback = c.playback;
        m_owner.timeShifting = c.timeShifting;
        // The button follows the owner's state with a tick, not at the moment the flags change.
        m_page->OnPositionTimer();
        EXPECT_EQ(play->isEnabled(), c.enabled) << c.active << c.playback << c.timeShifting;
    }
    m_owner.active = true, m_owner.playback = false, m_owner.timeShifting = false;
    // The owner still reports live viewing after the pause, so the page has to remember by itself
    // that the picture is held.
    m_page->OnPause();  // a held live picture can be played again
    EXPECT_TRUE(play->isEnabled());
    m_owner.calls.clear();
    m_page->OnPlay();
    EXPECT_EQ(m_owner.calls, std::vector<std::string>{"Run"});
    // Playing ends the hold, so Play is disabled again at once, without a tick.
    EXPECT_FALSE(play->isEnabled());
}

// The page shows the position as times with every tick: position and length of a played
// file, how far behind live while time shifting ("live" at the edge), nothing while live.
TEST_F(RecordPlayPage, ThePositionIsShownAsTimes) {
    m_owner.times.playback = true;
    // 65'000 ms are 1:05 and 600'000 ms are 10:00; the hour is left out when there is none.
    m_owner.times.positionMs = 65'000;
    m_owner.times.lengthMs = 600'000;
    m_page->OnPositionTimer();
    EXPECT_EQ(m_page->TimesText(), "1:05 / 10:00");
    // Starts from an empty value so that the playback flag and its times do not carry over into
    // the time-shift case.
    m_owner.times = PositionTimes{};
    m_owner.times.timeShifting = true;
    m_owner.times.behindLiveMs = 35'000;
    m_page->OnPositionTimer();
    EXPECT_EQ(m_page->TimesText(), "-0:35");
    // 300 ms behind is close enough to be called live, instead of showing a delay of zero seconds.
    m_owner.times.behindLiveMs = 300;
    m_page->OnPositionTimer();
    EXPECT_EQ(m_page->TimesText(), "live");
    m_owner.times = PositionTimes{};
    m_page->OnPositionTimer();
    EXPECT_EQ(m_page->TimesText(), "");
}

TEST_F(RecordPlayPage, GraphsTornDownUnderARecordingLeaveThePageIdleOnStop) {
    m_page->OnRecord();
    // Both flags are cleared directly, as if the graph had gone without the page being told. Stop
    // then has no graph to act on, so neither "Stop" nor "Run" may follow, but the page must still
    // leave its recording state.
    m_owner.active = false;
    m_owner.recording = false;
    m_owner.calls.clear();
    m_page->OnStop();
    EXPECT_TRUE(m_owner.calls.empty());
    EXPECT_FALSE(m_page->IsRecordingFromPage());
    EXPECT_EQ(m_page->RecordButtonBitmap(), CRecordPlay::kRecordBitmap);
    EXPECT_EQ(RecordingControlsEnabled(), (std::vector<bool>{true, true, true, true}));
}

// The slider's thumb rectangle as the style places it.
QRect ThumbRect(QSlider* slider) {
    // The slider's own method for filling this option is protected, so the fields are copied by
    // hand. The style places the handle by range and slider position, so these must match the
    // widget for the rectangle to lie on the real thumb.
    QStyleOptionSlider opt;
    opt.initFrom(slider);
    opt.subControls = QStyle::SC_All;
    opt.orientation = slider->orientation();
    opt.minimum = slider->minimum();
    opt.maximum = slider->maximum();
    opt.sliderPosition = slider->sliderPosition();
    opt.sliderValue = slider->value();
    opt.singleStep = slider->singleStep();
    opt.pageStep = slider->pageStep();
    opt.tickPosition = slider->tickPosition();
    opt.upsideDown = false;
    return slider->style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle,
                                           slider);
}

void SendMouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButtons held) {
    // A move has no button that caused it, while press and release name the left one. The held
    // buttons are those after the event: the left button for a press or a drag, none for a
    // release.
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, at, w->mapToGlobal(at), button, held, Qt::NoModifier);
    // Delivered before the call returns, so the effect can be checked on the next line.
    QApplication::sendEvent(w, &e);
}

TEST_F(RecordPlayPage, TheHeldThumbDoesNotJumpBackAndItsReleaseSeeks) {
    m_owner.playback = true;
    m_owner.position = 10;
    m_owner.available = 100;
    auto* slider = Control<CProSliderCtrl>(1027);
    m_page->OnPositionTimer();
    ASSERT_EQ(slider->value(), 10);
    EXPECT_EQ(slider->FillValue(), 100);

    const QPoint grab = ThumbRect(slider).center();
    SendMouse(slider, QEvent::MouseButtonPress, grab, Qt::LeftButton);
    // Half the slider's width is roughly half the range, so the thumb goes from 10 to somewhere
    // near 60. The exact value depends on the style, so it is read back and only required to be
    // above 40.
    SendMouse(slider, QEvent::MouseMove, grab + QPoint(slider->width() / 2, 0), Qt::LeftButton);
    const int dragged = slider->value();
    ASSERT_GT(dragged, 40);
    EXPECT_TRUE(m_page->IsTracking());
    // The graph moves on while the thumb is held. The tick must not pull the slider back to 12,
    // and dragging alone must not seek yet.
    m_owner.position = 12;
    m_page->OnPositionTimer();
    EXPECT_EQ(slider->value(), dragged);
    EXPECT_TRUE(m_owner.calls.empty());

    SendMouse(slider, QEvent::MouseButtonRelease, grab + QPoint(slider->width() / 2, 0),
              Qt::NoButton);
    EXPECT_FALSE(m_page->IsTracking());
    // Only the release seeks, once and to the last value shown, with the graph paused before and
    // run after.
    EXPECT_EQ(m_owner.calls, (std::vector<std::string>{
                                 "Pause", "SeekToPercent=" + std::to_string(dragged), "Run"}));
    m_owner.position = dragged + 1;
    m_page->OnPositionTimer();
    EXPECT_EQ(slider->value(), dragged + 1);

    // A click on the channel beside the thumb steps the slider but seeks nothing; the
    // display follows the graph again once the button is up.
    m_owner.calls.clear();
    const QPoint beside(4, slider->height() / 2);
    SendMouse(slider, QEvent::MouseButtonPress, beside, Qt::LeftButton);
    // A press beside the thumb counts as holding the slider too, so a tick cannot move it while
    // the button is down.
    EXPECT_TRUE(m_page->IsTracking());
    SendMouse(slider, QEvent::MouseButtonRelease, beside, Qt::NoButton);
    EXPECT_FALSE(m_page->IsTracking());
    EXPECT_TRUE(m_owner.calls.empty());
    m_page->OnPositionTimer();
    // The step made by the click was never sent to the graph, so the next tick puts the graph's
    // own position back.
    EXPECT_EQ(slider->value(), dragged + 1);
}

TEST_F(RecordPlayPage, ThePositionTimerMovesTheSlider) {
    m_owner.position = 40;
    m_owner.available = 75;
    auto* slider = Control<CProSliderCtrl>(1027);
    // Here the real timer has to do the work; five seconds leave room for a slow machine.
    EXPECT_TRUE(WaitFor([&] { return slider->value() == 40 && slider->FillValue() == 75; }, 5000));
}

TEST_F(RecordPlayPage, OpeningARecordingTearsDownAndPlaysIt) {
    m_owner.active = false;  // acts in every state
    m_chooser.answer = "/videos/older.ts";
    Control<QLineEdit>(1025)->setText("/videos/last.ts");
    QTest::mouseClick(Control<CHoverButton>(1026), Qt::LeftButton);
    EXPECT_EQ(m_chooser.askedFolder, "/videos");
    EXPECT_EQ(m_chooser.askedPreset, "/videos/last.ts");
    EXPECT_EQ(Control<QLineEdit>(1025)->text(), "/videos/older.ts");
    // The old graph is torn down before the new one is built, even though the owner reports no
    // active graph.
    EXPECT_EQ(m_owner.calls,
              (std::vector<std::string>{"TearDown", "BuildPlayback=/videos/older.ts"}));

    // Cancelled: nothing changes.
    m_owner.calls.clear();
    m_chooser.answer.clear();
    m_page->OnOpenFile();
    // The second question was asked and answered with nothing, so the unchanged state comes from
    // the cancelled choice.
    EXPECT_EQ(m_chooser.asked, 2);
    EXPECT_TRUE(m_owner.calls.empty());
    EXPECT_EQ(Control<QLineEdit>(1025)->text(), "/videos/older.ts");
}

TEST_F(RecordPlayPage, ChoosingTheRecordingFolderWritesItAndRebuildsATimeShiftGraph) {
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        bool timeShifting;
        // The calls expected before the new folder is set: a teardown if a time-shift graph is
        // running, otherwise none.
        std::vector<std::string> aroundPrepare;
    } cases[] = {{true, {"TearDown"}}, {false, {}}};
    int n = 0;
    for (const Case& c : cases) {
        // Neither "rec1" nor "deeper" exists yet, so the page has to create more than one level
        // before the folder can be used.
        const QString folder = dir.path() + "/rec" + QString::number(++n) + "/deeper";
        m_owner.calls.clear();
        m_owner.timeShifting = c.timeShifting;
        m_chooser.answer = folder;
        QTest::mouseClick(Control<CHoverButton>(1029), Qt::LeftButton);
        std::vector<std::string> expected = c.aroundPrepare;
        for (std::string s :
             {"SetRecordingFolder=" + folder.toStdString(),
              "Write Video/Path=" + folder.toStdString(), std::string("PrepareStreamBuffer")})
            expected.push_back(s);
        // The scripted teardown has cleared the time-shifting flag by then, so this call proves
        // that the page read the flag beforehand.
        if (c.timeShifting) expected.push_back("SwitchChannel");
        EXPECT_EQ(m_owner.calls, expected);
        EXPECT_TRUE(QDir(folder).exists());
        EXPECT_EQ(Control<QLineEdit>(1028)->text(), folder);
    }
    m_owner.calls.clear();
    m_chooser.answer.clear();
    m_page->OnChooseFolder();
    EXPECT_TRUE(m_owner.calls.empty());
    // The chooser starts from the folder accepted last, the second case's, even though this choice
    // is then cancelled.
    EXPECT_EQ(m_chooser.askedFolder, dir.path() + "/rec2/deeper");
}

TEST(RecordPlayChooser, TheRealDialogsOfferExistingRecordingsAndFolders) {
    // The dialogs are only built, never run, so nothing blocks. The preset lies in another folder
    // on purpose: the dialog must still open in the folder it was given.
    const auto open = CDialogRecordingChooser::MakeRecordingDialog(nullptr, QDir::tempPath(),
                                                                   "/elsewhere/last.ts");
    EXPECT_EQ(open->nameFilters(), QStringList{"TS (*.ts)"});
    EXPECT_EQ(open->fileMode(), QFileDialog::ExistingFile);
    EXPECT_EQ(open->acceptMode(), QFileDialog::AcceptOpen);
    EXPECT_TRUE(open->testOption(QFileDialog::ReadOnly));
    // Compared by canonical path, since the temporary folder can be reached through a symbolic
    // link.
    EXPECT_EQ(QDir(open->directory()).canonicalPath(), QDir(QDir::tempPath()).canonicalPath());
    const auto folder = CDialogRecordingChooser::MakeFolderDialog(nullptr, QDir::tempPath());
    EXPECT_EQ(folder->fileMode(), QFileDialog::Directory);
    EXPECT_TRUE(folder->testOption(QFileDialog::ShowDirsOnly));
}

TEST_F(RecordPlayPage, DraggingThePageMovesTheMainWindowBySameDistance) {
    QWidget main;
    main.setGeometry(300, 200, 400, 300);
    main.show();
    // The owner has no window in the other tests; it is set before the press so the drag has a
    // main window to take along.
    m_owner.window = &main;
    m_page->move(50, 60);
    const QPoint pageStart = m_page->pos();
    const QPoint mainStart = main.pos();
    const QSize mainSize = main.size();
    // Below the record file's label, on no control.
    const QPoint onPage(4, 60);
    // Mouse events on a child control would not drag the page, so the point must lie on the page
    // itself.
    ASSERT_EQ(m_page->childAt(onPage), nullptr);
    SendMouse(m_page.get(), QEvent::MouseButtonPress, onPage, Qt::LeftButton);
    SendMouse(m_page.get(), QEvent::MouseMove, onPage + QPoint(30, 20), Qt::LeftButton);
    // The page has already moved by (30, 20), so the same local point now maps to a screen
    // position further on. The release must therefore end the drag without moving anything again.
    SendMouse(m_page.get(), QEvent::MouseButtonRelease, onPage + QPoint(30, 20), Qt::NoButton);
    EXPECT_EQ(m_page->pos(), pageStart + QPoint(30, 20));
    EXPECT_EQ(main.pos(), mainStart + QPoint(30, 20));
    EXPECT_EQ(main.size(), mainSize);
}

}  // namespace

int main(int argc, char** argv) {
    // Has to be set before the QApplication is constructed, which picks the platform then. A
    // platform already chosen in the environment is kept, so the tests can also be watched on a
    // screen.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Lives until main returns, so the folder with the log outlasts the tests and is removed
    // afterwards.
    QTemporaryDir logDir;
    if (!logDir.isValid()) {
        fprintf(stderr, "no temporary folder for the log\n");
        return 1;
    }
    g_logPath = logDir.filePath("logfile.txt");
    ::testing::InitGoogleTest(&argc, argv);
    // Gets the same path that LogText reads, before the first test runs. Checks such as the count
    // of "Recording ended: " lines need a log without lines from other tests.
    vorn_test::FreshLogPerTest(g_logPath.toStdString());
    return RUN_ALL_TESTS();
}
