#pragma once
// A mixer in memory for tests: lines by name with a volume range, per-channel volumes, a mute
// switch and a pipe that stands for the change notifications of another program.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "ui/mixer/MixerBackend.h"

struct FakeMixerLineState {
    bool hasVolume = true;
    long minimum = 0;
    long maximum = 65535;
    std::vector<long> volumes{32768, 32768};
    bool enabled = true;  // unmuted, all sources selected
    int setVolumeCalls = 0;
    int setEnabledCalls = 0;
    int notifyRead = -1;  // pipe: another program changed the volume
    int notifyWrite = -1;

    FakeMixerLineState();
    ~FakeMixerLineState();
    FakeMixerLineState(const FakeMixerLineState&) = delete;
    FakeMixerLineState& operator=(const FakeMixerLineState&) = delete;

    // Another program sets the volume of every channel; the notification descriptor wakes up.
    void ExternalChange(long value);
};

class CFakeMixerBackend : public IMixerBackend {
public:
    // Adds (or replaces) a line; the returned state stays shared with every line opened on it.
    std::shared_ptr<FakeMixerLineState> AddLine(const std::string& name);
    std::shared_ptr<FakeMixerLineState> Line(const std::string& name) const;
    std::unique_ptr<IMixerLine> OpenLine(const std::string& name) override;
    std::unique_ptr<IMixerWatch> WatchLines() override;
    int OpenCalls() const { return m_openCalls; }
    // Lines were added or removed: the watches wake up.
    void NotifyLinesChanged();
    // Removes a line; lines opened on it keep their state but answer no volume.
    void RemoveLine(const std::string& name);

private:
    // One pipe per watch (each reads its own wake-ups).
    std::vector<std::weak_ptr<FakeMixerLineState>> m_watches;
    std::map<std::string, std::shared_ptr<FakeMixerLineState>> m_lines;
    int m_openCalls = 0;
};
