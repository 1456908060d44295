#pragma once
// CScanDialogView: the settings page's view of the session's scan commands: the wait cursor,
// the modal scan dialog, the string table, and the window painting on while the one-channel
// scan's tuning runs on the session's worker.
#include <cstdint>
#include <functional>

#include "session/ScanView.h"

class QWidget;

class CScanDialogView : public IScanView {
public:
    // The dialog is shown modally over `parent`; `showTuning` and `listChanged` are the asking
    // window's (either may be empty).
    CScanDialogView(QWidget* parent,
                    std::function<void(std::int32_t frequencyKHz, int channel)> showTuning,
                    std::function<void()> listChanged);

    void Busy(bool on) override;
    void ShowTuning(std::int32_t frequencyKHz, int channel) override;
    void RunProgress(CChannelScan& scan) override;
    void ListChanged() override;
    std::string Text(int id) override;
    void WaitWhile(const std::function<bool()>& running) override;

private:
    QWidget* m_parent;
    std::function<void(std::int32_t, int)> m_showTuning;
    std::function<void()> m_listChanged;
};
