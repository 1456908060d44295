// The VornTV executable on the emulated module, offscreen: start-up end to end.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <atomic>

#include "TestEnv.h"
#include "app/InstanceChecker.h"

#ifndef VORN_TEST_VORNTV
#define VORN_TEST_VORNTV "VornTV"
#endif

namespace {

class Executable : public ::testing::Test {
protected:
    void SetUp() override {
        // Ten null packets are enough of a multiplex for start-up.
        QByteArray ts;
        for (int i = 0; i < 10; ++i) {
            QByteArray packet(188, '\xff');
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

    void WriteBroadcast(const char* driverVersion) {
        QFile ini(env.Path("broadcast.ini"));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly | QIODevice::Truncate));
        ini.write("[module]\n"
                  "tuner = TDA8275\n"
                  "descriptor = VORN DVB-T Module\n"
                  "driver_version = ");
        ini.write(driverVersion);
        ini.write("\n\n[mux ch21]\n"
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
        e.insert("XDG_RUNTIME_DIR", env.Path("runtime"));
        e.insert("GST_REGISTRY", env.Path("gst/registry.bin"));
        return e;
    }

    // Runs the program to its end while this thread keeps serving its event loop.
    int RunProgram(QProcessEnvironment e) {
        QProcess program;
        program.setProcessEnvironment(e);
        program.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        program.start(QStringLiteral(VORN_TEST_VORNTV), {});
        if (!program.waitForStarted(10000)) return -1;
        for (int waited = 0; program.state() != QProcess::NotRunning && waited < 60000;
             waited += 20) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            program.waitForFinished(20);
        }
        if (program.state() != QProcess::NotRunning) {
            program.kill();
            program.waitForFinished();
            return -2;
        }
        return program.exitStatus() == QProcess::NormalExit ? program.exitCode() : -3;
    }

    std::string Log() const { return TestEnv::ReadFile(env.DataFolder() + "logfile.txt"); }

    TestEnv env;
};

TEST_F(Executable, StartsOnTheEmulatedModuleAndLogsDriverAndDescriptor) {
    ASSERT_EQ(RunProgram(Environment()), 0);
    const std::string log = Log();
    EXPECT_EQ(log.rfind("Orvane Log File: ", 0), 0u) << log;
    for (const char* line : {"Application Version: 1.2.5\n", "Driver Version: 2.0.8\n",
                             "OS XP or greater Service Pack: 1.0\n", "DirectX Version: 1.",
                             "MD: VORN DVB-T Module"})
        EXPECT_NE(log.find(line), std::string::npos) << line << "\n" << log;
}

TEST_F(Executable, UnwritableDataFolderStillStarts) {
    QProcessEnvironment e = Environment();
    const std::string blocked = env.Blocker() + "/data";
    e.insert("VORNTV_DATA_DIR", QString::fromStdString(blocked));
    EXPECT_EQ(RunProgram(e), 0);
    EXPECT_FALSE(TestEnv::Exists(blocked));
}

TEST_F(Executable, SecondStartRaisesTheFirstAndEndsWithoutALog) {
    // This process plays the first instance of "VornTV".
    CInstanceChecker first(env.Path("runtime/InstanceCheckVornTV"));
    std::atomic<int> activations{0};
    ASSERT_TRUE(first.Register(CInstanceChecker::Activator([&] {
        ++activations;
        return quintptr(1);
    })));
    EXPECT_EQ(RunProgram(Environment()), 0);
    EXPECT_EQ(activations, 1);
    EXPECT_FALSE(TestEnv::Exists(env.DataFolder() + "logfile.txt"));
}

}  // namespace
