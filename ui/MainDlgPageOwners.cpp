// What the pages ask of the main window (ISettingsOwner, IRecordPlayOwner): the option flags,
// the settings store and the pages themselves. The pages call the session's commands directly.
#include "ui/MainDlg.h"

#include "app/SettingsStore.h"
#include "ui/RecordPlay.h"

// ---------------------------------------------------------------------------------------------
// ISettingsOwner

bool CMainDlg::TimeShiftingPossible() const {
    return m_session.TimeShiftingPossible();
}
int CMainDlg::TimeShifting() const {
    return Flags().m_bTimeShifting;
}
void CMainDlg::SetTimeShifting(int on) {
    Flags().m_bTimeShifting = on;
}
int CMainDlg::EventInfo() const {
    return Flags().m_bEventInfo;
}
void CMainDlg::SetEventInfo(int on) {
    Flags().m_bEventInfo = on;
}
int CMainDlg::TimeSync() const {
    return Flags().m_bTimeSync;
}
void CMainDlg::SetTimeSync(int on) {
    Flags().m_bTimeSync = on;
}
int CMainDlg::English() const {
    return Flags().m_bEnglish;
}
void CMainDlg::SetEnglish(int on) {
    Flags().m_bEnglish = on;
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
