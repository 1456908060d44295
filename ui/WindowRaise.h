#pragma once
// Raising a window for a second start of the viewer (app/InstanceChecker).
#include <QtGlobal>

#include "app/InstanceChecker.h"

class QWidget;

// Restores `window` if minimised and raises it; a hidden window (in the tray) is neither shown
// nor restored. Answers its window id (0 for none).
quintptr RaiseWindow(QWidget* window);
// An activator that raises `window` as RaiseWindow does while it exists (0 after it is gone).
CInstanceChecker::Activator RaiseActivator(QWidget* window);
