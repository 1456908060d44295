// The settings page offscreen, with a recording owner and the emulated module: opening,
// the status tick, the option boxes and their requests, the language message, the immediate
// "FreqOffset" write, the scan buttons' failure paths and dragging.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <memory>
#include <chrono>
#include <thread>
#include <optional>
#include <string>
#include <vector>

#include "app/SettingsStore.h"
#include "base/LogFile.h"
#include "channels/ChannelStore.h"
#include "device/DeviceIo.h"
#include "emu/EmulatedModule.h"
#include "tools/tsgen/TsGenerator.h"
#include "ui/GradientProgressCtrl.h"
#include "si/NetworkTextTables.h"
#include "tests/common/SessionCommandsStub.h"
#include "session/ScanCommand.h"
#include "ui/ScanDialogView.h"
#include "ui/SettingsPage.h"

namespace {

// Stands in for both the settings owner and the session commands, so one object receives what the
// page asks for. Commands with an effect outside the page append a fixed text to `calls`, and
// tests compare that list for content and order. Queries return plain public fields which a test
// sets beforehand. Scanning is not faked: it is passed to a real scan command object.
class CRecordingOwner : public ISettingsOwner, public vorn_test::CSessionCommandsStub {
public:
    // Starts in English. The assignment goes through the reference below into
    // `windowState.english`, so the page, which is given `windowState`, sees the same value.
    CRecordingOwner() { english = 1; }
    bool possible = true;
    // The session's options and the windows' state the page changes in place.
    SessionOptions options;
    WindowState windowState;
    // These references are short names for the flags inside `options` and `windowState`, not
    // copies. A test that sets `timeShifting` before opening the page, or reads it after a click,
    // works on the very value the page changes.
    std::atomic<std::int32_t>& timeShifting = options.timeShifting;
    std::atomic<std::int32_t>& eventInfo = options.eventInfo;
    std::atomic<std::int32_t>& timeSync = options.timeSync;
    std::atomic<std::int32_t>& english = windowState.english;
    bool active = false, playback = false, timeShiftGraph = false, recording = false;
    std::vector<std::string> calls;
    std::unique_ptr<CScanCommand> scans;  // the session's scan commands, on this surface
    // Not owned. The fixture's SetUp points it at its own store, and this must happen before a
    // page asks for Settings(), which dereferences it unchecked.
    CSettingsStore* settings = nullptr;
    QWidget* window = nullptr;
    CNetworkTextTables textTables;

    bool TimeShiftingPossible() const override { return possible; }
    SessionOptions& Options() override { return options; }
    CSettingsStore& Settings() override { return *settings; }
    bool IsGraphActive() const override { return active; }
    bool IsPlayback() const override { return playback; }
    const CNetworkTextTables* TextTables() const override { return &textTables; }
    bool IsTimeShifting() const override { return timeShiftGraph; }
    bool IsRecording() const override { return recording; }
    void PrepareStreamBuffer() override { calls.push_back("PrepareStreamBuffer"); }
    void StopRecording() override { calls.push_back("StopRecording"); }
    // Recorded under the name "SwitchChannel", not under the method's own name, so an expectation
    // on `calls` has to use that text.
    int SwitchAgain() override {
        calls.push_back("SwitchChannel");
        return 0;
    }
    void RequestEventInfo() override { calls.push_back("RequestEventInfo"); }
    void RequestTimeOffset() override { calls.push_back("RequestTimeOffset"); }
    // The state is part of the recorded text, which lets a test check that a scan is bracketed by
    // "Scanning=1" and "Scanning=0".
    void SetScanning(bool on) override { calls.push_back(on ? "Scanning=1" : "Scanning=0"); }
    void SetTimeShifting(bool on) override {
        calls.push_back(on ? "SetTimeShifting(on)" : "SetTimeShifting(off)");
    }
    void TearDownGraphs() override { calls.push_back("TearDown"); }
    void FillChannelList() override { calls.push_back("FillChannelList"); }
    QWidget* OwnerWindow() override { return window; }
    // False as long as no scan command is installed, so a page asking first never reaches the
    // unchecked dereferences in Scan() and StopScan().
    bool CanScan() const override { return scans && scans->CanRun(); }
    std::optional<ScanOutcome> Scan(bool band, const ScanSettings& settings,
                                    IScanView& view) override {
        return scans->Run(band, settings, view);
    }
    void StopScan() override { scans->Stop(); }
    // Empty by default, and Devices() returns its address, so the page gets an empty list here and
    // not a null pointer. `activeDevice` is an index into this list, with -1 for none.
    std::vector<DeviceCandidate> devices;
    int activeDevice = -1;
    const std::vector<DeviceCandidate>* Devices() const override { return &devices; }
    int ActiveDevice() const override { return activeDevice; }
};

// The device as the page sees it: the emulated module's, with a status the test may set in place
// of the module's own.
class CStatusOverride : public IFrontEnd {
public:
    // Keeps a reference to the owning pointer, not to the device behind it. A test may therefore
    // replace the fixture's device after construction, and the next call here reaches the new one.
    // The pointer itself must outlive this object.
    explicit CStatusOverride(std::unique_ptr<CDeviceIo>& device) : m_device(device) {}
    // While this is empty, Status() reports the device's own state. Once set, it replaces that
    // answer completely until it is reset; tuning, streaming and the signal update still go to the
    // device.
    std::optional<FrontEndStatus> status;

