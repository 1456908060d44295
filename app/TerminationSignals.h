#pragma once
// Turns SIGTERM, SIGINT and SIGHUP (logout, shutdown, kill, Ctrl+C) into the exit command, so
// the main window closes the ordinary way: settings written, volumes restored, graphs torn down.
// The signal handler only writes one byte to a socket pair; the user-interface thread reads it.
#include <QObject>
#include <functional>

class QSocketNotifier;

class CTerminationSignals : public QObject {
public:
    // `onSignal` runs on the thread that owns this object, once per signal received.
    explicit CTerminationSignals(std::function<void()> onSignal, QObject* parent = nullptr);
    ~CTerminationSignals() override;

private:
    void OnReadable();

    std::function<void()> m_onSignal;
    QSocketNotifier* m_notifier = nullptr;
};
