#pragma once
// CQueuedUiThread: the session's way onto the user-interface thread in the Qt event loop. A task
// becomes a queued call on the context object, so it runs in posting order and is dropped when
// that object is gone.
#include <QObject>
#include <QPointer>

#include "session/UiThread.h"

class CQueuedUiThread : public IUiThread {
public:
    explicit CQueuedUiThread(QObject* context) : m_context(context) {}
    bool IsCurrent() const override;
    void Post(std::function<void()> task) override;

private:
    QPointer<QObject> m_context;
};
