#pragma once
// A window and its stored placement record (app/PlacementRecord): the record of a window's
// normal geometry and state, and a record applied to a window.
#include "app/PlacementRecord.h"

class QWidget;

// The window's normal geometry and its state (normal, minimised, maximised).
PlacementRecord PlacementOfWindow(const QWidget& window);
// Moves and sizes the window to the record's normal rectangle and shows it in the record's
// state (a minimised or maximised one; other states leave the showing to the caller).
void ApplyPlacement(const PlacementRecord& record, QWidget& window);
