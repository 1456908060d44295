#pragma once
// CMprisMainWindow: the main window's part of the desktop player controls: raising the window
// (also out of the tray), ending the viewer (as the tray's exit) and the wave line's volume as
// 0..1 (the slider follows). Channel steps are the session's commands.
#include "session/PlayerControl.h"

class CMainDlg;

class CMprisMainWindow : public IPlayerWindow {
public:
    explicit CMprisMainWindow(CMainDlg& window) : m_window(window) {}

    void RaiseWindow() override;
    void QuitViewer() override;
    double VolumeLevel() const override;
    void SetVolumeLevel(double level) override;

private:
    CMainDlg& m_window;
};
