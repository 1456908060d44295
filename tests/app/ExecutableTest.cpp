// The VornTV executable on the emulated module, offscreen: start-up end to end.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>
#include <atomic>
#include <functional>

#include "TestEnv.h"
#include "app/InstanceChecker.h"

#ifndef VORN_TEST_VORNTV
// Runs the built viewer as a child process and judges it from outside, by its exit status, log,
// settings file and instance endpoint. SetUp writes a small broadcast description with its stream,
// Environment points the child at the test's own folders, and RunProgram starts it and waits for
// its end or a condition. Tests that play the first instance must register before the child starts
// and keep this thread's event loop served, as RunProgram does. Tests needing two children, or a
// polite termination, drive QProcess themselves.
#define VORN_TEST_VORNTV "VornTV"
#endif

namespace {

// googletest builds a new fixture for each test, so a changed `program` or a rewritten broadcast
// file does not reach the next one.
class Executable : public ::testing::Test {
protected:
    void SetUp() override {
        // Ten null packets are enough of a multiplex for start-up.
        QByteArray ts;
        for (int i = 0; i < 10; ++i) {
            QByteArray packet(188, '\xff');
            // Sync byte 0x47, then the packet identifier from the low five bits of 0x1f and all of
            // 0xff, giving 0x1fff, the null packet. 0x10 means payload only with continuity
            // counter 0. Ten packets make 1880 bytes.
            packet[0] = 0x47;
            packet[1] = 0x1f;
            packet[2] = static_cast<char>(0xff);
            packet[3] = 0x10;
            ts += packet;
        }
        QFile tsFile(env.Path("null.ts"));
        ASSERT_TRUE(tsFile.open(QIODevice::WriteOnly));
        tsFile.write(ts);
        tsFile.close();
        WriteBroadcast("2.0.8");
    }

    // Truncates the file, so a further call replaces the whole description. The version needs no
    // line end of its own because the next text begins with one. null.ts is the stream SetUp puts
    // in the same folder.
    void WriteBroadcast(const char* driverVersion) {
        QFile ini(env.Path("broadcast.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write(
            "[module]\n"
            "tuner = TDA8275\n"
            "descriptor = VORN DVB-T Module\n"
            "driver_version = ");
        ini.write(driverVersion);
        ini.write(
            "\n\n[mux ch21]\n"
            "frequency_khz = 474000\n"
            "bandwidth_mhz = 8\n"
            "file = null.ts\n"
            "bitrate = 1000000\n");
    }

    QProcessEnvironment Environment() const {
        QProcessEnvironment e = QProcessEnvironment::systemEnvironment();
        e.insert("QT_QPA_PLATFORM", "offscreen");
        e.insert("VORN_EMULATOR", env.Path("broadcast.ini"));
        e.insert("VORNTV_DATA_DIR", env.Path("data"));
        e.insert("XDG_CONFIG_HOME", env.Path("config"));
        // Must be the folder in which the tests look for the endpoint, or child and test would
        // never meet.
        e.insert("XDG_RUNTIME_DIR", env.Runtime());
        e.insert("GST_REGISTRY", env.Path("gst/registry.bin"));
        return e;
    }

    // If the start fails, the defaults stay. A child stopped by RunProgram keeps ended and crashed
    // false and exitCode -1, so the exit code means something only when ended is true.
    struct Outcome {
        bool started = false;
        bool ended = false;    // ended by itself
        bool crashed = false;  // ended by a signal
        int exitCode = -1;
        bool ready = false;  // `ready` held at the end
    };

    // Runs the program while this thread keeps serving its event loop, until it ends or
    // `ready` holds (the main window then runs on; it is stopped here).
    Outcome RunProgram(const QProcessEnvironment& e, const std::function<bool()>& ready = {}) {
        Outcome out;
        QProcess process;
        process.setProcessEnvironment(e);
        process.setProcessChannelMode(QProcess::ForwardedChannels);
        process.start(program, {});
        out.started = process.waitForStarted(10000);
        if (!out.started) return out;
        // Each round counts as 20 ms, but processEvents returns early when nothing is pending, so
        // the 3000 rounds can take less than a minute.
        for (int waited = 0; waited < 60000; waited += 20) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
            if (process.waitForFinished(10)) break;
            if (ready && ready()) break;
        }
        // Asked once more because the child may have ended before the loop reached its own check.
        // An empty function is tested first, since calling it would throw.
        out.ready = ready && ready();
        if (process.state() == QProcess::NotRunning) {
            out.ended = true;
            out.crashed = process.exitStatus() != QProcess::NormalExit;
            out.exitCode = process.exitCode();
        } else {
            process.kill();
            process.waitForFinished();
        }
        return out;
    }

