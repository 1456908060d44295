// The screen-saver inhibition over D-Bus against a fake org.freedesktop.ScreenSaver on a
// private session bus (tests/common/PrivateBus): the viewer inhibits while a picture plays,
// gives the cookie back when the picture stops and when the window goes, and without the
// service holds nothing (the X11 reset stays the fallback).
#include <gtest/gtest.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <vector>

#include "tests/common/PrivateBus.h"
#include "tests/ui/UiTestEnv.h"
#include "ui/ScreenSaverInhibitor.h"
#include "ui/VideoWindow.h"

using namespace uitest;

namespace {

QString g_busAddress;

class FakeScreenSaver : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")
public:
    struct Call {
        QString application, reason;
    };
    std::vector<Call> inhibits;
    std::vector<uint> uninhibits;
    bool refuse = false;  // answers cookie 0

public slots:
    uint Inhibit(const QString& application, const QString& reason) {
        inhibits.push_back({application, reason});
        return refuse ? 0u : 100 + static_cast<uint>(inhibits.size());
    }
    void UnInhibit(uint cookie) { uninhibits.push_back(cookie); }
};

// The fake service on a connection of its own, for the lifetime of the object.
struct ServiceOnBus {
    FakeScreenSaver fake;
    QDBusConnection bus;
    ServiceOnBus() : bus(QDBusConnection::connectToBus(g_busAddress, QStringLiteral("fake"))) {
        EXPECT_TRUE(bus.isConnected());
        EXPECT_TRUE(bus.registerObject(QLatin1String(CScreenSaverInhibitor::kPath), &fake,
                                       QDBusConnection::ExportAllSlots));
        EXPECT_TRUE(bus.registerService(QLatin1String(CScreenSaverInhibitor::kService)));
    }
    ~ServiceOnBus() {
        bus.unregisterService(QLatin1String(CScreenSaverInhibitor::kService));
        bus.unregisterObject(QLatin1String(CScreenSaverInhibitor::kPath));
        QDBusConnection::disconnectFromBus(QStringLiteral("fake"));
    }
};

class UiScreenSaver : public ::testing::Test {
protected:
    void SetUp() override {
        if (g_busAddress.isEmpty()) GTEST_SKIP() << "no dbus-daemon";
        if (!InitGstreamer()) GTEST_SKIP() << "vornts.so not loadable";
        if (MuxFile().empty()) GTEST_SKIP() << "no test multiplex (ffmpeg missing?)";
    }
};

}  // namespace

TEST_F(UiScreenSaver, InhibitedWhilePlayingReleasedAtStopAndAtExit) {
    ServiceOnBus service;
    Env env;
    auto dlg = env.MakeWindow();
    CVideoWindow* v = dlg->VideoWindow();
    EXPECT_TRUE(service.fake.inhibits.empty());  // nothing plays yet

    ASSERT_EQ(dlg->SwitchChannel(0), 0);
    ASSERT_TRUE(WaitFor([&] { return v->ScreenSaverInhibited(); }, 15000));
    ASSERT_EQ(service.fake.inhibits.size(), 1u);
    EXPECT_EQ(service.fake.inhibits[0].application, QCoreApplication::applicationName());
    EXPECT_FALSE(service.fake.inhibits[0].reason.isEmpty());

    // Stop: the cookie goes back.
    env.graph->TearDown();
    ASSERT_TRUE(WaitFor([&] { return service.fake.uninhibits.size() == 1; }, 5000));
    EXPECT_EQ(service.fake.uninhibits[0], 101u);
    EXPECT_FALSE(v->ScreenSaverInhibited());

    // Playing again inhibits once more (after the first switch's status period, which refuses
    // a second switch); closing the viewer gives it back.
    ASSERT_TRUE(WaitFor([&] { return !dlg->Switching(); }, 5000));
    ASSERT_EQ(dlg->SwitchChannel(1), 0);
    ASSERT_TRUE(WaitFor([&] { return v->ScreenSaverInhibited(); }, 15000));
    EXPECT_EQ(service.fake.inhibits.size(), 2u);
    dlg->reject();
    dlg.reset();
    ASSERT_TRUE(WaitFor([&] { return service.fake.uninhibits.size() == 2; }, 5000));
    EXPECT_EQ(service.fake.uninhibits[1], 102u);
    EXPECT_EQ(service.fake.inhibits.size(), 2u);
}

TEST_F(UiScreenSaver, WithoutTheServiceNothingIsHeld) {
    ASSERT_FALSE(QDBusConnection::sessionBus().interface()->isServiceRegistered(
        QLatin1String(CScreenSaverInhibitor::kService)));
    CScreenSaverInhibitor inhibitor;
    inhibitor.Inhibit();
    // The error answer arrives; nothing is held, so the X11 reset goes on.
    WaitFor([] { return false; }, 300);
    EXPECT_FALSE(inhibitor.Held());
    inhibitor.Release();
    EXPECT_FALSE(inhibitor.Held());
}

TEST_F(UiScreenSaver, ARefusalIsNotAskedAgainWithEveryPictureOnlyOnRetryOrAfterRelease) {
    ServiceOnBus service;
    service.fake.refuse = true;
    CScreenSaverInhibitor inhibitor;
    // A picture after another, as the video window asks.
    for (int frame = 0; frame < 5; ++frame) {
        inhibitor.Inhibit();
        WaitFor([] { return false; }, 50);
    }
    EXPECT_EQ(service.fake.inhibits.size(), 1u);
    EXPECT_FALSE(inhibitor.Held());
    // The periodic ping asks again; a service that grants it now is held.
    service.fake.refuse = false;
    inhibitor.Retry();
    ASSERT_TRUE(WaitFor([&] { return inhibitor.Held(); }, 5000));
    EXPECT_EQ(service.fake.inhibits.size(), 2u);
    inhibitor.Release();
    // After a release (the picture stopped) the next picture asks at once.
    service.fake.refuse = true;
    inhibitor.Inhibit();
    ASSERT_TRUE(WaitFor([&] { return service.fake.inhibits.size() == 3u; }, 5000));
}

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // A private session bus for this run only.
    vorn_test::CPrivateBus bus;
    g_busAddress = bus.Address();
    bus.BecomeSessionBus();
    int result = 0;
    {
        QApplication app(argc, argv);
        ::testing::InitGoogleTest(&argc, argv);
        result = RUN_ALL_TESTS();
    }
    return result;
}

#include "ScreenSaverInhibitTest.moc"
