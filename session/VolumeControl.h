#pragma once
// The volume requests of the session's one volume command (ISessionCommands::RequestVolume),
// and IVolumeControl, the sound mixer that carries them out. The mixer line, the slider that
// shows it and the on-screen volume item are the window side's (ALSA mixing belongs to the
// desktop the window runs on), so the window implements IVolumeControl and hands it to the
// session; keys, the mute box, the slider and the desktop's player control all ask the session.
//
// Threads: user-interface thread only.

struct VolumeRequest {
    enum class Kind {
        StepUp,      // one step up (cursor right), shown on the picture
        StepDown,    // one step down (cursor left), shown on the picture
        Mute,        // the line off (the mute box)
        Unmute,      // the line on again
        Level,       // `level` as 0..1 of the line's range (the desktop's player control)
        MixerValue,  // `value` in the line's own units (the slider)
    };
    Kind kind = Kind::StepUp;
    double level = 0.0;
    long value = 0;

    static VolumeRequest Step(bool up) { return {up ? Kind::StepUp : Kind::StepDown}; }
    static VolumeRequest Muted(bool on) { return {on ? Kind::Mute : Kind::Unmute}; }
    static VolumeRequest AtLevel(double level) { return {Kind::Level, level}; }
    static VolumeRequest AtValue(long value) { return {Kind::MixerValue, 0.0, value}; }
};

class IVolumeControl {
public:
    virtual ~IVolumeControl() = default;
    virtual void Apply(const VolumeRequest& request) = 0;
    // The line's volume as 0..1 of its range; -1 without a mixer line.
    virtual double Level() const = 0;
};
