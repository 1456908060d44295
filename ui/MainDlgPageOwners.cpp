// What the pages ask of the main window (ISettingsOwner, IRecordPlayOwner): thin calls into the
// session and the settings store. The recording page calls the session's commands itself.
#include "ui/MainDlg.h"

#include <QFile>

#include "app/SettingsStore.h"
#include "channels/ChannelStore.h"
#include "graph/GraphManager.h"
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
bool CMainDlg::IsGraphActive() const {
    return m_session.IsGraphActive();
}
bool CMainDlg::IsPlayback() const {
    return m_session.IsPlayback();
}
bool CMainDlg::IsTimeShifting() const {
    return m_session.IsTimeShifting();
}
bool CMainDlg::IsRecording() const {
    return m_session.IsRecording();
}
void CMainDlg::PrepareStreamBuffer() {
    m_session.PrepareStreamBuffer();
}
void CMainDlg::SwitchToSelectedChannel() {
    m_session.SwitchAgain();
}
void CMainDlg::StopRecording() {
    m_session.StopRecording();
}
void CMainDlg::SetScanning(bool on) {
    m_session.SetScanning(on);
}
void CMainDlg::TearDownGraphs() {
    m_session.TearDownGraphs();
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
