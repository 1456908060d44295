#pragma once
// CVolumeKeeper: what the main window does with its two volume controllers when it opens and
// when it closes.
class CMixerVolume;

class CVolumeKeeper {
public:
    // Master Enable, wave Enable, remember both volumes, master to its maximum.
    CVolumeKeeper(CMixerVolume& master, CMixerVolume& wave);
    // Master and wave get their remembered volumes back, then both are enabled (unmuted).
    void Restore();
    // The wave line was found only after opening: it is unmuted as at opening, and its volume
    // is remembered unless one was remembered already (a line that went and came back).
    void WaveLineAppeared();
    long RememberedMaster() const { return m_master0; }
    long RememberedWave() const { return m_wave0; }

private:
    CMixerVolume& m_master;
    CMixerVolume& m_wave;
    long m_master0;
    long m_wave0;
};
