// The main window's tray base on a real X display (xvfb-run): without a tray host the minimise
// command does nothing; with trayer running the icon appears with the tip "Orvane", its menu
// holds "&About..." and "&Exit", a double click brings the window back and closing removes it.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QElapsedTimer>
#include <QMenu>
#include <QProcess>
#include <QSettings>
#include <QSystemTrayIcon>
#include <QTemporaryDir>
#include <cstdio>
#include <memory>
#include <stdexcept>

#include "app/SettingsStore.h"
#include "channels/ChannelStore.h"
#include "session/ViewerSession.h"
#include "ui/MainDlg.h"
#include "ui/Osd.h"
#include "ui/VideoWindow.h"
#include "ui/mixer/FakeMixerBackend.h"

namespace {

template <typename F>
bool WaitFor(F done, int ms) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

struct Window {
    QTemporaryDir dir;
    std::unique_ptr<CSettingsStore> settings;
    std::unique_ptr<CChannelStore> channels;
    std::unique_ptr<COsd> osd;
    WindowState window;
    CViewerSession session{nullptr, nullptr};
    int command = 0;  // the last command passed to the application object
    std::unique_ptr<CMainDlg> dlg;

    Window() {
        if (!dir.isValid())
            throw std::runtime_error("cannot make a temporary folder: " +
                                     dir.errorString().toStdString());
        settings = std::make_unique<CSettingsStore>(
            std::make_unique<QSettings>(dir.filePath("VornTV.conf"), QSettings::IniFormat));
        channels = std::make_unique<CChannelStore>(dir.filePath("channel.dat").toStdString());
        osd = std::make_unique<COsd>([this] { return window.closing.load() != 0; });
        auto mixer = std::make_shared<CFakeMixerBackend>();
        mixer->AddLine("Master");
        mixer->AddLine("PCM");
        MainContext ctx;
        ctx.channels = channels.get();
        ctx.osd = osd.get();
        ctx.window = &window;
        ctx.settings = settings.get();
        ctx.session = &session;
        ctx.mixer = mixer;
        ctx.appCommand = [this](int c) { command = c; };
        dlg = std::make_unique<CMainDlg>(ctx);
        dlg->show();
        WaitFor([&] { return dlg->isVisible(); }, 20000);
    }
};

}  // namespace

TEST(E2eMainTray, WithoutATrayHostMinimiseDoesNothing) {
    ASSERT_FALSE(QSystemTrayIcon::isSystemTrayAvailable());
    Window w;
    EXPECT_TRUE(w.dlg->OnSysCommand(CTrayDialog::kScMinimize));
    EXPECT_TRUE(w.dlg->isVisible());
    EXPECT_FALSE(w.dlg->IsInTray());
    // The window's own minimise request is undone as well.
    // (Given half a second to take effect; the undo may take longer on a busy machine.)
    w.dlg->showMinimized();
    WaitFor([] { return false; }, 500);
    EXPECT_TRUE(WaitFor([&] { return w.dlg->isVisible() && !w.dlg->isMinimized(); }, 20000));
    EXPECT_FALSE(w.dlg->IsInTray());
}

TEST(E2eMainTray, WithTrayerTheIconHasTheTipAndTheMenuItsTwoItems) {
#ifndef VORN_TRAYER
    GTEST_SKIP() << "trayer is not installed";
#else
    QProcess trayer;
    trayer.start(QStringLiteral(VORN_TRAYER),
                 {QStringLiteral("--SetDockType"), QStringLiteral("false"),
                  QStringLiteral("--expand"), QStringLiteral("true")});
    ASSERT_TRUE(trayer.waitForStarted(30000));
    ASSERT_TRUE(WaitFor([] { return QSystemTrayIcon::isSystemTrayAvailable(); }, 30000));
    {
        Window w;
        ASSERT_TRUE(w.dlg->OnSysCommand(CTrayDialog::kScMinimize));
        EXPECT_TRUE(w.dlg->IsInTray());
        EXPECT_FALSE(w.dlg->isVisible());
        EXPECT_TRUE(w.dlg->VideoWindow()->IsTopmost());
        QSystemTrayIcon* icon = w.dlg->TrayIconObject();
        ASSERT_NE(icon, nullptr);
        EXPECT_TRUE(icon->isVisible());
        EXPECT_EQ(icon->toolTip(), QStringLiteral("Orvane"));
        // Embedded by the tray host: the icon gets a place on the screen.
        EXPECT_TRUE(WaitFor(
            [&] { return icon->geometry().isValid() && !icon->geometry().isEmpty(); }, 20000));
        std::vector<std::string> items;
        for (QAction* a : w.dlg->TrayMenu()->actions())
            if (!a->isSeparator()) items.push_back(a->text().toStdString());
        EXPECT_EQ(items, (std::vector<std::string>{"&About...", "&Exit"}));
        // "&Exit" reaches the application object's command.
        w.dlg->TrayMenu()->actions().back()->trigger();
        EXPECT_EQ(w.command, CTrayDialog::kCmdExit);
        w.dlg->TrayMenu()->actions().front()->trigger();
        EXPECT_EQ(w.command, CTrayDialog::kCmdAbout);

        // A double click on the icon brings the window back.
        w.dlg->OnMessage1025(CTrayDialog::kTrayIconId, CTrayDialog::kLButtonDblClk);
        EXPECT_FALSE(w.dlg->IsInTray());
        EXPECT_TRUE(w.dlg->isVisible());
        EXPECT_FALSE(icon->isVisible());

        // Closing while in the tray removes the icon.
        w.dlg->OnSysCommand(CTrayDialog::kScMinimize);
        ASSERT_TRUE(icon->isVisible());
        w.dlg->reject();
        EXPECT_FALSE(w.dlg->IsInTray());
        EXPECT_FALSE(icon->isVisible());
    }
    trayer.terminate();
    trayer.waitForFinished(3000);
#endif
}

int main(int argc, char** argv) {
    QTemporaryDir home;
    if (!home.isValid()) {
        std::fprintf(stderr, "cannot make a temporary folder: %s\n",
                     qPrintable(home.errorString()));
        return 1;
    }
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    qputenv("XDG_RUNTIME_DIR", home.path().toLocal8Bit());
    // The stream buffer's machine-wide key stays in the test's own folder.
    qputenv("XDG_CONFIG_DIRS", (home.path() + "/sysconfig").toLocal8Bit());
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
