// The scan dialog (resource 200) over a real band scan: its controls by id, the progress it is
// sent, cancel turning into OK, and the dialog run the settings page's scan view shows a scan
// with (RunScanProgress, ShowScanBusy).
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <cstdio>

#include "channels/ScanProcedures.h"
#include "ui/RunScanDialog.h"
#include "ui/ScanDialog.h"
#include "tests/channels/ScanRig.h"

using namespace chtest;

namespace {

// A scan procedure shown by the dialog the way the settings page's scan view shows the
// session's scans; hooks left empty get the dialog and the wait cursor.
ScanOutcome RunScanDialog(QWidget* parent, IFrontEnd& device, CChannelStore& store,
                          CSiParser& parser, bool bandScan, const ScanSettings& settings,
                          ScanHooks hooks) {
    if (!hooks.runProgress) {
        hooks.runProgress = [parent, text = hooks.text](CChannelScan& scan) {
            RunScanProgress(parent, scan, text ? QString::fromStdString(text(261)) : QString());
        };
    }
    if (!hooks.busy) hooks.busy = &ShowScanBusy;
    return bandScan ? RunBandScan(device, store, parser, settings, hooks)
                    : RunOneChannelScan(device, store, parser, settings, hooks);
}

template <typename T>
T* Control(QWidget* dialog, int id) {
    return dialog->findChild<T*>(QString::number(id));
}

// Runs `check` on the open scan dialog once its button reads "OK" (or gives up after 20 s).
void WhenFinished(const std::function<void(CScanDialog*)>& check) {
    auto* timer = new QTimer;
    auto started = std::make_shared<QElapsedTimer>();
    started->start();
    QObject::connect(timer, &QTimer::timeout, [timer, check, started] {
        auto* dialog = qobject_cast<CScanDialog*>(QApplication::activeModalWidget());
        if (!dialog) return;
        auto* button = Control<QPushButton>(dialog, 2);
        if (button->text() != "OK" && started->elapsed() < 20000) return;
        timer->stop();
        timer->deleteLater();
        check(dialog);
    });
    timer->start(10);
}

}  // namespace

TEST(ScanDialog, ShowsProgressAndEndsWithOk) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "channels_scan_dialog_tests";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);

    ScanRig rig;
    rig.AddMux(ExampleMux(), PlanFrequency(21, 8));
    rig.Start();
    // One record is there before the scan.
    rig.store->Combined().push_back(std::make_unique<ChannelRecord>());
    std::memset(rig.store->Combined().back().get(), 0, sizeof(ChannelRecord));
    rig.store->Combined().back()->service_type = 1;
    rig.store->Split();

    QWidget mainWindow;
    mainWindow.resize(800, 600);
    mainWindow.show();
    bool checked = false;
    WhenFinished([&](CScanDialog* dialog) {
        checked = true;
        EXPECT_EQ(dialog->objectName(), "200");
        EXPECT_EQ(dialog->windowTitle(), "Channel Scan");
        EXPECT_EQ(Control<QLabel>(dialog, 1105)->text(), "Suchlauf beendet.");  // string 261
        EXPECT_EQ(Control<QLabel>(dialog, 1019)->text(), "4");   // total after the scan
        EXPECT_EQ(Control<QLabel>(dialog, 1033)->text(), "3");   // new programs
        EXPECT_EQ(Control<QLabel>(dialog, 1018)->text(), "13");  // last channel tried
        auto* progress = Control<QProgressBar>(dialog, 1017);
        EXPECT_EQ(progress->minimum(), 5);
        EXPECT_EQ(progress->maximum(), 14);
        EXPECT_EQ(progress->value(), 14);
        Control<QPushButton>(dialog, 2)->click();  // finished: Cancel posts OK and ends
    });
    bool filled = false;
    ScanHooks hooks;
    hooks.listChanged = [&] { filled = true; };
    hooks.text = [](int id) { return std::string(id == 261 ? "Suchlauf beendet." : "?"); };
    const ScanOutcome outcome =
        RunScanDialog(&mainWindow, *rig.device, *rig.store, rig.parser, true, {}, hooks);
    EXPECT_EQ(outcome, ScanOutcome::Scanned);
    EXPECT_TRUE(checked);
    EXPECT_TRUE(filled);
    EXPECT_EQ(rig.store->Combined().size(), 4u);
}

TEST(ScanDialog, CancelRequestsStopAndEnterEndsAtOnce) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "channels_scan_dialog_tests";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    CChannelScan scan(nullptr, nullptr, nullptr);  // no parser: the thread finishes at once
    CScanDialog dialog(scan);
    EXPECT_EQ(Control<QLabel>(&dialog, 1018)->text(), "0");
    EXPECT_EQ(Control<QLabel>(&dialog, 1033)->text(), "0");
    EXPECT_EQ(Control<QPushButton>(&dialog, 2)->text(), "Cancel");
    EXPECT_FALSE(scan.StopRequested());
    dialog.OnCancelCommand();
    EXPECT_TRUE(scan.StopRequested());
    EXPECT_FALSE(dialog.result() == QDialog::Accepted);
    QTimer::singleShot(0, [&] {
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(&dialog, &enter);
    });
    EXPECT_EQ(dialog.exec(), QDialog::Accepted);
    scan.Wait();
}

// Ending the dialog while the scan waits in the PMT time-outs of a multiplex ends the scan.
// Enter keeps the dialog open (and answering) until the thread is done and closes it then; the
// exit command (what SIGTERM gives) ends the dialog's event loop and the scan stops. Either way
// the settings page has control back within 2 s instead of after the time-outs.
TEST(ScanDialog, EndingTheDialogEndsTheScanWithinTwoSeconds) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    int argc = 1;
    char name[] = "channels_scan_dialog_tests";
    char* argv[] = {name, nullptr};
    QApplication app(argc, argv);
    for (bool byExit : {false, true}) {
        ScanRig rig;
        rig.AddMux(MuxWithoutPmts(5), PlanFrequency(21, 8));
        rig.Start();
        QWidget mainWindow;
        mainWindow.show();
        QElapsedTimer sinceEnd;
        bool stillOpen = false;
        // The scan started with the dialog; tuning is instant and the PAT comes at once, so by
        // now the thread waits for the first missing PMT.
        QTimer::singleShot(700, [&] {
            auto* dialog = qobject_cast<CScanDialog*>(QApplication::activeModalWidget());
            ASSERT_NE(dialog, nullptr);
            sinceEnd.start();
            if (byExit) {
                QCoreApplication::exit(0);
                return;
            }
            QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
            QApplication::sendEvent(dialog, &enter);
            stillOpen = dialog->isVisible();
        });
        const ScanOutcome outcome =
            RunScanDialog(&mainWindow, *rig.device, *rig.store, rig.parser, true, {}, {});
        ASSERT_TRUE(sinceEnd.isValid()) << byExit;
        std::printf("%s to the end of the scan: %lld ms\n", byExit ? "exit" : "Enter",
                    static_cast<long long>(sinceEnd.elapsed()));
        EXPECT_LT(sinceEnd.elapsed(), 2000) << byExit;
        EXPECT_EQ(outcome, ScanOutcome::Scanned);
        EXPECT_EQ(stillOpen, !byExit);
    }
}
