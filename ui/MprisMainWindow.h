#pragma once
// CMprisMainWindow: the main window's part of the desktop player controls: raising the window
// (also out of the tray) and ending the viewer (as the tray's exit). Channel steps and the
// volume are the session's commands.
#include "session/PlayerControl.h"

class CMainDlg;

class CMprisMainWindow : public IPlayerWindow {
public:
    explicit CMprisMainWindow(CMainDlg& window) : m_window(window) {}

    void RaiseWindow() override;
    void QuitViewer() override;

private:
    CMainDlg& m_window;
};