    int Open() override { return m_device->Open(); }
    void Close() override { m_device->Close(); }
    bool IsOpen() const override { return m_device->IsOpen(); }
    using IFrontEnd::Tune;
    // The using-declaration above keeps the base class's other Tune overloads callable on this
    // type, since an override with the same name would otherwise hide them.
    int Tune(const TuneRequest& request) override { return m_device->Tune(request); }
    int UpdateSignalStatus() override { return m_device->UpdateSignalStatus(); }
    FrontEndStatus Status() const override { return status ? *status : m_device->Status(); }
    int ReadStatusFlag(int* flag) override { return m_device->ReadStatusFlag(flag); }
    int SetPidFilter(std::uint16_t* pids) override { return m_device->SetPidFilter(pids); }
    int StartStream() override { return m_device->StartStream(); }
    int StopStream() override { return m_device->StopStream(); }
    int FlushStream() override { return m_device->FlushStream(); }
    std::uint32_t ReadStream(std::uint8_t* buffer, std::int32_t size) override {
        return m_device->ReadStream(buffer, size);
    }

private:
    std::unique_ptr<CDeviceIo>& m_device;
};

// Builds a status from the three tuning values alone, in the order frequency, channel, bandwidth.
// Level, quality and lock keep their defaults, so a test that needs them sets them afterwards.
FrontEndStatus Tuned(std::int32_t frequencyKHz, std::int32_t channel, std::int32_t bandwidthMHz) {
    FrontEndStatus status;
    status.frequencyKHz = frequencyKHz;
    status.channel = channel;
    status.bandwidthMHz = bandwidthMHz;
    return status;
}

// Gives each test its own temporary directory, emulated module, channel store and settings file.
// The wiring runs from the owner's scan command to `m_front`, from there to `m_device`, and on to
// `m_module`.
class SettingsPage : public ::testing::Test {
protected:
    // The parts are built in dependency order: module, device, store, then the scan command that
    // uses the front end and the store, and last the settings the owner hands out.
    void SetUp() override {
        ASSERT_TRUE(m_dir.isValid());
        // Both formats are redirected so that a QSettings object created by name also lands in the
        // temporary directory and does not touch the settings of whoever runs the tests.
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, m_dir.path());
        QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, m_dir.path());
        qputenv("VORNTV_DATA_DIR", m_dir.path().toUtf8());
        // Collects message texts in place of showing them and answers 1 at once, so that a message
        // cannot stop a test waiting for a click. The lambda captures the fixture, which is why
        // TearDown has to remove it again.
        SetMessagePresenter([this](const std::string& text) {
            m_messages.push_back(text);
            return 1;
        });
        m_module = std::make_shared<CEmulatedModule>(EmuConfig{});
        m_device = std::make_unique<CDeviceIo>(m_module);
        m_store = std::make_unique<CChannelStore>((m_dir.path() + "/channel.dat").toStdString());
        // The scan command gets the override and not the device directly, so scan and page look at
        // the same status when a test sets one.
        m_owner.scans = std::make_unique<CScanCommand>(m_owner, &m_front);
        m_owner.scans->SetStore(m_store.get());
        // The same file that StoredFreqOffset() opens by path; the two names have to stay equal.
        m_settings = std::make_unique<CSettingsStore>(std::make_unique<QSettings>(
            m_dir.path() + QStringLiteral("/VornTV.conf"), QSettings::IniFormat));
        m_owner.settings = m_settings.get();
    }
    // The presenter holds a pointer to this fixture and must be gone before the fixture is
    // destroyed, or a later message would call into a dead object.
    void TearDown() override { SetMessagePresenter(nullptr); }

    // The owner is passed twice, once for each of its two interfaces. Showing the page matters
    // too: the status timer runs while the page is visible. Flags, stored settings and device
    // status meant to affect the opening have to be set before this call.
    std::unique_ptr<CSettings> Open() {
        auto page = std::make_unique<CSettings>(m_front, m_owner, m_owner, m_owner.windowState);
        page->show();
        return page;
    }
    template <typename W>
    static W* Control(CSettings& page, int id) {
        // Controls are looked up by object name, which is the decimal control number, so 1008 is
        // found as "1008". The type must match as well: a number used with the wrong widget class
        // yields null.
        W* w = page.findChild<W*>(QString::number(id));
        // EXPECT and not ASSERT, because ASSERT needs a function returning void. A missing control
        // is thus reported with its number, and the null pointer still goes back to the caller.
        EXPECT_NE(w, nullptr) << id;
        return w;
    }

    // The order of these members matters, as they are destroyed in reverse. The owner, declared
    // last, goes first together with its scan command, which points at the front end and the
    // store. The directory goes last, after the objects that use files in it.
    QTemporaryDir m_dir;
    std::vector<std::string> m_messages;
    std::shared_ptr<CEmulatedModule> m_module;
    std::unique_ptr<CDeviceIo> m_device;
    // Bound while `m_device` is still empty. That is fine because only the reference is taken
    // here; SetUp fills the pointer before anything is called through it.
    CStatusOverride m_front{m_device};
    std::unique_ptr<CChannelStore> m_store;
    std::unique_ptr<CSettingsStore> m_settings;
    CRecordingOwner m_owner;
    // What the settings file holds (the page writes it through at once).
    int StoredFreqOffset() const {
        // Reads through a fresh QSettings object and not through the page's store. A key that is
        // absent reads as 0, the same as a stored 0.
        return QSettings(m_dir.path() + QStringLiteral("/VornTV.conf"), QSettings::IniFormat)
            .value("FreqOffset/ON")
            .toInt();
    }
};