    bool LogHas(const char* text) const { return Log().find(text) != std::string::npos; }

    std::string Log() const { return TestEnv::ReadFile(env.DataFolder() + "logfile.txt"); }

    TestEnv env;
    QString program = QStringLiteral(VORN_TEST_VORNTV);
};

TEST_F(Executable, StartsOnTheEmulatedModuleAndLogsDriverAndDescriptor) {
    const Outcome out = RunProgram(Environment(), [this] { return LogHas("MD: "); });
    ASSERT_TRUE(out.started);
    EXPECT_FALSE(out.crashed);
    // A child that was stopped here has no exit code of its own to check.
    if (out.ended) {
        EXPECT_EQ(out.exitCode, 0);
    }
    const std::string log = Log();
    // rfind with position 0 matches only at the very start of the log.
    EXPECT_EQ(log.rfind("Orvane Log File: ", 0), 0u) << log;
    for (const char* line :
         {"Application Version: 1.2.5\n", "Driver Version: 2.0.8\n",
          "OS XP or greater Service Pack: 1.0\n", "DirectX Version: 1.", "MD: VORN DVB-T Module"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

TEST_F(Executable, UnwritableDataFolderStillStarts) {
    QProcessEnvironment e = Environment();
    const std::string blocked = env.Blocker() + "/data";
    e.insert("VORNTV_DATA_DIR", QString::fromStdString(blocked));
    // Started: the instance guard's endpoint appears once the main window runs; without a
    // main window the program ends by itself.
    const QString endpoint = env.Runtime("InstanceCheckVornTV");
    const Outcome out = RunProgram(e, [&] { return QFileInfo::exists(endpoint); });
    ASSERT_TRUE(out.started);
    EXPECT_FALSE(out.crashed);
    // Either the window came up, shown by the endpoint, or the program gave up with exit code 0. A
    // timeout satisfies neither.
    EXPECT_TRUE(out.ready || (out.ended && out.exitCode == 0));
    EXPECT_FALSE(TestEnv::Exists(blocked));
}

TEST_F(Executable, SecondStartRaisesTheFirstAndEndsWithoutALog) {
    // This process plays the first instance of "VornTV".
    CInstanceChecker first(env.Runtime("InstanceCheckVornTV"));
    std::atomic<int> activations{0};
    // The activator runs when this thread serves its event loop. It returns a nonzero window
    // because 0 tells the second start that nothing was raised.
    ASSERT_TRUE(first.Register(CInstanceChecker::Activator([&] {
        ++activations;
        return quintptr(1);
    })));
    // Without a condition, only the child's own end counts; one that opened its window would be
    // killed at the limit and leave ended false.
    const Outcome out = RunProgram(Environment());
    ASSERT_TRUE(out.ended);
    EXPECT_EQ(out.exitCode, 0);
    EXPECT_EQ(activations, 1);
    EXPECT_FALSE(TestEnv::Exists(env.DataFolder() + "logfile.txt"));
}

// Two starts at once: exactly one viewer runs, the other raises it and ends.
TEST_F(Executable, TwoStartsAtOnceLeaveOneViewerRunning) {
    QProcess a, b;
    for (QProcess* p : {&a, &b}) {
        p->setProcessEnvironment(Environment());
        p->setProcessChannelMode(QProcess::ForwardedChannels);
    }
    a.start(program, {});
    b.start(program, {});
    ASSERT_TRUE(a.waitForStarted(10000));
    ASSERT_TRUE(b.waitForStarted(10000));
    // The one that runs listens once its main window is up; the other ends after raising it.
    const QString endpoint = env.Runtime("InstanceCheckVornTV");
    // Also true when both have ended, which is why the other process is checked for Running
    // further down.
    auto oneEnded = [&] {
        return a.state() == QProcess::NotRunning || b.state() == QProcess::NotRunning;
    };
    for (int waited = 0; waited < 60000 && !(oneEnded() && QFileInfo::exists(endpoint));
         waited += 20) {
        // No event loop runs here, so these waits are also what lets QProcess notice that a child
        // has ended and update its state.
        a.waitForFinished(10);
        b.waitForFinished(10);
    }
    EXPECT_TRUE(oneEnded());
    EXPECT_TRUE(QFileInfo::exists(endpoint));
    QProcess* ended = a.state() == QProcess::NotRunning ? &a : &b;
    QProcess* running = ended == &a ? &b : &a;
    EXPECT_EQ(ended->exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(ended->exitCode(), 0);
    EXPECT_EQ(running->state(), QProcess::Running);
    for (QProcess* p : {&a, &b}) {
        p->kill();
        p->waitForFinished();
    }
}

TEST_F(Executable, CopyUnderAnotherNameRunsBesideTheFirst) {
    CInstanceChecker first(env.Runtime("InstanceCheckVornTV"));
    std::atomic<int> activations{0};
    ASSERT_TRUE(first.Register(CInstanceChecker::Activator([&] {
        ++activations;
        return quintptr(1);
    })));
    // The endpoint follows the executable's name, so the copy does not find the registered
    // "VornTV". QFile::copy creates no folder and overwrites nothing, but carries over the
    // permissions that make the copy executable.
    const QString copy = env.Path("module/OtherViewer");
    ASSERT_TRUE(QFile::copy(QStringLiteral(VORN_TEST_VORNTV), copy));
    program = copy;
    const Outcome out = RunProgram(Environment(), [this] { return LogHas("MD: "); });
    ASSERT_TRUE(out.started);
    EXPECT_FALSE(out.crashed);
    EXPECT_TRUE(LogHas("MD: VORN DVB-T Module")) << Log();
    EXPECT_EQ(activations, 0);
}

TEST_F(Executable, TerminationRequestClosesTheWindowAndWritesTheSettings) {
    QProcess process;
    process.setProcessEnvironment(Environment());
    process.setProcessChannelMode(QProcess::ForwardedChannels);
    process.start(program, {});
    ASSERT_TRUE(process.waitForStarted(10000));
    // The instance endpoint appears once the main window runs.
    const QString endpoint = env.Runtime("InstanceCheckVornTV");
    // Leaves early if the child ends before its window is up; the state check below then fails the
    // test.
    for (int waited = 0; waited < 60000 && !QFileInfo::exists(endpoint); waited += 20)
        if (process.waitForFinished(20)) break;
    ASSERT_EQ(process.state(), QProcess::Running);
    process.terminate();  // SIGTERM, as at logout or shutdown
    ASSERT_TRUE(process.waitForFinished(20000));
    // An unhandled SIGTERM would count as a crash exit, so a normal one shows that the program
    // closed itself.
    EXPECT_EQ(process.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process.exitCode(), 0);
    const std::string conf =
        TestEnv::ReadFile(env.Path("config/Novaquill/VornTV.conf").toStdString());
    EXPECT_NE(conf.find("[Program]"), std::string::npos) << conf;
    EXPECT_NE(conf.find("[VideoWindow]"), std::string::npos) << conf;
}

}  // namespace
