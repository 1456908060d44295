#include "ui/RunScanDialog.h"

#include <QApplication>
#include <QCursor>

#include "ui/ScanDialog.h"

ScanOutcome RunScanDialog(QWidget* parent, IFrontEnd& device, CChannelStore& store,
                          CSiParser& parser, bool bandScan, const ScanSettings& settings,
                          ScanHooks hooks) {
    if (!hooks.runProgress) {
        hooks.runProgress = [parent, text = hooks.text](CChannelScan& scan) {
            CScanDialog dialog(scan, parent);
            // String 261 comes from the string table when the caller has one.
            if (text) dialog.SetCompletedText(QString::fromStdString(text(261)));
            dialog.exec();
            // The dialog ends before the scan only when its event loop was ended from outside
            // (the exit command): the scan stops rather than running on unseen while the
            // settings page waits for it.
            if (!scan.Finished()) scan.RequestStop();
        };
    }
    if (!hooks.busy) {
        hooks.busy = [](bool wait) {
            if (wait)
                QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
            else
                QApplication::restoreOverrideCursor();
        };
    }
    return bandScan ? RunBandScan(device, store, parser, settings, hooks)
                    : RunOneChannelScan(device, store, parser, settings, hooks);
}