// What the page shows as the tuning, over a series of device states: the defaults while
// nothing is tuned (a request without a channel counts as nothing), kept until the device takes
// a request, then the device's own.
TEST(ShownTuning, DefaultsUntilTheDeviceTakesARequest) {
    using T = CShownTuning::Tuning;
    // One run: the status when the page opens, the tuning expected then, and the following ticks.
    // The ticks of a case share one CShownTuning object, so their order is part of the case.
    struct Case {
        FrontEndStatus atOpen;
        T shown;
        std::vector<std::pair<FrontEndStatus, std::int32_t>> ticks;  // status, frequency shown
    };
    // In the first case a request for channel 3 with frequency 0 counts as taken, so 0 is shown
    // and not the default. In the last, 522000 kHz without a channel is present at opening and
    // stays hidden behind 474000, while the change to 530000 shows the device's value although its
    // channel is still 0.
    const Case cases[] = {
        {FrontEndStatus{},
         T{21, 474000, 8},
         {{FrontEndStatus{}, 474000}, {Tuned(546000, 30, 7), 546000}, {Tuned(0, 3, 8), 0}}},
        {Tuned(546000, 30, 7), T{30, 546000, 7}, {{Tuned(546000, 30, 7), 546000}}},
        {Tuned(522000, 0, 8),
         T{21, 474000, 8},
         {{Tuned(522000, 0, 8), 474000}, {Tuned(530000, 0, 8), 530000}}},
    };
    for (const Case& c : cases) {
        CShownTuning shown;
        EXPECT_TRUE(shown.Open(c.atOpen) == c.shown) << c.atOpen.channel;
        // Frequency() is called once per status, in sequence, since what it returns may depend on
        // the earlier calls.
        for (const auto& [status, frequency] : c.ticks)
            EXPECT_EQ(shown.Frequency(status), frequency) << status.frequencyKHz;
    }
}

TEST_F(SettingsPage, OpeningBeforeAnyTuningShowsChannel21) {
    auto page = Open();
    EXPECT_TRUE(page->IsInitialised());
    EXPECT_EQ(page->windowTitle(), "Settings");
    EXPECT_EQ(Control<QLineEdit>(*page, 1008)->text(), "21");
    EXPECT_EQ(Control<QLineEdit>(*page, 1002)->text(), "474000");
    // The defaults are the page's: the device's status still holds no tuning, and the page
    // keeps showing 474000 kHz until the device takes a request.
    EXPECT_EQ(m_device->Status().channel, 0);
    // Called directly so the test need not wait for the timer. The status has not changed since
    // opening, which makes this the tick that would overwrite the defaults with 0 if the page
    // copied the device blindly.
    page->OnTimerTick();
    EXPECT_EQ(Control<QLineEdit>(*page, 1002)->text(), "474000");
    EXPECT_EQ(Control<QLineEdit>(*page, 1008)->text(), "21");
    auto* combo = Control<QComboBox>(*page, 1023);
    ASSERT_EQ(combo->count(), 3);
    EXPECT_EQ(combo->itemText(0), "8MHz");
    EXPECT_EQ(combo->itemText(1), "7MHz");
    EXPECT_EQ(combo->itemText(2), "6MHz");
    EXPECT_EQ(combo->currentIndex(), 0);
    // The two bars have different ranges, 255 for strength and 25 for quality. The tick test
    // relies on them: a quality of 31 ends up at 25.
    auto* strength = Control<CGradientProgressCtrl>(*page, 1003);
    auto* quality = Control<CGradientProgressCtrl>(*page, 1004);
    EXPECT_EQ(strength->Upper(), 255);
    EXPECT_EQ(quality->Upper(), 25);
    EXPECT_FALSE(Control<QRadioButton>(*page, 1006)->isChecked());
    // Boxes from the flags: event information on, the rest off, English.
    EXPECT_TRUE(Control<QCheckBox>(*page, 1029)->isChecked());
    EXPECT_FALSE(Control<QCheckBox>(*page, 1104)->isChecked());
    EXPECT_FALSE(Control<QCheckBox>(*page, 1028)->isChecked());
    EXPECT_FALSE(Control<QCheckBox>(*page, 1118)->isChecked());
    EXPECT_TRUE(Control<QRadioButton>(*page, 1103)->isChecked());
}

