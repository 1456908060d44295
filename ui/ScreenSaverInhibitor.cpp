/*
 * Asks the desktop over the session bus to hold off its screen saver and gives the permission back
 * by cookie. Inhibit sends the request and its answer arrives later in a lambda, so m_wanted
 * records what the caller wants by then, while m_pending and m_refused keep repeated calls from
 * sending more requests.
 */
#include "ui/ScreenSaverInhibitor.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace {
QDBusMessage Call(const char* method) {
    return QDBusMessage::createMethodCall(
        QLatin1String(CScreenSaverInhibitor::kService), QLatin1String(CScreenSaverInhibitor::kPath),
        QLatin1String(CScreenSaverInhibitor::kInterface), QLatin1String(method));
}
}  // namespace

CScreenSaverInhibitor::CScreenSaverInhibitor(QObject* parent) : QObject(parent) {}

CScreenSaverInhibitor::~CScreenSaverInhibitor() {
    Release();
}

void CScreenSaverInhibitor::Inhibit() {
    m_wanted = true;
    if (m_cookie || m_pending || m_refused) return;
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without a bus nothing is marked as refused, so the next call tries again.
    if (!bus.isConnected()) return;
    QDBusMessage msg = Call("Inhibit");
    msg << QCoreApplication::applicationName() << QStringLiteral("Playing television");
    m_pending = true;
    // The watcher is a child of this object, so no answer is handled after its destruction. No
    // reply within 5000 ms arrives as an error and counts as a refusal.
    auto* watcher = new QDBusPendingCallWatcher(bus.asyncCall(msg, 5000), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        QDBusPendingReply<uint> reply = *w;
        w->deleteLater();
        m_pending = false;
        // A zero cookie cannot be kept, because zero in m_cookie means that nothing is held.
        if (reply.isError() || reply.value() == 0) {  // no such service, or it refused
            m_refused = true;
            return;
        }
        if (m_wanted)
            m_cookie = reply.value();
        else
            SendUnInhibit(reply.value());  // released while it was being asked for
    });
}

void CScreenSaverInhibitor::Retry() {
    m_refused = false;
    Inhibit();
}

// While a request is pending there is no cookie yet; clearing m_wanted makes the answer handler
// return it. An Inhibit before that answer sets m_wanted again and reuses the same request.
void CScreenSaverInhibitor::Release() {
    m_wanted = false;
    m_refused = false;
    if (!m_cookie) return;
    SendUnInhibit(m_cookie);
    m_cookie = 0;
}

void CScreenSaverInhibitor::SendUnInhibit(uint cookie) {
    QDBusMessage msg = Call("UnInhibit");
    msg << cookie;
    QDBusConnection::sessionBus().send(msg);
}
