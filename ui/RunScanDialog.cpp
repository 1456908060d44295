#include "ui/RunScanDialog.h"

#include <QApplication>
#include <QCursor>

#include "channels/ChannelScan.h"
#include "ui/ScanDialog.h"

void RunScanProgress(QWidget* parent, CChannelScan& scan, const QString& completedText) {
    CScanDialog dialog(scan, parent);
    if (!completedText.isEmpty()) dialog.SetCompletedText(completedText);
    dialog.exec();
    // The dialog ends before the scan only when its event loop was ended from outside (the
    // exit command): the scan stops rather than running on unseen while the settings page
    // waits for it.
    if (!scan.Finished()) scan.RequestStop();
}

void ShowScanBusy(bool on) {
    if (on)
        QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    else
        QApplication::restoreOverrideCursor();
}
