// The start-up sequence in the process: the emulated module behind CDeviceIo, fake system and
// runtime versions, ReportError captured. The log is process-wide and opens once: each test's
// TestEnv closes the one an earlier test of the process left open.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDialog>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QThread>
#include <QTimer>
#include <atomic>
#include <filesystem>
#include <functional>
#include <regex>
#include <vector>

#include "TestEnv.h"
#include "app/AppFolders.h"
#include "base/LogFile.h"
#include "app/SettingsStore.h"
#include "app/StringTable.h"
#include "app/ViewerApp.h"
#include "emu/EmulatedModule.h"

#ifndef VORN_TEST_DATA
// Without a folder from the build, the catalog TestDE.qm is looked for in the directory the test
// process runs in.
#define VORN_TEST_DATA "."
#endif

namespace {

// Builds a system at version 6.1 that differs between tests only in class and service pack. The
// ntFamily field is left at its default here, so a test that needs another value has to change it
// after this call.
SystemVersionInfo System(bool xp, int servicePack) {
    SystemVersionInfo info;
    info.majorVersion = 6;
    info.minorVersion = 1;
    info.xpOrGreater = xp;
    info.servicePackMajor = servicePack;
    info.servicePackMinor = 0;
    return info;
}

// `needles` occur in `text` in this order.
::testing::AssertionResult InOrder(const std::string& text,
                                   const std::vector<std::string>& needles) {
    // Each search starts behind the previous match, so matches cannot overlap and a needle listed
    // twice must occur twice. For "ab" with needles "ab" and "b", the first match moves pos to 2
    // and the search for "b" from there fails. An empty list succeeds.
    std::size_t pos = 0;
    for (const std::string& n : needles) {
        const std::size_t at = text.find(n, pos);
        if (at == std::string::npos)
            return ::testing::AssertionFailure() << "missing (in order): \"" << n << "\"\nlog:\n"
                                                 << text;
        pos = at + n.size();
    }
    return ::testing::AssertionSuccess();
}

// A test changes the members first and then calls Run, which builds the module and the application
// from them. After that the test reads what the hooks and the presenter recorded, the log file and
// the request list of the module.
class Startup : public ::testing::Test {
public:
    void SetUp() override {
        // The presenter is global to the process and this one captures the fixture, so TearDown
        // has to take it out before the fixture is destroyed. It answers 1 at once, which keeps a
        // refusal from waiting on a real message box.
        SetMessagePresenter([this](const std::string& text) {
            shown.push_back(text);
            return 1;
        });
        // The application name also names the settings file, so a name of its own keeps a setting
        // stored by one test out of the next.
        options.applicationName = env.Unique("VornTV").toStdString();
        options.moduleFolder = env.StdPath("module");
        system = System(true, 1);
        // Both providers read the members when they are called, not now, so a test may still
        // change system or runtime between SetUp and Run.
        options.providers.systemVersion = [this] { return system; };
        options.providers.runtimeVersion = [this] { return runtime; };
    }
    void TearDown() override { SetMessagePresenter(nullptr); }

    // Builds the application object on the emulated module and runs the sequence.
    CViewerApp& Run() {
        // A fresh module takes the current config, so a change to config counts only from the next
        // Run. Assigning to app builds the new application before the old one is destroyed, which
        // is why tests that start more than once call app.reset() first.
        module = std::make_shared<CEmulatedModule>(config);
        if (!present) module->SetPresent(false);
        app = std::make_unique<CViewerApp>(std::make_unique<CDeviceIo>(module), options);
        // Runs after the components are registered and before the device opens.
        app->m_hooks.deviceOpening = [this](CViewerApp& a) {
            // The numbers pushed by the hooks serve as labels: tests compare the whole vector,
            // which checks both that a step ran and its place in the order.
            steps.push_back(18);
            deviceClosedAtOpening = !a.DeviceIo().IsOpen();
        };
        app->m_hooks.loadChannels = [this](CViewerApp& a) {
            steps.push_back(21);
            // The offset is taken inside the hook, so the test sees the value that was in force
            // when the channels were due to load.
            offsetHours = a.Session().TimeOffset().hours;
        };
        app->m_hooks.prepareStreamBuffer = [this](CViewerApp&) { steps.push_back(22); };
        app->m_hooks.runMainWindow = [this](CViewerApp& a) {
            // This hook stands in for the main window and returns at once, so the sequence runs
            // through to freeing its lists without user input.
            steps.push_back(23);
            sameApp = &theApp() == &a;
        };
        app->m_hooks.freeLists = [this](CViewerApp&) { steps.push_back(24); };
        // InitInstance answers false after a full run as well as after a refusal, so the result
        // does not tell them apart. Tests look at steps and shown for that.
        EXPECT_FALSE(app->InitInstance());
        return *app;
    }

