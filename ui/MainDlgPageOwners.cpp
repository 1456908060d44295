// What the pages ask of the main window (ISettingsOwner, IRecordPlayOwner): thin calls into the
// session, the graph manager and the settings store.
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

void CMainDlg::StartRecording(std::optional<int> autoStopSeconds) {
    m_session.StartRecording(autoStopSeconds);
}
void CMainDlg::StopGraph() {
    m_session.StopGraphs();
}
void CMainDlg::RunGraph() {
    m_session.RunGraphs();
}
void CMainDlg::PauseGraph() {
    m_session.PauseGraphs();
}
void CMainDlg::SeekToStart() {
    m_session.SeekToStart();
}
void CMainDlg::SeekToEnd() {
    m_session.SeekToEnd();
}
void CMainDlg::SeekToPercent(int percent) {
    m_session.SeekToPercent(percent);
}
HRESULT CMainDlg::GetPositionPercent(std::int64_t* position, std::int64_t* available) {
    return m_session.GetPositionPercent(position, available);
}
HRESULT CMainDlg::BuildPlaybackGraph(const QString& path) {
    return m_session.BuildPlaybackGraph(QFile::encodeName(path).toStdString());
}
QString CMainDlg::RecordingFolder() const {
    return QFile::decodeName(m_session.RecordingFolder().c_str());
}
void CMainDlg::SetRecordingFolder(const QString& folder) {
    m_session.SetRecordingFolder(QFile::encodeName(folder).toStdString());
}
void CMainDlg::WriteProfileString(const char* section, const char* key, const QString& value) {
    m_ctx.settings->WriteText(section, key, value);
}