// Channel and frequency are taken from the device at opening, but the bandwidth is not: the status
// says 7 MHz, while the combo and SelectedBandwidth() stay at 8. The other flags are set to the
// opposite of their defaults to show that the boxes follow them.
TEST_F(SettingsPage, OpeningAfterA7MHzChannelKeepsTheComboAt8MHz) {
    m_front.status = Tuned(546000, 30, 7);
    m_owner.english = 0;
    m_owner.timeShifting = 1;
    m_owner.timeSync = 1;
    // Has to be stored before Open(), because the offset box takes its state from the settings
    // when the page opens.
    m_settings->WriteInt("FreqOffset", "ON", 1);
    auto page = Open();
    EXPECT_EQ(Control<QLineEdit>(*page, 1008)->text(), "30");
    EXPECT_EQ(Control<QLineEdit>(*page, 1002)->text(), "546000");
    EXPECT_EQ(Control<QComboBox>(*page, 1023)->currentText(), "8MHz");
    EXPECT_EQ(page->SelectedBandwidth(), 8);
    EXPECT_TRUE(Control<QRadioButton>(*page, 1102)->isChecked());
    EXPECT_TRUE(Control<QCheckBox>(*page, 1028)->isChecked());
    EXPECT_TRUE(Control<QCheckBox>(*page, 1104)->isChecked());
    EXPECT_TRUE(Control<QCheckBox>(*page, 1118)->isChecked());
}

// The flag is set to 1 first, so the test sees the page write 0 back into the session's options
// and not merely show an unchecked box.
TEST_F(SettingsPage, WithoutTimeShiftingTheBoxIsForcedOffAndDisabled) {
    m_owner.possible = false;
    m_owner.timeShifting = 1;
    auto page = Open();
    EXPECT_EQ(m_owner.timeShifting, 0);
    EXPECT_FALSE(Control<QCheckBox>(*page, 1028)->isChecked());
    EXPECT_FALSE(Control<QCheckBox>(*page, 1028)->isEnabled());
}

TEST_F(SettingsPage, TimerTickShowsTheDeviceStatus) {
    auto page = Open();
    EXPECT_TRUE(page->IsTimerRunning());
    struct Case {
        int level, quality, locked, frequency;
        int strengthPos, qualityPos;
    };
    // The strength values sit on both sides of the special case: 254 is drawn as 254, but 255 as
    // 0. The last row also shows that a frequency of 0 from a tuned device is displayed as "0" and
    // does not fall back to 474000.
    const Case cases[] = {
        {255, 31, 1, 474167, 0, 25},  // 255 shows an empty bar, 31 a full one
        {200, 10, 0, 474000, 200, 10},
        {0, 25, 1, 858000, 0, 25},
        {254, 0, 0, 0, 254, 0},
    };
    for (const Case& c : cases) {
        FrontEndStatus status = Tuned(c.frequency, 21, 8);
        status.level = static_cast<std::uint8_t>(c.level);
        status.quality = c.quality;
        status.locked = c.locked != 0;
        // Sets the override in place of feeding a signal to the module, so the next tick reads
        // exactly these values.
        m_front.status = status;
        page->OnTimerTick();
        EXPECT_EQ(Control<CGradientProgressCtrl>(*page, 1003)->GetPos(), c.strengthPos) << c.level;
        EXPECT_EQ(Control<CGradientProgressCtrl>(*page, 1004)->GetPos(), c.qualityPos) << c.quality;
        EXPECT_EQ(Control<QRadioButton>(*page, 1006)->isChecked(), c.locked != 0);
        EXPECT_EQ(Control<QLineEdit>(*page, 1002)->text(), QString::number(c.frequency));
    }
    // The timer follows the page's visibility: hiding stops it and showing starts it again, on the
    // same page object.
    page->hide();
    EXPECT_FALSE(page->IsTimerRunning());
    page->show();
    EXPECT_TRUE(page->IsTimerRunning());
}

TEST_F(SettingsPage, LanguageMessageOnlyWhenTheLanguageChanges) {
    auto page = Open();
    auto* german = Control<QRadioButton>(*page, 1102);
    auto* english = Control<QRadioButton>(*page, 1103);
    // The text is compared byte for byte. \xC3\x84 is the UTF-8 form of the capital A umlaut, and
    // the escape ends there because the following "n" is no hexadecimal digit.
    const std::string expected =
        "Die \xC3\x84nderung der Spracheinstellung\nwird erst nach einem Neustart von Orvane "
        "aktiv.\n\nThe change of the language settings\nbecomes active after a restart of "
        "Orvane.";
    // Clicking the button that is already checked must stay silent, so the message depends on a
    // change of the flag and not on the click itself.
    QTest::mouseClick(english, Qt::LeftButton);  // already English
    EXPECT_TRUE(m_messages.empty());
    QTest::mouseClick(german, Qt::LeftButton);
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0], expected);
    EXPECT_EQ(m_owner.english, 0);
    QTest::mouseClick(german, Qt::LeftButton);  // the same again: nothing
    EXPECT_EQ(m_messages.size(), 1u);
    QTest::mouseClick(english, Qt::LeftButton);  // back: shown again
    EXPECT_EQ(m_messages.size(), 2u);
    EXPECT_EQ(m_owner.english, 1);
}

