// The main window as the mixer behind the session's volume command (IVolumeControl): the wave
// line's volume, mute and steps, with the slider following and the steps shown on the picture.
#include <QSignalBlocker>
#include <QSlider>

#include <cmath>

#include "ui/MainDlg.h"
#include "ui/MixerVolume.h"

void CMainDlg::Apply(const VolumeRequest& request) {
    switch (request.kind) {
        case VolumeRequest::Kind::StepUp:
        case VolumeRequest::Kind::StepDown:
            StepVolume(request.kind == VolumeRequest::Kind::StepUp);
            break;
        case VolumeRequest::Kind::Mute:
            m_wave->Disable();
            break;
        case VolumeRequest::Kind::Unmute:
            m_wave->Enable();
            break;
        case VolumeRequest::Kind::Level: {
            if (m_wave->GetVolume() == -1) return;
            const long minimum = m_wave->GetMin();
            const long maximum = m_wave->GetMax();
            // The level is a fraction of the line's range, counted from its minimum: 0.5 on 0..255
            // gives 127.5, which lround takes to 128.
            m_wave->SetVolume(minimum +
                              std::lround(request.level * static_cast<double>(maximum - minimum)));
            // Without the block, setValue would emit valueChanged and connected handlers would run
            // as if the user had moved the slider.
            QSignalBlocker block(VolumeSlider());
            // Read back rather than reused: when SetVolume refuses a value outside the range, as
            // for a level of 1.5, the slider still shows the real volume.
            VolumeSlider()->setValue(static_cast<int>(m_wave->GetVolume()));
            break;
        }
        case VolumeRequest::Kind::MixerValue:
            m_wave->SetVolume(request.value);
            OnVolumeChanged();
            break;
    }
}

double CMainDlg::Level() const {
    const long volume = m_wave->GetVolume();
    const long minimum = m_wave->GetMin();
    const long maximum = m_wave->GetMax();
    if (volume == -1 || maximum < minimum) return -1.0;
    // A range of one value would divide by zero below; it counts as full volume.
    if (maximum == minimum) return 1.0;
    return static_cast<double>(volume - minimum) / static_cast<double>(maximum - minimum);
}
