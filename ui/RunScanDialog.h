#pragma once
// The entry point that runs a scan procedure with the scan dialog shown modally over `parent`
// (RunScanDialog: hooks left empty are filled with the dialog; the caller supplies the scanning
// flag, the graph teardown, the edit-field updates and the channel list refill), and the two
// pieces the settings page's scan view (ui/ScanDialogView.h) shows a session scan with.
#include <QString>

#include "channels/ScanProcedures.h"

class QWidget;

ScanOutcome RunScanDialog(QWidget* parent, IFrontEnd& device, CChannelStore& store,
                          CSiParser& parser, bool bandScan, const ScanSettings& settings,
                          ScanHooks hooks);

// The modal scan dialog over `parent` until the user ends it (with the completed text when
// one is given); a scan still running then is asked to stop.
void RunScanProgress(QWidget* parent, CChannelScan& scan, const QString& completedText);
// The wait cursor on or off.
void ShowScanBusy(bool on);