TEST_F(SettingsPage, InformationAndTimeBoxesRequestOnlyWhenSwitchedOnWhileWatching) {
    auto page = Open();
    auto* eventInfo = Control<QCheckBox>(*page, 1029);
    auto* timeSync = Control<QCheckBox>(*page, 1104);
    struct Case {
        bool active, playback;
        bool expectRequest;
    };
    // A request needs an active graph that is not playing back a file. Of the three rows only the
    // first meets both conditions; the second fails on playback, the third on the missing graph.
    for (const Case& c :
         {Case{true, false, true}, Case{true, true, false}, Case{false, false, false}}) {
        m_owner.active = c.active;
        m_owner.playback = c.playback;
        m_owner.calls.clear();
        // Each row clicks both boxes twice, which brings the flags back to their starting values,
        // so the next row begins from the same state. The time box comes first, hence
        // RequestTimeOffset before RequestEventInfo in the expected list.
        QTest::mouseClick(timeSync, Qt::LeftButton);  // off -> on
        EXPECT_EQ(m_owner.timeSync, 1);
        QTest::mouseClick(timeSync, Qt::LeftButton);  // on -> off: never a request
        EXPECT_EQ(m_owner.timeSync, 0);
        QTest::mouseClick(eventInfo, Qt::LeftButton);  // on -> off
        EXPECT_EQ(m_owner.eventInfo, 0);
        QTest::mouseClick(eventInfo, Qt::LeftButton);  // off -> on
        EXPECT_EQ(m_owner.eventInfo, 1);
        const std::vector<std::string> expected =
            c.expectRequest ? std::vector<std::string>{"RequestTimeOffset", "RequestEventInfo"}
                            : std::vector<std::string>{};
        EXPECT_EQ(m_owner.calls, expected) << c.active << c.playback;
    }
}

// The box calls the session's time shifting command with its new state and nothing else; what
// the command does is shown by the session's tests.
TEST_F(SettingsPage, TimeShiftingBoxCallsTheSessionsCommand) {
    auto page = Open();
    auto* box = Control<QCheckBox>(*page, 1028);
    m_owner.active = true;
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_EQ(m_owner.calls, (std::vector<std::string>{"SetTimeShifting(on)"}));
    EXPECT_TRUE(box->isChecked());
    m_owner.calls.clear();
    // A running time shift and a recording are the state in which more would have to be stopped.
    // The list must still hold the one command, without "StopRecording" or "TearDown" from the
    // page.
    m_owner.timeShiftGraph = true;
    m_owner.recording = true;
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_EQ(m_owner.calls, (std::vector<std::string>{"SetTimeShifting(off)"}));
    EXPECT_FALSE(box->isChecked());
}

TEST_F(SettingsPage, OffsetFrequencyIsWrittenAtOnce) {
    auto page = Open();
    auto* box = Control<QCheckBox>(*page, 1118);
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_EQ(StoredFreqOffset(), 1);
    QTest::mouseClick(box, Qt::LeftButton);
    EXPECT_EQ(StoredFreqOffset(), 0);
}

// Runs both scan buttons' paths against an absent module. Besides the single message, it checks
// that nothing was tuned, no field changed and no channel file was written.
TEST_F(SettingsPage, ScanWithoutModuleShowsOnlyThePcmciaMessage) {
    m_module->SetPresent(false);
    auto page = Open();
    int tunes = 0;
    // Replaces the real tuning with a counter. The comma expression counts the call and then
    // returns 0; the count must still be 0 at the end.
    m_owner.scans->SetTuneFunction(
        [&](std::int32_t, std::int32_t, std::int32_t) { return ++tunes, 0; });
    // False presses the one-channel button, true calls the automatic scan's handler directly. Both
    // must give the same outcome, message and calls.
    for (bool band : {false, true}) {
        m_messages.clear();
        m_owner.calls.clear();
        if (band)
            page->OnAutoScan();
        else
            QTest::mouseClick(Control<QPushButton>(*page, 1005), Qt::LeftButton);
        EXPECT_EQ(page->LastScanOutcome(), ScanOutcome::NoModule);
        ASSERT_EQ(m_messages.size(), 1u);
        EXPECT_EQ(m_messages[0],
                  "Stecken Sie bitte zuerst Ihr Modul in den PCMCIA Schacht!\n\nPut please "
                  "first your module into the PCMCIA slot!.");
        // The scanning state is switched off again even though the scan failed; otherwise the
        // owner would go on believing that a scan is running.
        EXPECT_EQ(m_owner.calls,
                  (std::vector<std::string>{"Scanning=1", "TearDown", "Scanning=0"}));
    }
    EXPECT_EQ(tunes, 0);
    EXPECT_EQ(Control<QLineEdit>(*page, 1008)->text(), "21");  // fields untouched
    EXPECT_EQ(Control<QLineEdit>(*page, 1002)->text(), "474000");
    EXPECT_FALSE(QFile::exists(m_dir.path() + "/channel.dat"));
}

// Uses the real tuning path, so the request arrives at the emulated module's device with channel
// 3, 8 MHz and frequency 0. As that device now has a request, the frequency field changes from
// 474000 to 0.
TEST_F(SettingsPage, ScanOfChannel3Tunes0AndShowsNoSignal) {
    auto page = Open();
    Control<QLineEdit>(*page, 1008)->setText("3");
    QTest::mouseClick(Control<QPushButton>(*page, 1005), Qt::LeftButton);
    EXPECT_EQ(page->LastScanOutcome(), ScanOutcome::NoSignal);
    EXPECT_EQ(m_device->Status().frequencyKHz, 0);  // the plan has no frequency for channel 3
    EXPECT_EQ(m_device->Status().channel, 3);
    EXPECT_EQ(m_device->Status().bandwidthMHz, 8);
    EXPECT_EQ(Control<QLineEdit>(*page, 1002)->text(), "0");
    ASSERT_EQ(m_messages.size(), 1u);
    EXPECT_EQ(m_messages[0], "No Signal");
    EXPECT_EQ(std::count(m_owner.calls.begin(), m_owner.calls.end(), "FillChannelList"), 0);
    EXPECT_FALSE(QFile::exists(m_dir.path() + "/channel.dat"));  // the list is untouched
}

