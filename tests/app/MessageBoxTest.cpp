// ReportError's message box: only OK, no icon, the application name as title; shown on the
// user-interface thread also when reported from another thread.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>
#include <QThread>
#include <QTimer>
#include <thread>

#include "TestEnv.h"
#include "base/LogFile.h"
#include "ui/MessageBoxPresenter.h"

namespace {
struct Seen {
    QString title, text;
    QMessageBox::Icon icon = QMessageBox::Critical;
    int buttons = 0;
    bool okButton = false;
    bool onUiThread = false;
};

// Looks at the box once it is up, then presses its button.
void InspectNextBox(Seen& seen) {
    QTimer::singleShot(50, qApp, [&seen] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible()) continue;
            seen.title = box->windowTitle();
            seen.text = box->text();
            seen.icon = box->icon();
            seen.buttons = static_cast<int>(box->buttons().size());
            seen.okButton = box->button(QMessageBox::Ok) != nullptr;
            seen.onUiThread = QThread::currentThread() == qApp->thread();
            box->button(QMessageBox::Ok)->click();
            return;
        }
        InspectNextBox(seen);  // not up yet
    });
}
}  // namespace

TEST(MessageBox, OnlyOkNoIconTitledWithTheApplicationName) {
    TestEnv env;
    InstallMessageBoxPresenter(QStringLiteral("VornTV"));
    Seen seen;
    InspectNextBox(seen);
    EXPECT_EQ(ReportError("Sie ben\xC3\xB6tigen %d\n", 9), 1);
    EXPECT_EQ(seen.title, QStringLiteral("VornTV"));
    EXPECT_EQ(seen.text, QString::fromUtf8("Sie ben\xC3\xB6tigen 9\n"));
    EXPECT_EQ(seen.icon, QMessageBox::NoIcon);
    EXPECT_EQ(seen.buttons, 1);
    EXPECT_TRUE(seen.okButton);

    // From another thread: shown by the user-interface thread, the caller waits for it.
    Seen fromWorker;
    InspectNextBox(fromWorker);
    int answer = 0;
    std::atomic<bool> done{false};
    std::thread worker([&] {
        answer = ReportError("scan failed\n");
        done = true;
    });
    while (!done) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    worker.join();
    EXPECT_EQ(answer, 1);
    EXPECT_EQ(fromWorker.text, QStringLiteral("scan failed\n"));
    EXPECT_TRUE(fromWorker.onUiThread);
    SetMessagePresenter(nullptr);
}
