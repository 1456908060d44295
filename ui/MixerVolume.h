#pragma once
// CMixerVolume: loudness through the system's audio mixer. Two variants: the master output
// line ("Master") and the wave output line ("PCM"). The main window holds one of each: the
// master line is held at its maximum while the window is open, the slider, keys and mute box
// act on the wave line, and both get back their volumes when it closes.
//
// No mixer, no line or no volume control: every query answers -1 and every change does
// nothing. Where the mixer has no "PCM" line (a sound server's plugin offers only its
// "Master"), the wave variant drives "Master" and the master variant leaves it alone.
// With WatchForLine, a line that comes later (or goes) is opened (or dropped) when the mixer
// reports it.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "ui/mixer/MixerBackend.h"

class QSocketNotifier;

class CMixerVolume {
public:
    enum class Variant { MasterOutput, WaveOutput };
    // Receiver of volume changes made outside the viewer: (volume, volume, user data).
    using Callback = void (*)(long value, long value2, unsigned long userData);

    // Opens the controller on `backend` (the ALSA default when null).
    explicit CMixerVolume(Variant variant, std::shared_ptr<IMixerBackend> backend = nullptr);
    virtual ~CMixerVolume();
    CMixerVolume(const CMixerVolume&) = delete;
    CMixerVolume& operator=(const CMixerVolume&) = delete;

    virtual bool IsAvailable() const;
    // Unmute the line and select all its sources.
    virtual void Enable();
    // Mute the line and deselect all its sources.
    virtual void Disable();
    virtual long GetSteps() const;
    virtual long GetMin() const;
    virtual long GetMax() const;
    // Volume of the first channel, or -1.
    virtual long GetVolume() const;
    // Every channel to `value`; nothing without a volume control or outside GetMin..GetMax.
    virtual void SetVolume(long value);
    virtual void SetCallback(Callback callback, unsigned long userData);

    // Watches the mixer for lines that come or go: the line is opened again when it was not
    // found (or went away), then `changed` is called. Needs a Qt event loop.
    void WatchForLine(std::function<void()> changed);
    // Reacts to the watch's wake-up (normally called from its descriptors).
    void OnLinesChanged();

    Variant GetVariant() const { return m_variant; }
    bool IsOpened() const { return m_opened; }
    bool IsLineFound() const { return m_lineFound; }
    // Mixer line name of a variant: "Master" or "PCM".
    static const char* LineName(Variant variant);
    // The line this controller drives ("" when none was found).
    const std::string& OpenedLineName() const { return m_lineName; }
    // Name of the variant's message window (kept for the log and tests).
    static const char* WindowName(Variant variant);
    // The live instance of a variant, or nullptr.
    static CMixerVolume* Instance(Variant variant);

    // Reacts to a change notification of the mixer (normally called from the descriptor
    // watch); calls the callback with the new volume when this line's volume changed.
    void OnMixerChange();

private:
    void Open();
    std::unique_ptr<IMixerLine> OpenVariantLine();
    void Close();
    void WatchDescriptors();

    Variant m_variant;
    bool m_opened = false;
    bool m_lineFound = false;
    bool m_volumeAvailable = false;
    std::shared_ptr<IMixerBackend> m_backend;
    std::unique_ptr<IMixerLine> m_line;
    int m_channels = 0;
    long m_minimum = -1;
    long m_maximum = -1;
    long m_steps = 0;
    Callback m_callback = nullptr;
    unsigned long m_userData = 0;
    std::vector<QSocketNotifier*> m_notifiers;
    std::string m_lineName;
    std::unique_ptr<IMixerWatch> m_watch;
    std::vector<QSocketNotifier*> m_watchNotifiers;
    std::function<void()> m_linesChanged;
};

// One cursor-key step on the wave line (the main window's cursor right / left).
struct VolumeStepResult {
    bool changed = false;  // false: the step is 0 (no usable range), nothing was done
    long volume = 0;       // the value set
    long percent = 0;      // volume / step, shown in the on-screen display
};
// step := (max - min) / 100; new := volume +/- 5 x step, reduced to a multiple of 5 x step,
// clamped to max, then to min; SetVolume(new). The caller then sets the slider to
// wave.GetVolume() and shows VolumeOsdText(volumeWord, result.percent) for 2 s as item 4.
VolumeStepResult StepVolume(CMixerVolume& wave, bool up);
// "%s %d%c" with the (translated) word "Volume", the percentage and '%'.
std::string VolumeOsdText(const std::string& volumeWord, long percent);

// The main window's keep-and-restore of both lines (its own file; included for its users).
#include "ui/VolumeKeeper.h"
