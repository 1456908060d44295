/*
 * Turns the master line fully up for the session after noting both starting volumes, so that
 * Restore can put them back.
 */
#include "ui/VolumeKeeper.h"

#include "ui/MixerVolume.h"

CVolumeKeeper::CVolumeKeeper(CMixerVolume& master, CMixerVolume& wave)
    : m_master(master), m_wave(wave) {
    m_master.Enable();
    m_wave.Enable();
    m_master0 = m_master.GetVolume();
    m_wave0 = m_wave.GetVolume();
    m_master.SetVolume(m_master.GetMax());
}

void CVolumeKeeper::Restore() {
    m_master.SetVolume(m_master0);
    m_wave.SetVolume(m_wave0);
    m_master.Enable();
    m_wave.Enable();
}

void CVolumeKeeper::WaveLineAppeared() {
    m_wave.Enable();
    // A remembered -1 stands for no volume yet.
    if (m_wave0 == -1) m_wave0 = m_wave.GetVolume();
}