TEST_F(SettingsPage, ScanUsesTheComboTheChannelFieldAndTheOffsetBox) {
    // One recorded tuning: frequency in kHz, channel, bandwidth in MHz. The defaulted comparison
    // is what lets two vectors of these be compared as a whole.
    struct Tune {
        std::int32_t f, ch, bw;
        bool operator==(const Tune&) const = default;
    };
    struct Case {
        int combo;
        const char* channel;
        bool offset;
        std::vector<Tune> expected;
    };
    // With the offset box on, a channel is tried below, at and above its centre, in that order. At
    // 8 MHz the step is 167 kHz, so 474000 gives 473833, 474000 and 474167; at 7 MHz it is 125
    // kHz, so 177500 gives 177375 and 177625. With the box off there is the centre alone, for
    // example 858000 for channel 69.
    const Case cases[] = {
        {0, "21", true, {{473833, 21, 8}, {474000, 21, 8}, {474167, 21, 8}}},
        {1, "5", true, {{177375, 5, 7}, {177500, 5, 7}, {177625, 5, 7}}},
        {2, "21", false, {{473000, 21, 6}}},
        {0, "69", false, {{858000, 69, 8}}},
        {1, "20", false, {}},  // above 14 at 7 MHz: no tuning
        {0, "70", false, {}},
        {0, "abc", false, {}},
    };
    m_front.status = Tuned(546000, 30, 7);  // watched a 7 MHz channel: the combo starts at 8 MHz
    auto page = Open();
    std::vector<Tune> tunes;
    // Records the tunings and does not pass them on. The device is therefore never tuned in this
    // test, which is why its own channel must still be 0 after each case.
    m_owner.scans->SetTuneFunction([&](std::int32_t f, std::int32_t ch, std::int32_t bw) {
        tunes.push_back({f, ch, bw});
        return 0;
    });
    for (const Case& c : cases) {
        tunes.clear();
        m_messages.clear();
        Control<QComboBox>(*page, 1023)->setCurrentIndex(c.combo);
        Control<QLineEdit>(*page, 1008)->setText(c.channel);
        Control<QCheckBox>(*page, 1118)->setChecked(c.offset);
        page->OnScan();
        EXPECT_TRUE(tunes == c.expected) << c.combo << " " << c.channel;
        // The message is the same whether three tunings failed or none was made, so a channel
        // outside the plan, or text that is no number, also ends in "No Signal".
        EXPECT_EQ(m_messages, std::vector<std::string>{"No Signal"}) << c.channel;
        // The combo's bandwidth reaches the scan (the tunings above, and no tuning of channel 20
        // at 7 MHz); the device's status is the device's own: the scan writes nothing into it.
        EXPECT_EQ(m_device->Status().channel, 0);
    }
}

