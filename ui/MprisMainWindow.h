#pragma once
// CMprisMainWindow: the main window's part of the desktop player controls: channel steps on
// the shown list (as the cursor keys), raising the window (also out of the tray), ending the
// viewer (as the tray's exit) and the wave line's volume as 0..1 (the slider follows).
#include "session/PlayerControl.h"

class CMainDlg;

class CMprisMainWindow : public IPlayerWindow {
public:
    explicit CMprisMainWindow(CMainDlg& window) : m_window(window) {}

    void StepChannel(int delta) override;
    void RaiseWindow() override;
    void QuitViewer() override;
    double VolumeLevel() const override;
    void SetVolumeLevel(double level) override;

private:
    CMainDlg& m_window;
};
