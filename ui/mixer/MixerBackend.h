#pragma once
// The audio mixer behind CMixerVolume. A backend opens the default card's mixer and finds one
// line by name; the line answers its volume range and values, switches its mute and reports
// changes made by other programs through poll descriptors.
//
// Threads: user-interface thread only.
#include <memory>
#include <string>
#include <vector>

class IMixerLine {
public:
    virtual ~IMixerLine() = default;

    // The line has a playback volume control that is usable (not inactive).
    virtual bool HasVolume() const = 0;
    virtual long Minimum() const = 0;
    virtual long Maximum() const = 0;
    // Step count of the volume control.
    virtual long Steps() const = 0;
    virtual int Channels() const = 0;

    // Volume of the first channel; false when it cannot be read.
    virtual bool GetVolume(long* value) const = 0;
    // Every channel to `value` (already checked against the range by the caller).
    virtual bool SetVolume(long value) = 0;
    // Mute (false) or unmute (true) the line and select (true) or deselect (false) all of its
    // sources. A failure on one control does not stop the others; false when any failed.
    virtual bool SetEnabled(bool enabled) = 0;

    // Descriptors to watch for change notifications (may be empty).
    virtual std::vector<int> PollDescriptors() const = 0;
    // Handles pending notifications after a descriptor became readable. True when the volume
    // control of this line changed.
    virtual bool HandleEvents() = 0;
};

// Watch of a mixer's set of lines: wakes when lines come or go (a card's controls appear late,
// a sound server starts, a card is plugged in).
class IMixerWatch {
public:
    virtual ~IMixerWatch() = default;
    virtual std::vector<int> PollDescriptors() const = 0;
    // Handles pending notifications after a descriptor became readable. True when lines were
    // added or removed.
    virtual bool HandleEvents() = 0;
};

class IMixerBackend {
public:
    virtual ~IMixerBackend() = default;
    // Opens the line named `name` ("Master", "PCM") of the default card's mixer. nullptr when
    // there is no mixer or no such line.
    virtual std::unique_ptr<IMixerLine> OpenLine(const std::string& name) = 0;
    // Watches the mixer for lines that come or go; nullptr when it cannot be watched.
    virtual std::unique_ptr<IMixerWatch> WatchLines() { return nullptr; }
};

// The backend the viewer uses: the ALSA simple mixer of the ALSA "default" device, which on a
// desktop with a sound server is the server's plugin (its lines are then used).
// $VORNTV_MIXER_DEVICE names another ALSA mixer device ("hw:1", a test plugin); "none" means
// no mixer at all.
std::shared_ptr<IMixerBackend> DefaultMixerBackend();
