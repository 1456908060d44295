/*
 * Turns player commands into session calls and reads the playback state from the session each time
 * instead of keeping a copy, so a pause made elsewhere shows up too. What it keeps itself is the
 * present event's heading, tied to a channel, and a serial number. Changes reach the listener
 * through Changed; Next and Previous leave that to OnChannelChanged.
 */
#include "session/PlayerControl.h"

#include <algorithm>

#include "channels/ChannelRecord.h"
#include "session/ViewerSession.h"

CPlayerControl::CPlayerControl(CViewerSession& session) : m_session(session) {}

void CPlayerControl::SetWindow(IPlayerWindow* window) {
    m_window = window;
    Changed();
}

void CPlayerControl::Raise() {
    if (m_window) m_window->RaiseWindow();
}

void CPlayerControl::Quit() {
    if (m_window) m_window->QuitViewer();
}

// Only while a window shows the lists (CanGoNext): not during the window's end.
void CPlayerControl::Next() {
    if (m_window) m_session.Next();
}

void CPlayerControl::Previous() {
    if (m_window) m_session.Previous();
}

// A stopped player takes the Pause branch, which does nothing without an active graph.
void CPlayerControl::PlayPause() {
    if (State() == PlaybackState::Paused)
        Play();
    else
        Pause();
}

void CPlayerControl::Play() {
    if (!m_session.IsGraphActive() || !m_session.IsPausedByUser()) return;
    m_session.RunGraphs();
    Changed();
}

void CPlayerControl::Pause() {
    if (!m_session.IsGraphActive() || m_session.IsPausedByUser()) return;
    m_session.PauseGraphs();
    Changed();
}

PlaybackState CPlayerControl::State() const {
    if (!m_session.IsGraphActive()) return PlaybackState::Stopped;
    return m_session.IsPausedByUser() ? PlaybackState::Paused : PlaybackState::Playing;
}

bool CPlayerControl::HasVolume() const {
    // A negative level counts as no volume here, while Volume clamps it to 0.0, so only this
    // method tells it from silence.
    return m_window && m_session.VolumeLevel() >= 0.0;
}

double CPlayerControl::Volume() const {
    if (!m_window) return 0.0;
    return std::clamp(m_session.VolumeLevel(), 0.0, 1.0);
}

void CPlayerControl::SetVolume(double level) {
    // Clamping would not catch NaN, because its comparisons with both limits are false.
    if (!m_window || !(level == level)) return;  // NaN: nothing
    m_session.RequestVolume(VolumeRequest::AtLevel(std::clamp(level, 0.0, 1.0)));
    Changed();
}

std::string CPlayerControl::Title() const {
    const ChannelRecord* channel = m_session.CurrentChannel();
    return channel ? channel->ServiceNameUtf8() : std::string();
}

std::string CPlayerControl::PresentEvent() const {
    const ChannelRecord* channel = m_session.CurrentChannel();
    // Channels are compared by address, so after a switch the old heading is withheld until one
    // arrives for the new channel.
    if (!channel || channel != m_eventChannel) return std::string();
    return m_eventHeading;
}

void CPlayerControl::SetPresentEvent(const ChannelRecord* channel, const std::string& heading) {
    // A repeated heading stops here and does not wake the listener.
    if (channel == m_eventChannel && heading == m_eventHeading) return;
    m_eventChannel = channel;
    m_eventHeading = heading;
    if (channel == m_session.CurrentChannel()) Changed();
}

void CPlayerControl::OnChannelChanged() {
    // Raised before the notification, so a listener that asks for the serial already sees the new
    // one.
    ++m_serial;
    Changed();
}

void CPlayerControl::OnVolumeChanged() {
    Changed();
}

void CPlayerControl::Changed() {
    if (m_listener) m_listener->OnPlayerStateChanged();
}
