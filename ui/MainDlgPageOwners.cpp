// What the pages ask of the main window beside the session's commands and options: the
// recording page itself (the session listener and the tests reach it here) and the settings
// store's write of the recording folder (IRecordPlayOwner).
#include "ui/MainDlg.h"

#include "app/SettingsStore.h"
#include "ui/RecordPlay.h"

CRecordPlay* CMainDlg::RecordPage() const {
    // The result is null while the page has not been created or after it was destroyed, since the
    // QPointer clears itself. Callers have to test it each time and should not keep it.
    return qobject_cast<CRecordPlay*>(m_pages[kRecordPage].data());
}

void CMainDlg::WriteProfileString(const char* section, const char* key, const QString& value) {
    m_ctx.settings->WriteText(section, key, value);
}
