#pragma once
// CScanDialog: the progress dialog of a channel scan (resource 200, "Channel Scan"). It starts
// the scan thread when it is created, shows what the thread reports (queued onto the
// user-interface thread), turns "Cancel" into a stop request and, once the scan finished,
// into "OK". Ending it while the scan runs (Enter) stops the scan and closes the dialog as soon
// as the thread is done.
#include <QDialog>

#include "channels/ScanListener.h"

class CChannelScan;
class QLabel;
class QProgressBar;
class QPushButton;

class CScanDialog : public QDialog, public IScanListener {
    Q_OBJECT

public:
    static constexpr int kDialogId = 200;
    enum ControlId {
        kIdText = 1105,
        kIdProgress = 1017,
        kIdChannel = 1018,
        kIdTotal = 1019,
        kIdNew = 1033,
        kIdCancel = 2,
    };

    CScanDialog(CChannelScan& scan, QWidget* parent = nullptr);
    ~CScanDialog() override;

    // IScanListener: called on the scan thread, handed on queued.
    void OnScanRange(int low, int high) override;
    void OnScanChannel(int channel) override;
    void OnScanRecords(int recordsNow) override;
    void OnScanFinished(int recordsNow) override;

    // The text 1105 shows once the scan finished (string 261, "Scanning completed.").
    void SetCompletedText(const QString& text) { m_completedText = text; }

    // Command 2 ("Cancel", Esc) and command 1 (Enter).
    void OnCancelCommand();
    void OnOkCommand();

protected:
    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void reject() override;

private:
    void SetRange(int low, int high);
    void SetChannel(int channel);
    void SetRecords(int recordsNow);
    void SetFinished(int recordsNow);

    CChannelScan& m_scan;
    QLabel* m_text;
    QProgressBar* m_progress;
    QLabel* m_channel;
    QLabel* m_total;
    QLabel* m_new;
    QPushButton* m_cancel;
    QString m_completedText;
    bool m_started = false;
    bool m_threadStarted = false;      // the scan thread was started by this dialog
    bool m_closeWhenFinished = false;  // command 1 came while the scan was still running
};
