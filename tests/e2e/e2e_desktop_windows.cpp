// The viewer's windows on a real X display (xvfb-run): placements fitted onto the screen (also
// at a scale factor of 2), real full screen with and without a window manager, and a second
// start that brings the viewer back from the tray. A helper program named by VORN_TEST_START
// (a window manager or a tray host) is started first and ended at the end; each ctest entry
// picks its cases with --gtest_filter.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QProcess>
#include <QScreen>
#include <QStyleHints>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <cstdio>
#include <QTest>
#include <memory>

#include "app/InstanceChecker.h"
#include "app/PlacementRecord.h"
#include "tests/ui/UiTestEnv.h"
#include "ui/FullScreen.h"
#include "ui/VideoWindow.h"

using namespace uitest;

namespace {

QByteArray Record(int left, int top, int right, int bottom) {
    PlacementRecord p;
    p.left = left;
    p.top = top;
    p.right = right;
    p.bottom = bottom;
    return p.ToBytes();
}

QRect Available() {
    return QGuiApplication::primaryScreen()->availableGeometry();
}

bool Inside(const QRect& r, const QRect& screen) {
    return screen.contains(r.topLeft()) && screen.contains(r.bottomRight());
}

class E2eDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        if (MuxFile().empty()) GTEST_SKIP() << "no test multiplex (ffmpeg missing?)";
    }
};

}  // namespace

// ---------------------------------------------------------------------------------------------
// Placements (run at QT_SCALE_FACTOR=2 on a 1600x1000 screen: 800x500 logical pixels)

TEST_F(E2eDesktop, PlacementDefaultsAndStoredRecordsLieOnTheScreen) {
    const QRect avail = Available();
    struct Case {
        const char* what;
        QByteArray main, video;
    };
    const Case cases[] = {
        {"defaults", {}, {}},
        {"off the screen", Record(3000, 2000, 3300, 2200), Record(-5000, -4000, -4360, -3520)},
        {"huge", Record(0, 0, 2000000000, 2000000000), Record(0, 0, 2000000000, 2000000000)},
        {"beyond the right edge", Record(700, 100, 1000, 300), Record(400, 300, 1040, 780)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Env env(false);
        if (!c.main.isEmpty()) env.settings->Settings()->setValue("MainFrame/WP", c.main);
        if (!c.video.isEmpty()) env.settings->Settings()->setValue("VideoWindow/WP", c.video);
        auto dlg = env.MakeWindow();
        QCoreApplication::processEvents();
        CVideoWindow* v = dlg->VideoWindow();
        EXPECT_TRUE(Inside(dlg->geometry(), avail))
            << "main at " << dlg->geometry().x() << "," << dlg->geometry().y();
        EXPECT_TRUE(Inside(v->geometry(), avail))
            << "video at " << v->geometry().x() << "," << v->geometry().y();
        EXPECT_GE(dlg->width(), dlg->minimumWidth());
        EXPECT_GE(dlg->height(), dlg->minimumHeight());
        if (QByteArray(c.what) == "huge") {
            EXPECT_EQ(v->size(), avail.size());
            EXPECT_EQ(dlg->size(), avail.size());
        }
        dlg->reject();
    }
}

TEST_F(E2eDesktop, PlacementThatFitsIsKept) {
    Env env(false);
    env.settings->Settings()->setValue("MainFrame/WP", Record(10, 20, 330, 230));
    env.settings->Settings()->setValue("VideoWindow/WP", Record(30, 40, 430, 340));
    auto dlg = env.MakeWindow();
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg->geometry(), QRect(10, 20, 320, 210));
    EXPECT_EQ(dlg->VideoWindow()->geometry(), QRect(30, 40, 400, 300));
    dlg->reject();
}

// ---------------------------------------------------------------------------------------------
// Full screen (with a window manager and without one)

