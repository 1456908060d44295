#include "ui/MprisMainWindow.h"

#include "ui/MainDlg.h"

void CMprisMainWindow::RaiseWindow() {
    m_window.RestoreAndRaise();
}

void CMprisMainWindow::QuitViewer() {
    // The same way as the tray menu's exit command (the application object ends the viewer).
    emit m_window.TrayCommand(CTrayDialog::kCmdExit);
}
