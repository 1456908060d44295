// What the viewer session tells the main window (ISessionListener): the channel switch, the
// signal messages, the graph's events, the recording and the event information.
#include "ui/MainDlg.h"

#include "app/StringTable.h"
#include "session/PlayerControl.h"
#include "ui/BroadcastText.h"
#include "ui/ListCtrlEx.h"
#include "ui/Osd.h"
#include "ui/PictureNotes.h"
#include "ui/RecordingFeedback.h"
#include "ui/VideoWindow.h"

// Opens the switch: the wait cursor set here is taken back in OnSwitchFinished. Both timers stop
// because their ticks would still concern the old channel; the status timer restarts when the
// switch is finished, the event timer with the next event data that brings an interval.
void CMainDlg::OnSwitchStarted() {
    ShowWaitCursor(true);
    m_notes->ClearNote(CPictureNotes::Kind::EndOfFile);
    m_notes->ClearNote(CPictureNotes::Kind::ProgrammeTables);
    m_statusTimer.stop();
    m_eventEndTimer.stop();
}

void CMainDlg::OnProgrammeTablesUnread() {
    m_notes->ShowNote(CPictureNotes::Kind::ProgrammeTables,
                      tr("The programme's tables (PAT or PMT) could not be read, so there is no "
                         "picture or sound.\nThe broadcast may be damaged: try another channel "
                         "or scan again."));
}

// Clears what still shows the old channel, on the picture and on the information page, before the
// highlight moves to the given row. Texts left on the picture would otherwise appear to belong to
// the new channel.
void CMainDlg::OnOldChannelGone(int index) {
    m_ctx.osd->HideAll();
    // The page shows the watched channel's events only: the new channel's come with its table.
    if (CExtEvent* page = InfoPage()) page->ClearTexts();
    if (m_video) m_video->update();
    m_list->SelectRow(index);
    m_list->setFocus();
    m_list->EnsureVisible(index);
    m_list->viewport()->update();
}

void CMainDlg::OnSelectionMoved(int row) {
    (void)row;
    // The row is read back from the session, so the session must have stored its new position
    // before it makes this call.
    ReselectCurrentRow();
}

void CMainDlg::OnSwitchFinished(const ChannelRecord& channel) {
    m_statusTimer.start();
    // Item 1 also shows typed digits, so the name takes their place, for 10 seconds.
    m_ctx.osd->ShowItem(1, ShownServiceName(channel), 10);
    ShowWaitCursor(false);
    if (m_ctx.player) m_ctx.player->OnChannelChanged();
}

void CMainDlg::ShowSignalMessage(SignalMessage message) {
    const int text =
        message == SignalMessage::NoSignal ? vorn_strings::kNoSignal : vorn_strings::kSignalTooWeak;
    // Both messages share item 5, so a newer one replaces the older and HideSignalMessage needs no
    // knowledge of which is showing.
    m_ctx.osd->ShowItem(5, Str(text), 10);
}

void CMainDlg::HideSignalMessage() {
    m_ctx.osd->HideItem(5);
}

void CMainDlg::OnGraphEvents() {
    // The session passes no message parameters, so zeros go to the handler that the tray icon's
    // messages share.
    OnMessage1025(0, 0);
}

void CMainDlg::OnRecordingStarted(const std::string& path) {
    m_recordingTimer.start();
    m_notes->SetRecordingMark(true);
    // A new recording removes the failure note of an earlier one, even if its 30 seconds are not
    // over.
    m_notes->ClearNote(CPictureNotes::Kind::Recording);
    if (CRecordPlay* page = RecordPage()) page->OnRecordingStarted(path);
}

// Undoes the timer and the mark set in OnRecordingStarted, whatever the reason for the end; the
// reason matters only to the page.
void CMainDlg::OnRecordingEnded(RecordingEnd reason) {
    m_recordingTimer.stop();
    m_notes->SetRecordingMark(false);
    if (CRecordPlay* page = RecordPage()) page->OnRecordingEnded(reason);
}

// Only tells of the failure. The recording timer and the mark are left to OnRecordingEnded.
void CMainDlg::OnRecordingFailed(const RecordingFailure& failure) {
    m_notes->ShowNote(CPictureNotes::Kind::Recording, CRecordingFeedback::Message(failure),
                      kRecordingNoteSeconds);
    if (CRecordPlay* page = RecordPage()) page->OnRecordingFailed(failure);
}

void CMainDlg::OnRecordingCountDown() {
    if (CRecordPlay* page = RecordPage()) page->OnRecordingCountDown();
}

// ---------------------------------------------------------------------------------------------
// Event information

void CMainDlg::OnEventDisplay(const EventDisplay& display) {
    // Columns 3 (present) and 4 (following) of the watched channel's row; the picture gets
    // items 2 and 3 for the first answer after a switch.
    int row = -1;
    // Rows move with sorting and dragging, so the row is found by its record pointer. If the
    // watched channel is not in the shown list, row stays -1 and only the list cells are skipped.
    for (int r = 0, n = m_list->GetItemCount(); r < n && row < 0; ++r)
        if (m_list->GetItemData(r) == CurrentChannel()) row = r;
    // The index k ties the three places together: 0 is the present event with picture item 2 and
    // column 3, 1 the following event with item 3 and column 4.
    const EventText* texts[2] = {&display.present, &display.following};
    for (int k = 0; k < 2; ++k) {
        // An event that was not decoded leaves the earlier text in its cell instead of blanking
        // it.
        if (!texts[k]->decoded) continue;
        const QString shortHeading = DecodedText(texts[k]->shortHeading);
        if (display.showOnScreen) m_ctx.osd->ShowItem(2 + k, shortHeading, kEventOsdSeconds);
        if (row >= 0) m_list->SetItemText(row, 3 + k, shortHeading);
    }
    if (CExtEvent* page = InfoPage()) page->UpdateTexts(display);
    // The desktop's media applets show the present event with the channel's name.
    if (m_ctx.player && display.present.decoded)
        m_ctx.player->SetPresentEvent(CurrentChannel(), display.present.heading);
    // The remaining time is optional. Without it the page keeps the automatic stop duration it
    // has.
    if (display.presentRemaining)
        if (CRecordPlay* page = RecordPage())
            page->SetAutoStopDuration(display.presentRemaining->hours,
                                      display.presentRemaining->minutes);
    // Only an answer that carries an interval restarts the timer; otherwise a wait already running
    // goes on unchanged.
    if (display.refreshIntervalMs) {
        m_eventEndTimer.stop();
        m_eventEndTimer.start(static_cast<int>(*display.refreshIntervalMs));
    }
}

// Gives null while the page does not exist. The QPointer also clears itself when the page is
// destroyed, so callers test the result each time and do not keep it.
CExtEvent* CMainDlg::InfoPage() const {
    return qobject_cast<CExtEvent*>(m_pages[kInfoPage].data());
}
