#pragma once
// CRecordingListener: a session listener that writes down what the session tells it, as short
// texts in order ("started", "gone 1", "build failed 80040154", "finished Vorn Eins",
// "No Signal", "hide", "recording <folder>", "recording ended: switch", "count down", "list 1"),
// the graph event calls and the event displays, and counts the calls that arrived off the
// user-interface thread (there should be none).
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "channels/ChannelRecord.h"
#include "session/SessionListener.h"
#include "session/UiThread.h"

namespace vorn_test {

class CRecordingListener : public ISessionListener {
public:
    explicit CRecordingListener(const IUiThread& ui) : m_ui(ui) {}
    void OnSwitchStarted() override { Add("started"); }
    void OnOldChannelGone(int index) override { Add("gone " + std::to_string(index)); }
    void OnSwitchFinished(const ChannelRecord& channel) override {
        Add("finished " + channel.ServiceName());
    }
    void OnSwitchFailed(HRESULT result) override {
        char hex[16];
        std::snprintf(hex, sizeof hex, "%08X", static_cast<std::uint32_t>(result));
        Add(std::string("build failed ") + hex);
    }
    void ShowSignalMessage(SignalMessage message) override {
        Add(message == SignalMessage::NoSignal ? "No Signal" : "Signal Too Weak");
    }
    void HideSignalMessage() override { Add("hide"); }
    void OnGraphEvents() override { ++graphEvents; }
    void OnProgrammeTablesUnread() override { Add("tables unread"); }
    void OnRecordingStarted(const std::string& path) override {
        Add(path.empty()
                ? "recording"
                : "recording " + std::filesystem::path(path).parent_path().filename().string());
    }
    void OnRecordingEnded(RecordingEnd reason) override {
        static const char* const kNames[] = {"stopped", "switch", "not written", "free space",
                                             "automatic stop"};
        Add(std::string("recording ended: ") + kNames[static_cast<int>(reason)]);
        if (onRecordingEnded) onRecordingEnded();
    }
    void OnRecordingCountDown() override { Add("count down"); }
    void OnListShown(int mode) override { Add("list " + std::to_string(mode)); }
    std::function<void()> onRecordingEnded;
    void OnEventDisplay(const EventDisplay& display) override {
        if (!m_ui.IsCurrent()) ++offThread;
        displays.push_back(display);
    }

    // The calls written down so far; the list starts again empty.
    std::vector<std::string> Take() {
        std::vector<std::string> out;
        out.swap(calls);
        return out;
    }
    std::vector<std::string> calls;
    int graphEvents = 0;
    int offThread = 0;
    std::vector<EventDisplay> displays;

private:
    void Add(const std::string& call) {
        if (!m_ui.IsCurrent()) ++offThread;
        calls.push_back(call);
    }
    const IUiThread& m_ui;
};

}  // namespace vorn_test
