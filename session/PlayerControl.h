#pragma once
// CPlayerControl: what a desktop media-player control (media keys, panel applets) can do with
// the viewer, built on the viewer session's commands: pause and resume the live picture as the
// user's pause, step the channel as the cursor keys do, set the volume, and tell what plays
// (the channel's name and the present event's heading). The main window lends what only it
// has (raising and closing itself) through IPlayerWindow; the volume is the session's.
//
// Threads: user-interface thread only (also SetPresentEvent: post it there first).
#include <string>

class CViewerSession;
struct ChannelRecord;

// The main window's part of the player controls.
class IPlayerWindow {
public:
    virtual ~IPlayerWindow() = default;
    // Shows the main window, also when it is hidden in the tray, and raises it.
    virtual void RaiseWindow() = 0;
    // Ends the viewer as the tray's exit command does.
    virtual void QuitViewer() = 0;
};

// Told whenever something a player control shows may have changed.
class IPlayerStateListener {
public:
    virtual ~IPlayerStateListener() = default;
    virtual void OnPlayerStateChanged() = 0;
};

enum class PlaybackState { Stopped, Playing, Paused };

class CPlayerControl {
public:
    explicit CPlayerControl(CViewerSession& session);
    CPlayerControl(const CPlayerControl&) = delete;
    CPlayerControl& operator=(const CPlayerControl&) = delete;

    // --- wiring (null: none) ---
    void SetWindow(IPlayerWindow* window);
    bool HasWindow() const { return m_window != nullptr; }
    void SetStateListener(IPlayerStateListener* listener) { m_listener = listener; }

    // --- commands ---
    void Raise();
    void Quit();
    void Next();
    void Previous();
    // Pauses a running live picture as the user's pause, or resumes a paused one.
    void PlayPause();
    void Play();
    void Pause();

    // --- state ---
    PlaybackState State() const;
    // 0..1; 0 without a mixer line. The session's volume command, as the keys and the slider.
    double Volume() const;
    bool HasVolume() const;
    void SetVolume(double level);
    // The current channel's name as shown (UTF-8); empty without a channel.
    std::string Title() const;
    // The present event's heading of the current channel; empty when none is known.
    std::string PresentEvent() const;
    // A number that changes with every channel switch (names the track of a player control).
    unsigned ChannelSerial() const { return m_serial; }

    // --- what the viewer tells ---
    // The event information's hook: the present event of `channel` has this heading (empty:
    // none). A heading for another channel than the current one is kept until that channel
    // plays, and never shown for a different one.
    void SetPresentEvent(const ChannelRecord* channel, const std::string& heading);
    // A channel switch finished (the main window calls it).
    void OnChannelChanged();
    // The volume or the mixer line changed (the main window calls it).
    void OnVolumeChanged();

private:
    void Changed();

    CViewerSession& m_session;
    IPlayerWindow* m_window = nullptr;
    IPlayerStateListener* m_listener = nullptr;
    const ChannelRecord* m_eventChannel = nullptr;
    std::string m_eventHeading;
    unsigned m_serial = 0;
};
