/*
 * Shows a modal message on the user-interface thread whichever thread asks, and plugs that into
 * error reporting as its presenter.
 */
#include "ui/MessageBoxPresenter.h"

#include <QCoreApplication>
#include <QMessageBox>
#include <QThread>

#include "base/LogFile.h"

int ShowMessageBox(const QString& title, const QString& text) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return 1;
    if (QThread::currentThread() != app->thread()) {
        int answer = 1;
        // The lambda may hold references because the caller blocks until it has run; on the
        // application's own thread this connection would deadlock, hence the check above.
        QMetaObject::invokeMethod(
            app, [&] { answer = ShowMessageBox(title, text); }, Qt::BlockingQueuedConnection);
        return answer;
    }
    QMessageBox box(QMessageBox::NoIcon, title, text, QMessageBox::Ok);
    box.exec();
    return 1;  // the only button
}

void InstallMessageBoxPresenter(const QString& title) {
    SetMessagePresenter([title](const std::string& text) {
        return ShowMessageBox(title, QString::fromUtf8(text.c_str()));
    });
}