TEST_F(E2eDesktop, FullScreenCoversTheScreenAndComesBack) {
    std::atomic<int> closing{0}, fullScreen{0};
    CVideoWindow v(nullptr, &closing, &fullScreen);
    ASSERT_TRUE(v.Create(true));
    v.setGeometry(120, 90, 480, 360);
    ASSERT_TRUE(WaitFor([&] { return v.geometry() == QRect(120, 90, 480, 360); }, 20000));
    const QRect before = v.geometry();
    // The keys go to the active window: a real click activates it, as a user's does; a window
    // manager that has just come up or just mapped the window again may not manage it yet, so
    // click until it is. Two clicks closer than the double-click interval would be a double
    // click of their own and toggle full screen: the clicks are spaced wider than that, and
    // each is handled before the next step. Without a window manager nothing gives the focus
    // on a click: the window is then made the active one directly.
    const int spacing = QGuiApplication::styleHints()->mouseDoubleClickInterval() + 200;
    auto activate = [&v, spacing] {
        for (int i = 0; i < 10 && !v.isActiveWindow(); ++i) {
            QProcess::execute(
                QStringLiteral(VORN_XDOTOOL),
                {QStringLiteral("mousemove"), QStringLiteral("--window"),
                 QString::number(v.winId()), QStringLiteral("200"), QStringLiteral("200"),
                 QStringLiteral("click"), QStringLiteral("1")});
            WaitFor([] { return false; }, spacing);
        }
        if (!v.isActiveWindow()) QApplication::setActiveWindow(&v);
        return v.isActiveWindow();
    };
    const QRect screen = v.screen()->geometry();
    // Twice: by double click and by F11; Escape and a second double click leave.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "double click" : "F11 and Escape");
        ASSERT_TRUE(activate());
        if (round == 0)
            QTest::mouseDClick(&v, Qt::LeftButton, {}, QPoint(200, 200));
        else
            QTest::keyClick(&v, Qt::Key_F11);
        EXPECT_EQ(fullScreen.load(), 1);
        EXPECT_TRUE(WaitFor([&] { return v.geometry() == screen; }, 20000))
            << "full screen at " << v.geometry().width() << "x" << v.geometry().height();
        EXPECT_EQ(v.frameGeometry(), screen);
        ASSERT_TRUE(activate());
        if (round == 0)
            QTest::mouseDClick(&v, Qt::LeftButton, {}, QPoint(200, 200));
        else
            QTest::keyClick(&v, Qt::Key_Escape);
        EXPECT_EQ(fullScreen.load(), 0);
        EXPECT_TRUE(WaitFor([&] { return v.geometry() == before; }, 20000))
            << "back at " << v.geometry().x() << "," << v.geometry().y() << " "
            << v.geometry().width() << "x" << v.geometry().height();
        EXPECT_FALSE(v.CursorHidden());
    }
    // Escape outside full screen changes nothing.
    QTest::keyClick(&v, Qt::Key_Escape);
    QCoreApplication::processEvents();
    EXPECT_EQ(fullScreen.load(), 0);
    EXPECT_EQ(v.geometry(), before);
    closing = 1;
}

// ---------------------------------------------------------------------------------------------
// A second start while the viewer is in the tray (with trayer)

#ifdef VORN_VORNTV
TEST_F(E2eDesktop, TraySecondStartBringsTheViewerBackFromTheTray) {
    if (!QSystemTrayIcon::isSystemTrayAvailable()) GTEST_SKIP() << "no tray host";
    Env env(false);
    CInstanceChecker instance(CInstanceChecker::EndpointFor(QStringLiteral("VornTV")));
    env.ctx.instance = &instance;
    auto dlg = env.MakeWindow();
    ASSERT_TRUE(instance.IsRegistered());
    ASSERT_TRUE(dlg->OnSysCommand(CTrayDialog::kScMinimize));
    ASSERT_TRUE(dlg->IsInTray());
    ASSERT_FALSE(dlg->isVisible());

    QProcess second;
    second.start(QStringLiteral(VORN_VORNTV), {});
    ASSERT_TRUE(second.waitForStarted(30000));
    EXPECT_TRUE(WaitFor([&] { return second.state() == QProcess::NotRunning; }, 60000));
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_TRUE(WaitFor([&] { return dlg->isVisible() && !dlg->IsInTray(); }, 20000));
    EXPECT_FALSE(dlg->TrayIconObject()->isVisible());
    dlg->reject();
}
#endif

int main(int argc, char** argv) {
    QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "cannot make a temporary folder: %s\n",
                     qPrintable(home.errorString()));
        return 1;
    }
    qputenv("XDG_RUNTIME_DIR", home.path().toLocal8Bit());
    // The stream buffer's machine-wide key stays in the test's own folder.
    qputenv("XDG_CONFIG_DIRS", (home.path() + "/sysconfig").toLocal8Bit());
    qputenv("VORN_AUDIO_SINK", "fakesink");
    qputenv("VORNTV_MIXER_DEVICE", "none");
    qputenv("QT_QPA_PLATFORM", "xcb");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // The window manager or tray host this run needs, ready before the first case.
    QProcess helper;
    const QStringList start =
        QString::fromLocal8Bit(qgetenv("VORN_TEST_START")).split(' ', Qt::SkipEmptyParts);
    if (!start.isEmpty()) {
        helper.start(start.front(), start.mid(1));
        if (!helper.waitForStarted(30000)) {
            fprintf(stderr, "cannot start %s\n", qPrintable(start.front()));
            return 1;
        }
        const bool isTray = start.front().endsWith(QLatin1String("trayer"));
        if (!WaitFor(
                [&] {
                    return isTray ? QSystemTrayIcon::isSystemTrayAvailable()
                                  : vorn_desktop::WindowManagerDoesFullScreen();
                },
                30000)) {
            fprintf(stderr, "%s did not come up\n", qPrintable(start.front()));
            return 1;
        }
    } else if (vorn_desktop::WindowManagerDoesFullScreen()) {
        fprintf(stderr, "a window manager runs where none should\n");
        return 1;
    }
    const int result = RUN_ALL_TESTS();
    if (helper.state() != QProcess::NotRunning) {
        helper.terminate();
        if (!helper.waitForFinished(3000)) helper.kill();
        helper.waitForFinished(3000);
    }
    return result;
}
