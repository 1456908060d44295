#pragma once
// The entry point of the settings page's scan commands: runs the one-channel ("&Scan",
// bandScan false) or band ("&Auto Scan", bandScan true) procedure with the scan dialog shown
// modally over `parent`. Hooks left empty are filled with the dialog; the caller supplies the
// scanning flag, the graph teardown, the edit-field updates and the channel list refill.
#include "channels/ScanProcedures.h"

class QWidget;

ScanOutcome RunScanDialog(QWidget* parent, IFrontEnd& device, CChannelStore& store,
                          CSiParser& parser, bool bandScan, const ScanSettings& settings,
                          ScanHooks hooks);
