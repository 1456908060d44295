/*
 * Carries the session's scan commands to the screen: busy state and progress go to the scan dialog
 * helpers, tuning and list changes to the two callbacks given at construction, and texts come from
 * the string table.
 */
#include "ui/ScanDialogView.h"

#include <QEventLoop>
#include <QTimer>

#include "app/StringTable.h"
#include "ui/RunScanDialog.h"

CScanDialogView::CScanDialogView(QWidget* parent, std::function<void(std::int32_t, int)> showTuning,
                                 std::function<void()> listChanged)
    : m_parent(parent),
      m_showTuning(std::move(showTuning)),
      m_listChanged(std::move(listChanged)) {}

void CScanDialogView::Busy(bool on) {
    ShowScanBusy(on);
}

void CScanDialogView::ShowTuning(std::int32_t frequencyKHz, int channel) {
    // Calling an empty std::function throws, hence the test.
    if (m_showTuning) m_showTuning(frequencyKHz, channel);
}

void CScanDialogView::RunProgress(CChannelScan& scan) {
    RunScanProgress(m_parent, scan, LoadString(261));
}

void CScanDialogView::ListChanged() {
    if (m_listChanged) m_listChanged();
}

std::string CScanDialogView::Text(int id) {
    return LoadString(id).toStdString();
}

void CScanDialogView::WaitWhile(const std::function<bool()>& running) {
    if (!running()) return;
    // Paints, timers and posted calls go on; keys and clicks wait until the tuning is done.
    QEventLoop loop;
    QTimer poll;
    poll.setInterval(5);
    // The condition is polled on this thread, so the wait can outlast the work by about one 5 ms
    // interval.
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (!running()) loop.quit();
    });
    poll.start();
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}