// The one test here that takes a scan to success: a generated stream goes through the emulated
// module, the modal dialog and the store. The click on the scan button does not return until the
// dialog is closed, so the dialog has to be operated by a timer running inside its event loop.
TEST_F(SettingsPage, ScanOfALockedChannelRunsTheDialogToOkAndSavesTheSortedList) {
    // Channel 21 (474000 kHz) carries two TV services, named out of order; the session names
    // ISO 8859-9 as the network's table of names without a selector.
    m_owner.textTables.Set({{0x2101, DvbTable::Iso8859_9}});
    tsgen::MuxDesc mux;
    mux.media = false;
    mux.duration_s = 3;
    mux.start_utc = 1766070000;
    mux.services.push_back(tsgen::ServiceDesc::Tv(0x0102, "Zeta TV \xDD", 0x200, 0x210, 0x220));
    mux.services.push_back(tsgen::ServiceDesc::Tv(0x0101, "Alpha TV", 0x100, 0x110, 0x120));
    const std::string ts = (m_dir.path() + "/ch21.ts").toStdString();
    ASSERT_TRUE(tsgen::TsGenerator::Write(mux, ts).ok);
    EmuConfig config;
    EmuMux m;
    m.name = "21";
    m.frequencyKHz = 474000;
    m.file = ts;
    config.muxes.push_back(m);
    // Replaces the module and device made by SetUp, before the page is opened. `m_front` and the
    // scan command need no update, since the front end refers to the `m_device` pointer itself.
    m_module = std::make_shared<CEmulatedModule>(config);
    m_device = std::make_unique<CDeviceIo>(m_module);

    auto page = Open();
    struct Seen {
        QString text, total, fresh, button;
        bool dialog = false;
    } seen;
    // Watches the modal scan dialog; when it reports completion, presses its button ("OK").
    QTimer watch;
    watch.setInterval(50);
    QObject::connect(&watch, &QTimer::timeout, [&] {
        // Checks the object name too, so that another modal window is left alone. While the dialog
        // is absent or incomplete, the handler just returns and looks again 50 ms later.
        QWidget* dialog = QApplication::activeModalWidget();
        if (dialog == nullptr || dialog->objectName() != "200") return;
        // Set before completion is known, which separates a dialog that never opened from one that
        // never finished.
        seen.dialog = true;
        auto* text = dialog->findChild<QLabel*>("1105");
        auto* button = dialog->findChild<QPushButton*>("2");
        if (text == nullptr || button == nullptr) return;
        // The button's caption is the sign of completion: until it reads "OK", a click would not
        // confirm a finished scan.
        if (button->text() != "OK") return;
        seen.text = text->text();
        seen.button = button->text();
        if (auto* total = dialog->findChild<QLabel*>("1019")) seen.total = total->text();
        if (auto* fresh = dialog->findChild<QLabel*>("1033")) seen.fresh = fresh->text();
        // Comes last because it ends the dialog; the texts have been copied by then.
        button->click();
    });
    watch.start();
    QTimer::singleShot(60000, [] {  // never hang the suite
        if (QWidget* d = QApplication::activeModalWidget()) d->close();
    });
    // The channel field shows 21 after opening; "&Scan" tunes it.
    QTest::mouseClick(Control<QPushButton>(*page, 1005), Qt::LeftButton);
    watch.stop();

    EXPECT_EQ(page->LastScanOutcome(), ScanOutcome::Scanned);
    EXPECT_TRUE(seen.dialog);
    EXPECT_EQ(seen.text, "Scanning completed.");
    EXPECT_EQ(seen.button, "OK");
    EXPECT_EQ(seen.total, "2");
    EXPECT_EQ(seen.fresh, "2");
    EXPECT_TRUE(m_messages.empty());
    ASSERT_EQ(m_store->TvList().size(), 2u);
    EXPECT_EQ(m_store->TvList()[0]->ServiceName(), "Alpha TV");
    EXPECT_EQ(m_store->TvList()[1]->ServiceName(), "Zeta TV \u0130");
    EXPECT_TRUE(QFile::exists(m_dir.path() + "/channel.dat"));
    EXPECT_EQ(std::count(m_owner.calls.begin(), m_owner.calls.end(), "FillChannelList"), 1);
    // First and last call together show that everything else the scan asked of the owner,
    // including the refill of the channel list, happened while scanning was switched on.
    EXPECT_EQ(m_owner.calls.front(), "Scanning=1");
    EXPECT_EQ(m_owner.calls.back(), "Scanning=0");
}

// While the one-channel scan's tuning runs elsewhere, the scan view keeps the event loop turning:
// timers run and the window repaints (the user's input waits: the loop leaves out the window
// system's input events, which an offscreen test cannot send).
TEST_F(SettingsPage, TheScanViewPaintsOnWhileTheTuningRuns) {
    QLineEdit field;
    field.show();
    // Handles the paint caused by showing the field before the counter is installed, so that it is
    // not counted.
    QApplication::processEvents();
    struct PaintCounter : QObject {
        int paints = 0;
        bool eventFilter(QObject*, QEvent* event) override {
            if (event->type() == QEvent::Paint) ++paints;
            // False lets the event go on to the field; the filter counts paints without swallowing
            // them.
            return false;
        }
    } counter;
    field.installEventFilter(&counter);
    CScanDialogView view(&field, {}, {});
    // Atomic because the timer's handler and the helper thread both write it, on different
    // threads, while the wait condition reads it.
    std::atomic<bool> running{true};
    int ticks = 0, paintsWhileRunning = 0;
    QTimer timer;
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        // Changing the text asks for a repaint, which can only be delivered if the loop keeps
        // turning. That leaves eight more ticks for it to arrive.
        if (ticks == 2) field.setText("tuning");
        if (ticks == 10) {
            // The count is taken inside the wait, so a paint delivered after it has ended cannot
            // make the test pass.
            paintsWhileRunning = counter.paints;
            running = false;
        }
    });
    timer.start();
    // A view that does not turn the loop still ends, by this thread, with no ticks seen.
    std::thread tuning([&] {
        // Gives up after about 5 seconds (500 times 10 ms), against roughly 100 ms for ten ticks.
        // It normally leaves early, once the tenth tick has cleared the flag.
        for (int i = 0; i < 500 && running; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        running = false;
    });
    view.WaitWhile([&] { return running.load(); });
    // The thread uses `running` by reference and has to finish before that variable goes out of
    // scope.
    tuning.join();
    timer.stop();
    EXPECT_GE(ticks, 10);
    EXPECT_GT(paintsWhileRunning, 0);
    // Nothing running: it returns at once.
    view.WaitWhile([] { return false; });
}

