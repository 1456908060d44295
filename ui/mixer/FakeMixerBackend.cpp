/*
 * Keeps mixer lines in memory and imitates outside changes with pipes. The backend maps names to
 * shared states, and each opened line works directly on its state, so a test holding the same
 * state sees every call and can alter values underneath. A byte written to a pipe makes its
 * descriptor readable; HandleEvents then empties the pipe and reports whether anything was there.
 */
#include "ui/mixer/FakeMixerBackend.h"

#include <fcntl.h>
#include <unistd.h>

// If no pipe can be made, both descriptors stay -1: the line still works but offers nothing to
// poll.
FakeMixerLineState::FakeMixerLineState() {
    int fds[2];
    if (pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
        notifyRead = fds[0];
        notifyWrite = fds[1];
    }
}

FakeMixerLineState::~FakeMixerLineState() {
    if (notifyRead >= 0) close(notifyRead);
    if (notifyWrite >= 0) close(notifyWrite);
}

void FakeMixerLineState::ExternalChange(long value) {
    // The values change before the byte is written, so whoever wakes up reads the new volume.
    for (long& v : volumes) v = value;
    if (notifyWrite >= 0) {
        const char byte = 1;
        [[maybe_unused]] ssize_t n = write(notifyWrite, &byte, 1);
    }
}

namespace {

class CFakeMixerLine : public IMixerLine {
public:
    explicit CFakeMixerLine(std::shared_ptr<FakeMixerLineState> state) : m_s(std::move(state)) {}

    bool HasVolume() const override { return m_s->hasVolume; }
    long Minimum() const override { return m_s->hasVolume ? m_s->minimum : -1; }
    long Maximum() const override { return m_s->hasVolume ? m_s->maximum : -1; }
    long Steps() const override { return m_s->hasVolume ? m_s->maximum - m_s->minimum + 1 : -1; }
    int Channels() const override { return static_cast<int>(m_s->volumes.size()); }
    bool GetVolume(long* value) const override {
        if (!m_s->hasVolume || m_s->volumes.empty()) return false;
        *value = m_s->volumes.front();
        return true;
    }
    bool SetVolume(long value) override {
        ++m_s->setVolumeCalls;
        for (long& v : m_s->volumes) v = value;
        return true;
    }
    bool SetEnabled(bool enabled) override {
        ++m_s->setEnabledCalls;
        m_s->enabled = enabled;
        return true;
    }
    std::vector<int> PollDescriptors() const override {
        if (m_s->notifyRead < 0) return {};
        return {m_s->notifyRead};
    }
    bool HandleEvents() override {
        // Reads until the pipe is empty, so several changes merge into one report: three calls of
        // ExternalChange before this give a single true, and the next call gives false.
        char buf[64];
        bool any = false;
        while (m_s->notifyRead >= 0 && read(m_s->notifyRead, buf, sizeof buf) > 0) any = true;
        return any;
    }

private:
    std::shared_ptr<FakeMixerLineState> m_s;
};

// Borrows a line state purely for its pipe; the volumes in it go unused. Holding the shared
// pointer keeps the descriptor open as long as the watch lives.
class CFakeMixerWatch : public IMixerWatch {
public:
    explicit CFakeMixerWatch(std::shared_ptr<FakeMixerLineState> pipe)
        : m_pipe(std::move(pipe)), m_fd(m_pipe->notifyRead) {}
    std::vector<int> PollDescriptors() const override {
        if (m_fd < 0) return {};
        return {m_fd};
    }
    bool HandleEvents() override {
        char buf[64];
        bool any = false;
        while (m_fd >= 0 && read(m_fd, buf, sizeof buf) > 0) any = true;
        return any;
    }

private:
    std::shared_ptr<FakeMixerLineState> m_pipe;
    int m_fd;
};

}  // namespace

std::shared_ptr<FakeMixerLineState> CFakeMixerBackend::AddLine(const std::string& name) {
    auto state = std::make_shared<FakeMixerLineState>();
    // Replacing a name affects later openings only; lines already open stay on the earlier state.
    m_lines[name] = state;
    return state;
}

std::shared_ptr<FakeMixerLineState> CFakeMixerBackend::Line(const std::string& name) const {
    auto it = m_lines.find(name);
    return it == m_lines.end() ? nullptr : it->second;
}

std::unique_ptr<IMixerLine> CFakeMixerBackend::OpenLine(const std::string& name) {
    // Counts attempts, including those for names that do not exist.
    ++m_openCalls;
    auto it = m_lines.find(name);
    if (it == m_lines.end()) return nullptr;
    return std::make_unique<CFakeMixerLine>(it->second);
}

std::unique_ptr<IMixerWatch> CFakeMixerBackend::WatchLines() {
    auto pipe = std::make_shared<FakeMixerLineState>();
    // Stored as a weak pointer, so the watch alone owns the pipe and destroying it closes both
    // ends.
    m_watches.push_back(pipe);
    return std::make_unique<CFakeMixerWatch>(std::move(pipe));
}

void CFakeMixerBackend::NotifyLinesChanged() {
    const char byte = 1;
    // Entries of destroyed watches fail to lock and are passed over.
    for (const auto& weak : m_watches)
        if (auto pipe = weak.lock(); pipe && pipe->notifyWrite >= 0) [[maybe_unused]]
            ssize_t n = write(pipe->notifyWrite, &byte, 1);
}

void CFakeMixerBackend::RemoveLine(const std::string& name) {
    auto it = m_lines.find(name);
    if (it == m_lines.end()) return;
    // Open lines share this state, so clearing the flag before the erase is what makes them answer
    // -1 and refuse GetVolume.
    it->second->hasVolume = false;
    m_lines.erase(it);
}
