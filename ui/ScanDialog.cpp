/*
 * Shows the progress of a channel scan and lets the user end it. The first show registers the
 * dialog as the scan's listener and starts the scan. The scan's reports then arrive through the
 * On... listener methods, which post them as queued calls, and the Set... methods put them into
 * the widgets. Cancel, Esc and Enter only request a stop while the scan runs; closing goes through
 * OnOkCommand, which holds the dialog open until a started scan has finished.
 */
#include "ui/ScanDialog.h"

#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QMetaObject>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include "channels/ChannelScan.h"

CScanDialog::CScanDialog(CChannelScan& scan, QWidget* parent) : QDialog(parent), m_scan(scan) {
    setObjectName(QString::number(kDialogId));
    setWindowTitle(tr("Channel Scan"));
    setModal(true);

    m_text = new QLabel(tr("Scanning for programs please wait."), this);
    m_text->setObjectName(QString::number(kIdText));
    m_progress = new QProgressBar(this);
    m_progress->setObjectName(QString::number(kIdProgress));
    m_progress->setTextVisible(false);
    m_progress->setRange(0, 100);
    m_progress->setValue(0);
    m_channel = new QLabel(QStringLiteral("0"), this);
    m_channel->setObjectName(QString::number(kIdChannel));
    m_total = new QLabel(QStringLiteral("0"), this);
    m_total->setObjectName(QString::number(kIdTotal));
    m_new = new QLabel(QStringLiteral("0"), this);
    m_new->setObjectName(QString::number(kIdNew));
    m_cancel = new QPushButton(tr("Cancel"), this);
    m_cancel->setObjectName(QString::number(kIdCancel));
    // Neither default nor auto-default, so the dialog does not turn Enter into a press of Cancel;
    // keyPressEvent gives Enter its own meaning.
    m_cancel->setAutoDefault(false);
    m_cancel->setDefault(false);

    auto* numbers = new QGridLayout;
    numbers->addWidget(new QLabel(tr("Channel Number"), this), 0, 0);
    numbers->addWidget(m_channel, 0, 1);
    numbers->addWidget(new QLabel(tr("Total Programs"), this), 1, 0);
    numbers->addWidget(m_total, 1, 1);
    numbers->addWidget(new QLabel(tr("New Programs"), this), 2, 0);
    numbers->addWidget(m_new, 2, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_text);
    layout->addWidget(m_progress);
    layout->addLayout(numbers);
    layout->addWidget(m_cancel, 0, Qt::AlignHCenter);

    connect(m_cancel, &QPushButton::clicked, this, &CScanDialog::OnCancelCommand);

    // The total stays at the count from before the scan until SetFinished replaces it.
    m_total->setText(QString::number(m_scan.StartCount()));
    m_completedText = tr("Scanning completed.");
}

CScanDialog::~CScanDialog() {
    m_scan.SetListener(nullptr);
}

void CScanDialog::showEvent(QShowEvent* event) {
    QDialog::showEvent(event);
    // A dialog can be hidden and shown again; the flag keeps the scan from being started twice.
    if (m_started) return;
    m_started = true;
    if (QWidget* owner = parentWidget()) {
        const QRect area = owner->window()->frameGeometry();
        // Centre minus half size: an 800x600 owner at (0,0) has its centre at (399,299), a 300x200
        // dialog at (149,99), so the dialog moves to (250,200).
        move(area.center() - rect().center());
    }
    // Registered before Start, so that the first reports of the new thread are not missed.
    m_scan.SetListener(this);
    m_threadStarted = m_scan.Start();
}

void CScanDialog::OnScanRange(int low, int high) {
    // The values are captured by copy because the call runs later. With the dialog as context
    // object, Qt drops calls still queued when it is destroyed.
    QMetaObject::invokeMethod(
        this, [this, low, high] { SetRange(low, high); }, Qt::QueuedConnection);
}
void CScanDialog::OnScanChannel(int channel) {
    QMetaObject::invokeMethod(
        this, [this, channel] { SetChannel(channel); }, Qt::QueuedConnection);
}
void CScanDialog::OnScanRecords(int recordsNow) {
    QMetaObject::invokeMethod(
        this, [this, recordsNow] { SetRecords(recordsNow); }, Qt::QueuedConnection);
}
void CScanDialog::OnScanFinished(int recordsNow) {
    QMetaObject::invokeMethod(
        this, [this, recordsNow] { SetFinished(recordsNow); }, Qt::QueuedConnection);
}

void CScanDialog::SetRange(int low, int high) {
    m_progress->setRange(low, high);
}

void CScanDialog::SetChannel(int channel) {
    // QProgressBar ignores values outside its range, so an unclamped one would leave the bar where
    // it was. With a range of 21 to 69, channel 70 puts the bar at 69 while the label says 70.
    m_progress->setValue(qBound(m_progress->minimum(), channel, m_progress->maximum()));
    m_channel->setText(QString::number(channel));
}

void CScanDialog::SetRecords(int recordsNow) {
    // The scan reports the whole record count: 43 now after 40 at the start shows 3 new.
    m_new->setText(QString::number(recordsNow - m_scan.StartCount()));
}

void CScanDialog::SetFinished(int recordsNow) {
    // A progress bar clamps its position to its range.
    m_progress->setValue(qBound(m_progress->minimum(), 100, m_progress->maximum()));
    m_total->setText(QString::number(recordsNow));
    m_cancel->setText(tr("OK"));
    m_text->setText(m_completedText);
    // Completes an Enter pressed during the scan. OnOkCommand tests Finished() again, so it must
    // be true by now for the dialog to close.
    if (m_closeWhenFinished) OnOkCommand();
}

void CScanDialog::OnCancelCommand() {
    if (!m_scan.StopRequested()) {
        m_scan.RequestStop();  // the scan ends within the current channel's tuning pauses
        return;
    }
    QMetaObject::invokeMethod(this, &CScanDialog::OnOkCommand, Qt::QueuedConnection);
}

void CScanDialog::OnOkCommand() {
    // Without a started thread no finish report would come, so the dialog then closes at once
    // instead of waiting for one.
    if (m_threadStarted && !m_scan.Finished()) {
        // Ending the dialog ends the scan: the dialog stays (and answers) until the thread is
        // done, so the settings page never waits for it with the user interface frozen.
        m_scan.RequestStop();
        m_closeWhenFinished = true;
        return;
    }
    m_scan.SetListener(nullptr);
    QDialog::accept();
}

// QDialog also calls this when the window is closed, so the window's close button cannot end the
// dialog under a running scan either.
void CScanDialog::reject() {
    OnCancelCommand();
}  // Esc is command 2

void CScanDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        OnOkCommand();  // Enter is command 1: the dialog ends at once
        return;
    }
    QDialog::keyPressEvent(event);
}