    std::string LogPath() const { return env.DataFolder() + "logfile.txt"; }
    // Reads the file again at each call, so a call made after app.reset() also sees what was
    // written during shutdown.
    std::string Log() const { return TestEnv::ReadFile(LogPath()); }
    std::string Module(const char* file) const { return env.StdPath("module") + "/" + file; }

    TestEnv env;
    StartupOptions options;
    SystemVersionInfo system;
    // An empty optional means that no runtime was found, which the log shows as version 0.0. The
    // preset 1.22.0 passes the check.
    std::optional<RuntimeVersionInfo> runtime = RuntimeVersionInfo{1, 22, 0};
    EmuConfig config;
    bool present = true;
    // Shared with CDeviceIo, so the recorded requests stay readable after the application has been
    // destroyed.
    std::shared_ptr<CEmulatedModule> module;
    std::unique_ptr<CViewerApp> app;
    std::vector<std::string> shown;
    std::vector<int> steps;
    // Starts at a value that differs from the expected 2, so a hook that did not run cannot pass
    // for a correct offset.
    int offsetHours = -1;
    bool sameApp = false;
    bool deviceClosedAtOpening = false;
};

TEST_F(Startup, FullSequenceLogsEnvironmentRegistersOpensAndReadsTheDescriptor) {
    CViewerApp& a = Run();
    EXPECT_TRUE(shown.empty());
    const std::string log = Log();
    // The day may be padded with a space instead of a zero, as in "Wed Oct  6 12:45:00 1993",
    // hence the class that takes a blank or a digit in front of the second digit.
    const std::regex header(
        "^Orvane Log File: \\w{3} \\w{3} [ \\d]\\d \\d\\d:\\d\\d:\\d\\d \\d{4}\n");
    EXPECT_TRUE(std::regex_search(log, header)) << log;
    // The module folder holds neither library, so both loads fail and are logged, yet the start
    // goes on. Their place before the descriptor line also shows that registration comes before
    // the device is opened.
    EXPECT_TRUE(InOrder(
        log, {"Application Version: 1.2.5\n", "Driver Version: 2.0.8\n", "OS Major Version: 6\n",
              "OS Minor Version: 1\n", "OS XP or greater Service Pack: 1.0\n",
              "DirectX Version: 1.22.0\n", "Load library failed : " + Module("vornts.so") + "\n",
              "Load library failed : " + Module("vornsbe.so") + "\n", "MD: VORN DVB-T Module"}));
    // GStreamer's own plugins are all there.
    EXPECT_EQ(log.find("Load library failed : " + a.m_systemFolder), std::string::npos) << log;
    EXPECT_EQ(log.find("DLLRegisterServer failed!"), std::string::npos);

    EXPECT_TRUE(a.DeviceIo().IsOpen());
    EXPECT_EQ(steps, (std::vector<int>{18, 21, 22, 23, 24}));
    // The device is open after the run but was still closed in the first hook, so the opening must
    // happen after that hook.
    EXPECT_TRUE(deviceClosedAtOpening);
    EXPECT_EQ(offsetHours, 2);
    EXPECT_TRUE(sameApp);
    EXPECT_EQ(a.Session().Options().noTimeShiftingPlatform, 0);
    EXPECT_EQ(a.m_english, 1);
    EXPECT_FALSE(a.m_languageCatalog);
    EXPECT_EQ(a.m_moduleFolder, env.StdPath("module") + "/");
    EXPECT_EQ(a.m_channelFilePath, env.DataFolder() + "channel.dat");
    EXPECT_EQ(a.m_logFilePath, LogPath());
    // The folder has to end in a slash because file names are appended to it directly, as the next
    // check does.
    EXPECT_EQ(a.m_systemFolder.back(), '/');
    EXPECT_TRUE(TestEnv::Exists(a.m_systemFolder + "libgstcoreelements.so"));
    EXPECT_EQ(QCoreApplication::organizationName(), QStringLiteral("Novaquill"));
    EXPECT_EQ(a.Settings()->FileName().toStdString(),
              env.StdPath("config/Novaquill/" + QString::fromStdString(options.applicationName) +
                          ".conf"));
}

// One way to make the start fail. The arrange function changes the fixture before Run, and the
// logged lines must appear between the application version line and the refusal text.
struct RefusalCase {
    const char* name;
    std::function<void(Startup&)> arrange;
    const char* refusal;
    std::vector<std::string> logged;  // in order, before the refusal text
};

// GoogleTest finds this function by argument-dependent lookup, so it must stay in the namespace of
// RefusalCase. With it a failing case is printed by name instead of as raw bytes.
void PrintTo(const RefusalCase& c, std::ostream* os) {
    *os << c.name;
}

// Startup already derives from the test class, so only the parameter interface is added. Deriving
// from TestWithParam as well would bring in a second test base.
class StartupRefusal : public Startup, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(StartupRefusal, ReportsItsTextLogsItAfterTheVersionLinesAndEnds) {
    const RefusalCase& c = GetParam();
    c.arrange(*this);
    Run();
    // Stops the test here if the count is wrong, because the next line reads the first element.
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0], c.refusal);
    const std::string log = Log();
    std::vector<std::string> expected = {"Orvane Log File: ", "Application Version: 1.2.5\n"};
    expected.insert(expected.end(), c.logged.begin(), c.logged.end());
    expected.push_back(c.refusal);
    EXPECT_TRUE(InOrder(log, expected));
    const std::string refusal = c.refusal;
    // Guards the subtraction below: with a log shorter than the refusal the unsigned difference
    // would wrap around and substr would throw instead of giving a readable failure.
    ASSERT_GE(log.size(), refusal.size());
    EXPECT_EQ(log.substr(log.size() - refusal.size()), refusal);  // the last thing written
    // Nothing registered, device untouched, no step after the checks, no setting written.
    EXPECT_EQ(log.find("Load library failed"), std::string::npos);
    // The driver version is in the log for some of these cases although this list is empty, so
    // reading the version leaves no entry here. An entry would mean that the start went on to use
    // the device.
    EXPECT_TRUE(module->Requests().empty());
    EXPECT_FALSE(app->DeviceIo().IsOpen());
    EXPECT_TRUE(steps.empty());
    EXPECT_FALSE(TestEnv::Exists(env.StdPath("config/Novaquill")));
    // Nor on the way out: the module stays closed.
    app.reset();
    // The module is still held by the fixture, so requests made while the application was being
    // destroyed would show up here.
    EXPECT_TRUE(module->Requests().empty());
    EXPECT_EQ(Log().find("Init"), std::string::npos) << Log();
}

