#pragma once
// The scan dialog's run as the settings page's scan view (ui/ScanDialogView.h) shows a session
// scan with it: the modal dialog and the wait cursor.
#include <QString>

class CChannelScan;
class QWidget;

// The modal scan dialog over `parent` until the user ends it (with the completed text when
// one is given); a scan still running then is asked to stop.
void RunScanProgress(QWidget* parent, CChannelScan& scan, const QString& completedText);
// The wait cursor on or off.
void ShowScanBusy(bool on);
