#include "ui/RunScanDialog.h"

#include <QApplication>
#include <QCursor>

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

ScanOutcome RunScanDialog(QWidget* parent, IFrontEnd& device, CChannelStore& store,
                          CSiParser& parser, bool bandScan, const ScanSettings& settings,
                          ScanHooks hooks) {
    if (!hooks.runProgress) {
        hooks.runProgress = [parent, text = hooks.text](CChannelScan& scan) {
            // String 261 comes from the string table when the caller has one.
            RunScanProgress(parent, scan, text ? QString::fromStdString(text(261)) : QString());
        };
    }
    if (!hooks.busy) hooks.busy = &ShowScanBusy;
    return bandScan ? RunBandScan(device, store, parser, settings, hooks)
                    : RunOneChannelScan(device, store, parser, settings, hooks);
}
