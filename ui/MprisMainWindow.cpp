#include "ui/MprisMainWindow.h"

#include <QSignalBlocker>
#include <QSlider>
#include <cmath>

#include "ui/MainDlg.h"
#include "ui/MixerVolume.h"

void CMprisMainWindow::RaiseWindow() {
    m_window.RestoreAndRaise();
}

void CMprisMainWindow::QuitViewer() {
    // The same way as the tray menu's exit command (the application object ends the viewer).
    emit m_window.TrayCommand(CTrayDialog::kCmdExit);
}

double CMprisMainWindow::VolumeLevel() const {
    const CMixerVolume* wave = m_window.WaveVolume();
    if (!wave) return -1.0;
    const long volume = wave->GetVolume();
    const long minimum = wave->GetMin();
    const long maximum = wave->GetMax();
    if (volume == -1 || maximum < minimum) return -1.0;
    if (maximum == minimum) return 1.0;
    return static_cast<double>(volume - minimum) / static_cast<double>(maximum - minimum);
}

void CMprisMainWindow::SetVolumeLevel(double level) {
    CMixerVolume* wave = m_window.WaveVolume();
    if (!wave || wave->GetVolume() == -1) return;
    const long minimum = wave->GetMin();
    const long maximum = wave->GetMax();
    wave->SetVolume(minimum + std::lround(level * static_cast<double>(maximum - minimum)));
    QSignalBlocker block(m_window.VolumeSlider());
    m_window.VolumeSlider()->setValue(static_cast<int>(wave->GetVolume()));
}
