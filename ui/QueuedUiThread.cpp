/*
 * Queues tasks to a context object's thread; once that object is destroyed, IsCurrent answers
 * false on every thread.
 */
#include "ui/QueuedUiThread.h"

#include <QThread>

bool CQueuedUiThread::IsCurrent() const {
    return m_context && QThread::currentThread() == m_context->thread();
}

void CQueuedUiThread::Post(std::function<void()> task) {
    if (!m_context) return;
    QMetaObject::invokeMethod(m_context, std::move(task), Qt::QueuedConnection);
}
