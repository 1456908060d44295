// The main window's feedback beside the session's calls: the notes on the picture, the
// first-start hint, the everyday keys and the columns that follow the list's width.
#include <QKeyEvent>

#include "channels/ChannelStore.h"
#include "graph/MediaEvent.h"
#include "session/PlayerControl.h"
#include "ui/ColumnFit.h"
#include "ui/EverydayKeys.h"
#include "ui/FirstStartHint.h"
#include "ui/ListCtrlEx.h"
#include "ui/MainDlg.h"
#include "ui/Osd.h"
#include "ui/PictureNotes.h"
#include "ui/RecordingFeedback.h"
#include "ui/VideoWindow.h"

// Needs the list to exist. The notes are created before the hint, which is handed a plain pointer
// to them.
void CMainDlg::SetUpFeedback() {
    m_notes = std::make_unique<CPictureNotes>();
    m_hint = std::make_unique<CFirstStartHint>(m_list, m_notes.get());
    m_columnFit = std::make_unique<CColumnFit>(m_list);
    CEverydayKeys::Hooks hooks;
    hooks.rowCount = [this] { return m_list->GetItemCount(); };
    hooks.playPause = [this] {
        // With a player present it decides what play and pause mean. Without one the session's
        // graphs are toggled directly, and with no active graph the key has no effect.
        if (m_ctx.player) {
            m_ctx.player->PlayPause();
        } else if (m_session.IsGraphActive()) {
            if (m_session.IsPausedByUser())
                m_session.RunGraphs();
            else
                m_session.PauseGraphs();
        }
    };
    hooks.toggleRecording = [this] {
        // The page's record button, so its automatic stop applies; the page exists from the
        // window's start.
        CRecordPlay* page = RecordPage();
        // Stopping goes straight to the session; only the start takes the way through the page.
        if (m_session.Recording().IsRecording())
            m_session.StopRecording();
        else if (page)
            page->OnRecord();
        else
            m_session.StartRecording(std::nullopt);
    };
    // Uses the same picture item as the channel name, so the name shown after the switch replaces
    // the typed digits.
    hooks.typed = [this](const QString& digits) { m_ctx.osd->ShowItem(1, digits, 2); };
    m_keys = std::make_unique<CEverydayKeys>(m_session, std::move(hooks));
    m_endOfFileCheck.setInterval(1000);
    connect(&m_endOfFileCheck, &QTimer::timeout, this, &CMainDlg::CheckEndOfFileNote);
}

// Reacts only to the end of a played file. The position is kept as the mark CheckEndOfFileNote
// compares with: if it read 100 here and a later tick reads 40, the file was sought and the note
// goes.
void CMainDlg::OnGraphEvent(const GraphEvent& event) {
    if (event.code != GraphEvent::kComplete || !m_session.IsPlayback()) return;
    std::int64_t available = 0;
    // A failed call may have left anything in the member, so it is set to -1, which an ordinary
    // position does not match. The note then goes at the first check.
    if (FAILED(m_session.GetPositionPercent(&m_endOfFilePosition, &available)))
        m_endOfFilePosition = -1;
    m_notes->ShowNote(CPictureNotes::Kind::EndOfFile,
                      tr("End of the recording: this is its last picture.\n"
                         "\"To the start\" on the recording page plays it again."));
    m_endOfFileCheck.start();
}

// Runs each second while the note shows. The graph and playback tests come first, so the position
// is asked only of a file being played. Once the note has gone or been replaced by another kind,
// the timer stops until the next end of file.
void CMainDlg::CheckEndOfFileNote() {
    std::int64_t position = 0, available = 0;
    const bool atEnd = m_session.IsGraphActive() && m_session.IsPlayback() &&
                       SUCCEEDED(m_session.GetPositionPercent(&position, &available)) &&
                       position == m_endOfFilePosition;
    if (atEnd && m_notes->NoteKind() == CPictureNotes::Kind::EndOfFile) return;
    m_notes->ClearNote(CPictureNotes::Kind::EndOfFile);
    m_endOfFileCheck.stop();
}

void CMainDlg::DockPagesOnceFramed() {
    for (int ms : {50, 300}) {
        // With the window as context object, a pending shot is dropped when the window is deleted.
        // The m_destroyed test covers the time between closing and deletion.
        QTimer::singleShot(ms, this, [this] {
            if (!m_destroyed) DockPages();
        });
    }
}

void CMainDlg::OnRestoreFromTray() {
    // Has to come before raise(), or the video window would stay above the main window. A
    // full-screen picture keeps its topmost state.
    if (m_video && !m_video->IsFullScreen()) m_video->SetTopmost(false);
    raise();
    activateWindow();
    DockPages();
}

// The shown list alone is not enough: it may be empty in TV mode while radio channels exist.
// Without a store, only the row count decides.
void CMainDlg::UpdateFirstStartHint() {
    bool none = true;
    if (m_ctx.channels)
        none = m_ctx.channels->TvList().empty() && m_ctx.channels->RadioList().empty();
    if (m_hint) m_hint->Update(none && m_list->GetItemCount() == 0);
}

// Returns false until SetUpFeedback has run, so early keys count as not taken.
bool CMainDlg::HandleEverydayKey(int key, Qt::KeyboardModifiers modifiers) {
    return m_keys && m_keys->HandleKey(key, modifiers);
}