// The cases fix the order of the checks as well as their limits. Driver 1.9.9 is refused although
// its later parts exceed those of 2.0.8, so the major number decides first. The driver cases
// expect the runtime line before the refusal, so the versions are logged before the driver is
// judged. The last argument turns the case name into the test name, so names must be unique and
// made of letters and digits.
INSTANTIATE_TEST_SUITE_P(
    Checks, StartupRefusal,
    ::testing::Values(RefusalCase{"SystemQueryFails",
                                  [](Startup& s) {
                                      // The provider itself is replaced, because the one from
                                      // SetUp wraps the system member and so cannot give an empty
                                      // answer.
                                      s.options.providers.systemVersion = [] {
                                          return std::optional<SystemVersionInfo>();
                                      };
                                  },
                                  CViewerApp::kSystemInfoRefusal,
                                  {"Driver Version: 2.0.8\n"}},
                      RefusalCase{"UnsupportedPlatform",
                                  [](Startup& s) { s.system.ntFamily = false; },
                                  CViewerApp::kSystemInfoRefusal,
                                  {"Driver Version: 2.0.8\n"}},
                      RefusalCase{"RuntimeTooOld",
                                  [](Startup& s) {
                                      // The refused 1.18.4 and the accepted 1.22.0 lie on either
                                      // side of the required minimum.
                                      s.runtime = RuntimeVersionInfo{1, 18, 4};
                                  },
                                  CViewerApp::kDirectXRefusal,
                                  {"OS Minor Version: 1\n", "DirectX Version: 1.18.4\n"}},
                      RefusalCase{"NoRuntime",
                                  [](Startup& s) { s.runtime.reset(); },
                                  CViewerApp::kDirectXRefusal,
                                  {"DirectX Version: 0.0\n"}},
                      RefusalCase{"Driver207",
                                  [](Startup& s) { s.config.driverVersion = "2.0.7"; },
                                  CViewerApp::kDriverRefusal,
                                  {"Driver Version: 2.0.7\n", "DirectX Version: 1.22.0\n"}},
                      RefusalCase{"Driver199",
                                  [](Startup& s) { s.config.driverVersion = "1.9.9"; },
                                  CViewerApp::kDriverRefusal,
                                  {"Driver Version: 1.9.9\n", "DirectX Version: 1.22.0\n"}},
                      RefusalCase{"NoDriver",
                                  [](Startup& s) { s.config.driverVersion = ""; },
                                  CViewerApp::kDriverRefusal,
                                  {"DirectX Version: 1.22.0\n"}},
                      RefusalCase{
                          "XpClassWithoutServicePack",
                          [](Startup& s) { s.system = System(true, 0); },
                          CViewerApp::kServicePackRefusal,
                          {"OS XP or greater Service Pack: 0.0\n", "DirectX Version: 1.22.0\n"}},
                      RefusalCase{"XpClassWithoutServicePackNorDriver",
                                  [](Startup& s) {
                                      // Two checks would fail here, and the driver text is the one
                                      // expected, so the driver is judged before the service pack
                                      // and only one refusal is shown.
                                      s.system = System(true, 0);
                                      s.config.driverVersion = "";
                                  },
                                  CViewerApp::kDriverRefusal,
                                  {"OS XP or greater Service Pack: 0.0\n"}}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// Service pack 0 is refused for the newer class but accepted here, so that check depends on the
// class. What changes instead is the option in the session and the set of components to register.
TEST_F(Startup, OlderSystemClassRunsWithoutTimeShiftingComponents) {
    system = System(false, 0);
    // Accepted although its last part is below that of 2.0.8, because the higher minor number
    // settles the comparison first.
    config.driverVersion = "2.1.0";
    CViewerApp& a = Run();
    EXPECT_TRUE(shown.empty());
    EXPECT_EQ(a.Session().Options().noTimeShiftingPlatform, 1);
    const std::string log = Log();
    EXPECT_TRUE(InOrder(log, {"Driver Version: 2.1.0\n", "OS W2K or less Service Pack: 0.0\n",
                              "Load library failed : " + Module("vornts.so") + "\n"}));
    // The module folder is empty, so even an attempt to load this library would have logged a
    // failure. No mention means that it was not tried.
    EXPECT_EQ(log.find("vornsbe.so"), std::string::npos);
    EXPECT_EQ(steps, (std::vector<int>{18, 21, 22, 23, 24}));
}

TEST_F(Startup, MissingPluginsAreLoggedAndOnlyAFailingRegistrationIsReported) {
    // Given without a trailing slash; the expected log paths below contain one, so the application
    // adds it.
    options.systemFolder = env.StdPath("empty");
    // A library that loads but has no plugin entry: not registered, nothing logged.
    std::filesystem::copy_file(VORN_TEST_NOT_A_PLUGIN, Module("vornts.so"));
    // A plugin whose registration fails.
    std::filesystem::copy_file(VORN_TEST_FAILING_PLUGIN, Module("vornsbe.so"));
    Run();
    const std::string sys = env.StdPath("empty") + "/";
    const std::string log = Log();
    EXPECT_TRUE(InOrder(log, {"Load library failed : " + sys + "libgstcoreelements.so\n",
                              "Load library failed : " + sys + "libgstmpegtsdemux.so\n",
                              "Load library failed : " + sys + "libgstmpeg2dec.so\n",
                              "Load library failed : " + sys + "libgstlibav.so\n",
                              "Load library failed : " + sys + "libgstaudioparsers.so\n",
                              "Load library failed : " + sys + "libgstvideoparsersbad.so\n",
                              "DLLRegisterServer failed!\n", "MD: VORN DVB-T Module"}));
    // The first and the last occurrence are the same, so the line is there exactly once. The
    // ordered check above has already ruled out that both searches found nothing.
    EXPECT_EQ(log.find("DLLRegisterServer failed!"), log.rfind("DLLRegisterServer failed!")) << log;
    // An empty file name leaves just the folder with its slash, so this covers both libraries
    // copied there.
    EXPECT_EQ(log.find("Load library failed : " + Module("")), std::string::npos) << log;
    EXPECT_EQ(steps, (std::vector<int>{18, 21, 22, 23, 24}));
}

TEST_F(Startup, NoModuleGivesNoDescriptorLineAndStartGoesOn) {
    // Only the module is absent; config still supplies an accepted driver version. The start
    // therefore passes its checks and just fails to open the device, which is no reason for a
    // refusal.
    present = false;
    CViewerApp& a = Run();
    EXPECT_FALSE(a.DeviceIo().IsOpen());
    EXPECT_TRUE(shown.empty());
    EXPECT_TRUE(InOrder(Log(), {"DirectX Version: 1.22.0\n"}));
    EXPECT_EQ(Log().find("MD:"), std::string::npos);
    EXPECT_EQ(steps, (std::vector<int>{18, 21, 22, 23, 24}));
}

TEST_F(Startup, DescriptorStartingWithZeroGivesNoDescriptorLine) {
    config.descriptor = "";
    CViewerApp& a = Run();
    EXPECT_TRUE(a.DeviceIo().IsOpen());
    // The full 64 indexed reads are made although the first character already ends the text, so
    // the reader does not stop early at a zero.
    EXPECT_EQ(module->CountRequests(vorn_ioctl::kReadI2cIndexed), 64u);
    EXPECT_EQ(Log().find("MD:"), std::string::npos);
    EXPECT_EQ(steps, (std::vector<int>{18, 21, 22, 23, 24}));
}

TEST_F(Startup, DescriptorIsAtMost64Characters) {
    // This makes 68 characters, so "tail" fills places 65 to 68 and must be cut off completely.
    config.descriptor = std::string(64, 'D') + "tail";
    Run();
    const std::string log = Log();
    EXPECT_NE(log.find("MD: " + std::string(64, 'D')), std::string::npos) << log;
    EXPECT_EQ(log.find("tail"), std::string::npos);
}

TEST_F(Startup, UnwritableDataFolderDropsTheLogAndStartGoesOn) {
    // The data folder is placed below a path where it cannot be created, so opening the log has to
    // fail.
    const std::string blocked = env.Blocker() + "/data";
    qputenv("VORNTV_DATA_DIR", QByteArray::fromStdString(blocked));
    CViewerApp& a = Run();
    EXPECT_FALSE(TheLog().IsOpen());
    EXPECT_FALSE(TestEnv::Exists(blocked));
    EXPECT_TRUE(a.DeviceIo().IsOpen());
    EXPECT_EQ(steps, (std::vector<int>{18, 21, 22, 23, 24}));
    EXPECT_TRUE(shown.empty());
}

TEST_F(Startup, GermanSettingLoadsTheGermanCatalogFromTheModuleFolder) {
    {
        // The store uses the same application name as the start, so both reach the same settings.
        // The inner block ends it before the application creates its own.
        CSettingsStore store(QString::fromStdString(options.applicationName));
        store.WriteInt(vorn_settings::kLanguageEN, 0);
    }
    // The file is copied under the name that the start looks for in its module folder. QFile::copy
    // does not overwrite and answers false on failure, so the test stops here instead of failing
    // later on the text.
    ASSERT_TRUE(QFile::copy(QStringLiteral(VORN_TEST_DATA "/TestDE.qm"),
                            QString::fromStdString(Module("OrvaneDE.qm"))));
    CViewerApp& a = Run();
    EXPECT_EQ(a.m_english, 0);
    ASSERT_TRUE(a.m_languageCatalog);
    EXPECT_EQ(LoadString(251), QStringLiteral("Kein Signal"));
}

TEST_F(Startup, GermanSettingWithoutCatalogKeepsOwnTexts) {
    {
        CSettingsStore store(QString::fromStdString(options.applicationName));
        store.WriteInt(vorn_settings::kLanguageEN, 0);
    }
    CViewerApp& a = Run();
    // The stored choice stays at 0 even though no catalog was loaded, so a missing file changes
    // the texts shown but not the setting.
    EXPECT_EQ(a.m_english, 0);
    EXPECT_FALSE(a.m_languageCatalog);
    EXPECT_EQ(LoadString(251), QStringLiteral("No Signal"));
}

TEST_F(Startup, SecondStartActivatesTheFirstAndLeavesItsLogAlone) {
    // Gives this test an endpoint of its own, shared by the thread below and by the start under
    // test, so a viewer running on the machine is not involved.
    options.instanceEndpoint = CInstanceChecker::EndpointFor(env.Unique("Guard"));
    const std::string earlier = "first instance's log\n";
    {
        std::FILE* f = std::fopen(LogPath().c_str(), "w");
        ASSERT_TRUE(f);
        std::fputs(earlier.c_str(), f);
        std::fclose(f);
    }
    // Written on the other thread and read on this one, hence atomic.
    std::atomic<int> activations{0};
    std::atomic<bool> listening{false};
    // The first instance needs a thread with its own event loop, because this thread is busy
    // inside Run while the second start contacts it. The checker is created in that thread and
    // destroyed there once the loop ends.
    QThread* first = QThread::create([&] {
        CInstanceChecker checker(options.instanceEndpoint);
        // Set only after Register has returned, so the second start cannot run before there is
        // someone to find.
        listening = checker.Register(CInstanceChecker::Activator([&] {
            ++activations;
            return quintptr(5);
        }));
        QEventLoop loop;
        loop.exec();
    });
    first->start();
    while (!listening) QThread::msleep(5);
    Run();
    first->quit();
    // The thread must have finished before it is deleted, since destroying a running QThread
    // aborts the program. Waiting also ends the use of the locals that its function captured by
    // reference.
    first->wait();
    delete first;
    EXPECT_EQ(activations, 1);
    EXPECT_TRUE(steps.empty());
    EXPECT_TRUE(shown.empty());
    // The file must be unchanged byte for byte: opening the log would have added at least its
    // header.
    EXPECT_EQ(TestEnv::ReadFile(LogPath()), earlier);
    EXPECT_TRUE(module->Requests().empty());
}

TEST_F(Startup, AboutCommandShowsAtMostOneBoxAndExitEndsTheModalWindow) {
    CViewerApp& a = Run();
    int boxes = 0;
    a.m_showAboutBox = [&] {
        ++boxes;
        // While the box is open the flag is 1, so the nested command does not call this function
        // again and boxes stays at 1. Once the box returns the flag is back at 0, and the next
        // command raises boxes to 2.
        EXPECT_EQ(a.m_aboutBoxOpen, 1);
        a.OnCommand(CViewerApp::ID_APP_ABOUT);  // a second one while it is open
    };
    EXPECT_TRUE(a.OnCommand(CViewerApp::ID_APP_ABOUT));
    EXPECT_EQ(boxes, 1);
    EXPECT_EQ(a.m_aboutBoxOpen, 0);
    a.OnCommand(CViewerApp::ID_APP_ABOUT);
    EXPECT_EQ(boxes, 2);
    EXPECT_FALSE(a.OnCommand(1234));

    QDialog window;
    bool timedOut = false;
    // Fires only when the event loop of the window runs, so the exit command arrives while the
    // dialog is modal.
    QTimer::singleShot(0, &window, [&] { a.OnCommand(CViewerApp::ID_APP_EXIT); });
    // Keeps a failed exit from hanging the test: after ten seconds the window is closed and the
    // flag tells this from a proper end. With the window as context, the timer is dropped when the
    // window is destroyed.
    QTimer::singleShot(10000, &window, [&] {
        timedOut = true;
        window.reject();
    });
    window.exec();
    EXPECT_FALSE(timedOut);
    // QCoreApplication::exit leaves the thread's event loops quitting (every later exec, a
    // message box's too, would return at once) until QCoreApplication::exec runs: one short
    // run clears it for the tests that follow in this process.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

}  // namespace

// ---- the device choice, with the Linux DVB frontends given by the test ----

namespace {

// A frontend that only opens: enough to see which device start-up chose.
class CListedFrontEnd : public IFrontEnd {
public:
    explicit CListedFrontEnd(std::string path) : path(std::move(path)) {}
    std::string path;
    bool open = false;
    int Open() override { return (open = true) ? 1 : 0; }
    void Close() override { open = false; }
    bool IsOpen() const override { return open; }
    // Matches the systems that FrontEnd() puts into its entries, so the listing and the opened
    // device agree.
    bool Supports(DeliverySystem s) const override {
        return s == DeliverySystem::DvbT || s == DeliverySystem::DvbT2;
    }
    int Tune(const TuneRequest&) override { return 0; }
    int UpdateSignalStatus() override { return 0; }
    FrontEndStatus Status() const override { return {}; }
    // The assignment clears the caller's flag and gives the answer 0 in one step.
    int ReadStatusFlag(int* flag) override { return *flag = 0; }
    int SetPidFilter(std::uint16_t*) override { return 0; }
    int StartStream() override { return 0; }
    int StopStream() override { return 0; }
    int FlushStream() override { return 0; }
    std::uint32_t ReadStream(std::uint8_t*, std::int32_t) override { return 0; }
};

// The path ends in frontend0 for each adapter, so adapter 1 is stored and looked up as
// "dvb:adapter1/frontend0". A problem of None makes the entry usable, and an empty holder means
// that the program using it is not known.
DvbFrontEndEntry FrontEnd(int adapter, const char* name,
                          DvbOpenProblem problem = DvbOpenProblem::None, const char* holder = "") {
    DvbFrontEndEntry e;
    e.info.adapter = adapter;
    e.info.name = name;
    e.info.systems = {DeliverySystem::DvbT, DeliverySystem::DvbT2};
    e.info.frontendPath = "/dev/dvb/adapter" + std::to_string(adapter) + "/frontend0";
    e.problem = problem;
    e.holder = holder;
    return e;
}

}  // namespace

class StartupDevice : public Startup {
public:
    void SetUp() override {
        // The base goes first, because it fills the options that the lines below extend.
        Startup::SetUp();
        listing.root = "/dev/dvb";
        options.devices.linuxFrontEnds = [this] { return listing; };
        // This answer stays false, yet the module is listed and chosen while config gives driver
        // version 2.0.8. In these tests its availability therefore follows the driver version.
        options.devices.modulePresent = [] { return false; };
        options.devices.makeLinuxFrontEnd = [this](const DvbFrontEndInfo& info) {
            // Records the path when the object is made, so an empty list means that no Linux
            // frontend was chosen. The list grows over several runs until a test clears it.
            opened.push_back(info.frontendPath);
            return std::unique_ptr<IFrontEnd>(std::make_unique<CListedFrontEnd>(info.frontendPath));
        };
    }
    DvbFrontEndListing listing;
    std::vector<std::string> opened;
};

// With the module's driver there, the module comes first and keeps its log; without it the
// first usable frontend is used; a stored choice wins while it is usable.
TEST_F(StartupDevice, TheModuleFirstThenTheFirstUsableFrontEndOrTheStoredOne) {
    // With the module in front, the device list is module, busy, Silicon Labs, second at 0 to 3.
    // Labels are checked at 1 and 2, so an unusable entry stays listed with its reason.
    listing.frontends = {FrontEnd(0, "Busy one", DvbOpenProblem::Busy, "tvheadend"),
                         FrontEnd(1, "Silicon Labs Si2168"), FrontEnd(2, "Second")};
    {
        CViewerApp& a = Run();
        EXPECT_TRUE(shown.empty());
        EXPECT_TRUE(opened.empty());
        EXPECT_TRUE(a.DeviceIo().IsOpen());
        EXPECT_EQ(&a.FrontEnd(), a.Session().Device());
        ASSERT_EQ(a.Devices().size(), 4u);
        EXPECT_EQ(a.Devices()[0].key, "module");
        EXPECT_EQ(a.ActiveDevice(), 0);
        EXPECT_EQ(DeviceLabel(a.Devices()[2]).toStdString(),
                  "Linux DVB: Silicon Labs Si2168 (adapter1/frontend0, DVB-T/T2)");
        EXPECT_EQ(DeviceLabel(a.Devices()[1]).toStdString(),
                  "Linux DVB: Busy one (adapter0/frontend0, DVB-T/T2) - in use (tvheadend)");
        EXPECT_EQ(Log().find("Linux DVB"), std::string::npos);
        // Nothing chosen: nothing written.
        EXPECT_TRUE(a.Settings()
                        ->GetText(vorn_device_choice::kSection, vorn_device_choice::kKey, "none")
                        .toStdString() == "none");
    }
    app.reset();
    // Takes the module out of the choice. Adapter 0 is busy and is skipped, which leaves adapter 1
    // as the first usable one.
    config.driverVersion = "";
    {
        CViewerApp& a = Run();
        EXPECT_TRUE(shown.empty());
        EXPECT_EQ(opened, std::vector<std::string>{"/dev/dvb/adapter1/frontend0"});
        EXPECT_EQ(a.Devices()[static_cast<std::size_t>(a.ActiveDevice())].key,
                  "dvb:adapter1/frontend0");
        EXPECT_FALSE(a.DeviceIo().IsOpen());
        EXPECT_TRUE(a.FrontEnd().IsOpen());
        EXPECT_NE(
            Log().find("Device: Linux DVB Silicon Labs Si2168 (adapter1/frontend0, DVB-T/T2)"),
            std::string::npos);
        // The application name is the same for the next Run, so that start finds this choice in
        // the settings.
        a.Settings()->WriteText(vorn_device_choice::kSection, vorn_device_choice::kKey,
                                "dvb:adapter2/frontend0");
    }
    app.reset();
    opened.clear();
    // The module is usable again and would win by default, so opening adapter 2 shows that the
    // stored choice takes precedence.
    config.driverVersion = "2.0.8";
    Run();
    EXPECT_EQ(opened, std::vector<std::string>{"/dev/dvb/adapter2/frontend0"});
}

TEST(DeviceChoice, StoredChoiceOnlyWhileUsable) {
    DvbFrontEndListing listing;
    listing.frontends = {FrontEnd(0, "A", DvbOpenProblem::PermissionDenied), FrontEnd(1, "B")};
    // The list is module, emulated module, adapter 0, adapter 1. The module is passed over with
    // the second argument false, the emulator is not picked unasked and adapter 0 is denied, so
    // the answer is 3, also when adapter 0 was the stored choice.
    const auto devices = ListDevices(true, false, true, listing);
    ASSERT_EQ(devices.size(), 4u);
    EXPECT_EQ(devices[1].kind, DeviceKind::EmulatedModule);
    EXPECT_EQ(ChooseDevice(devices, ""), 3);
    EXPECT_EQ(ChooseDevice(devices, "dvb:adapter0/frontend0"), 3);
    EXPECT_EQ(ChooseDevice(devices, "dvb:adapter1/frontend0"), 3);
    // The emulator is taken when it is the stored choice, even before a usable module. An unknown
    // key falls back to the default order, and an empty list gives -1.
    EXPECT_EQ(ChooseDevice(ListDevices(true, true, true, listing), "emulator"), 1);
    EXPECT_EQ(ChooseDevice(ListDevices(true, true, false, listing), "gone"), 0);
    EXPECT_EQ(ChooseDevice(ListDevices(false, false, false, {}), ""), -1);
}

// Nothing usable: the refusal names the cause and what to do; an outdated module driver keeps
// the module's own text.
TEST_F(StartupDevice, NoUsableDeviceRefusesWithItsCause) {
    struct Case {
        const char* name;
        std::string driver;
        std::vector<DvbFrontEndEntry> frontEnds;
        DvbOpenProblem rootProblem;
        std::vector<std::string> needles;
    };
    // An empty driver string means no module driver, so the refusal speaks of the Linux devices;
    // 2.0.7 keeps the driver text although the listing has a problem as well. In the unknown
    // holder case the needle ends in a full stop and a line break, which proves that no empty
    // brackets follow.
    const Case cases[] = {
        {"NoDevDvb",
         "",
         {},
         DvbOpenProblem::NoDevices,
         {"No receiver found.", "/dev/dvb is missing", "firmware", "dmesg"}},
        {"PermissionDenied",
         "",
         {FrontEnd(0, "", DvbOpenProblem::PermissionDenied)},
         DvbOpenProblem::None,
         {"/dev/dvb/adapter0/frontend0 cannot be opened: permission denied",
          "sudo usermod -aG video $USER", "log out and log in again"}},
        {"BusyWithHolder",
         "",
         {FrontEnd(0, "X", DvbOpenProblem::Busy, "kaffeine")},
         DvbOpenProblem::None,
         {"/dev/dvb/adapter0/frontend0 is in use by another program (kaffeine)"}},
        {"BusyUnknownHolder",
         "",
         {FrontEnd(0, "X", DvbOpenProblem::Busy)},
         DvbOpenProblem::None,
         {"is in use by another program.\n"}},
        {"OutdatedModuleDriver",
         "2.0.7",
         {},
         DvbOpenProblem::NoDevices,
         {CViewerApp::kDriverRefusal}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The cases share one fixture, so the old application and its recorded results are cleared
        // before each start. The opened list is not cleared, since it has to stay empty through
        // the whole loop.
        app.reset();
        shown.clear();
        steps.clear();
        config.driverVersion = c.driver;
        listing.frontends = c.frontEnds;
        listing.problem = c.rootProblem;
        Run();
        ASSERT_EQ(shown.size(), 1u);
        EXPECT_TRUE(InOrder(shown[0], c.needles)) << shown[0];
        EXPECT_TRUE(opened.empty());
        // Refused before the components, the device and the windows.
        EXPECT_TRUE(steps.empty());
    }
}