TEST_F(SettingsPage, DraggingThePageMovesTheMainWindowBySameDistance) {
    // Declared before the page and so destroyed after it: the page can still reach its owner's
    // window for as long as it exists.
    QWidget main;
    main.setGeometry(300, 200, 400, 300);
    main.show();
    m_owner.window = &main;
    auto page = Open();
    page->move(50, 60);
    // Start positions are read back and not assumed from the values just set, as the platform may
    // place a window differently.
    const QPoint pageStart = page->pos();
    const QSize mainSize = main.size();
    const QPoint mainStart = main.pos();
    // Inside the "System" frame but on no control: the frames and labels let the press through
    // to the page, as the widget under the point receives it first.
    const QPoint onPage(4, page->height() - 4);
    QWidget* target = page->childAt(onPage);
    // Events are sent to the widget under the point, as the window system would do, or to the page
    // itself if no child lies there. The point is then mapped into that widget's coordinates.
    if (target == nullptr) target = page.get();
    const QPoint local = target->mapFrom(page.get(), onPage);
    const QPoint global0 = page->mapToGlobal(onPage);
    {
        QMouseEvent press(QEvent::MouseButtonPress, local, global0, Qt::LeftButton, Qt::LeftButton,
                          Qt::NoModifier);
        QApplication::sendEvent(target, &press);
        QMouseEvent move(QEvent::MouseMove, local + QPoint(30, 20), global0 + QPoint(30, 20),
                         Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &move);
        // The pointer has moved by (30, 20) on the screen, and the page is expected to have moved
        // with it, so the position inside the widget is `local` again.
        QMouseEvent release(QEvent::MouseButtonRelease, local, global0 + QPoint(30, 20),
                            Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(target, &release);
    }
    EXPECT_EQ(page->pos(), pageStart + QPoint(30, 20));
    EXPECT_EQ(main.pos(), mainStart + QPoint(30, 20));
    EXPECT_EQ(main.size(), mainSize);
}

}  // namespace

int main(int argc, char** argv) {
    // Must be set before QApplication is constructed, which is when the platform plugin is chosen.
    // A value already in the environment is kept, so the tests can also be run on a real display.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    // Widgets need a living application object, so it is created before the tests run and outlives
    // them.
    QApplication app(argc, argv);
    // Organisation and application name are what a QSettings object constructed without arguments
    // uses to choose its file.
    QCoreApplication::setOrganizationName("Novaquill");
    QCoreApplication::setApplicationName("VornTV");
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}

// The devices found are listed with their names and systems; a device that cannot be used is
// shown but not choosable; the choice is written only when the user makes one.
TEST_F(SettingsPage, DeviceRowListsTheDevicesAndStoresTheUsersChoice) {
    // No list, or the module alone: the page as it always was.
    for (const bool emulator : {false, true}) {
        m_owner.devices =
            emulator ? ListDevices(false, true, true, {}) : std::vector<DeviceCandidate>{};
        m_owner.activeDevice = emulator ? 0 : -1;
        auto plain = Open();
        EXPECT_EQ(plain->findChild<QComboBox*>(QString::number(CSettings::IDC_DEVICE)), nullptr);
    }
    DvbFrontEndListing listing;
    DvbFrontEndEntry si2168;
    si2168.info.name = "Silicon Labs Si2168";
    si2168.info.systems = {DeliverySystem::DvbT, DeliverySystem::DvbT2, DeliverySystem::DvbC};
    // Copies the first entry and changes adapter, name and state, so the two differ in the text
    // and in whether they can be used. The systems are the same, and both show DVB-T and DVB-T2
    // joined as "DVB-T/T2".
    DvbFrontEndEntry busy = si2168;
    busy.info.adapter = 1;
    busy.info.name = "Other";
    busy.problem = DvbOpenProblem::Busy;
    busy.holder = "tvheadend";
    listing.frontends = {si2168, busy};
    m_owner.devices = ListDevices(false, true, true, listing);
    m_owner.activeDevice = 0;
    auto page = Open();
    auto* box = Control<QComboBox>(*page, CSettings::IDC_DEVICE);
    ASSERT_NE(box, nullptr);
    ASSERT_EQ(box->count(), 3);
    EXPECT_EQ(box->itemText(0), "Emulated module");
    EXPECT_EQ(box->itemText(1),
              "Linux DVB: Silicon Labs Si2168 (adapter0/frontend0, DVB-T/T2, DVB-C)");
    EXPECT_EQ(box->itemText(2),
              "Linux DVB: Other (adapter1/frontend0, DVB-T/T2, DVB-C) - in use (tvheadend)");
    EXPECT_EQ(box->currentIndex(), 0);
    EXPECT_GT(page->width(), page->height());  // the column beside the page's own controls
    // Reads the file through a new QSettings object on every call. The default "none" tells a
    // choice that was never written from one that was.
    const auto stored = [this] {
        return QSettings(m_dir.path() + QStringLiteral("/VornTV.conf"), QSettings::IniFormat)
            .value("Device/Choice", "none")
            .toString();
    };
    EXPECT_EQ(stored(), "none");
    // The busy one cannot be chosen.
    box->setCurrentIndex(2);
    // QComboBox sends `activated` for a user's action and not for setCurrentIndex(), so the signal
    // is emitted by hand to play the user's part.
    emit box->activated(2);
    EXPECT_EQ(stored(), "none");
    box->setCurrentIndex(1);
    emit box->activated(1);
    // What is stored names the device by adapter and front end and not by its row, so it does not
    // depend on the order of the list.
    EXPECT_EQ(stored(), "dvb:adapter0/frontend0");
    EXPECT_EQ(Control<QLabel>(*page, CSettings::IDC_DEVICE_TEXT)->text(), box->itemText(1));
    EXPECT_FALSE(Control<QLabel>(*page, CSettings::IDC_DEVICE_NOTE)->text().isEmpty());
}
