// What the pages ask of the main window (ISettingsOwner, IRecordPlayOwner): the session's
// options, the language, the settings store and the pages themselves. The pages call the
// session's commands directly.
#include "ui/MainDlg.h"

#include "app/SettingsStore.h"
#include "ui/RecordPlay.h"

// ---------------------------------------------------------------------------------------------
// ISettingsOwner

bool CMainDlg::TimeShiftingPossible() const {
    return m_session.TimeShiftingPossible();
}
int CMainDlg::TimeShifting() const {
    return m_session.Options().timeShifting;
}
void CMainDlg::SetTimeShifting(int on) {
    m_session.Options().timeShifting = on;
}
int CMainDlg::EventInfo() const {
    return m_session.Options().eventInfo;
}
void CMainDlg::SetEventInfo(int on) {
    m_session.Options().eventInfo = on;
}
int CMainDlg::TimeSync() const {
    return m_session.Options().timeSync;
}
void CMainDlg::SetTimeSync(int on) {
    m_session.Options().timeSync = on;
}
int CMainDlg::English() const {
    return m_ctx.window->english;
}
void CMainDlg::SetEnglish(int on) {
    m_ctx.window->english = on;
}

// ---------------------------------------------------------------------------------------------
// The recording page (IRecordPlayOwner)

CRecordPlay* CMainDlg::RecordPage() const {
    return qobject_cast<CRecordPlay*>(m_pages[kRecordPage].data());
}

void CMainDlg::SetAutoStopDuration(int hours, int minutes) {
    if (CRecordPlay* page = RecordPage()) page->SetAutoStopDuration(hours, minutes);
}

void CMainDlg::WriteProfileString(const char* section, const char* key, const QString& value) {
    m_ctx.settings->WriteText(section, key, value);
}
