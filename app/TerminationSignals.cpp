/*
 * Carries termination signals from the handler to the Qt event loop through a process-wide socket
 * pair. The handler writes to g_fds[0]; a notifier on g_fds[1] wakes OnReadable, which runs the
 * callback outside signal context.
 */
#include "app/TerminationSignals.h"

#include <QSocketNotifier>
#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace {
int g_fds[2] = {-1, -1};

void HandleSignal(int) {
    const char byte = 1;
    // Async-signal-safe: one write; a full socket only loses a repeated signal.
    [[maybe_unused]] ssize_t n = ::write(g_fds[0], &byte, 1);
}
}  // namespace

CTerminationSignals::CTerminationSignals(std::function<void()> onSignal, QObject* parent)
    : QObject(parent), m_onSignal(std::move(onSignal)) {
    if (g_fds[0] >= 0) return;  // one instance per process
    // Non-blocking mode keeps the handler from stalling and lets the read loop in OnReadable end
    // once the socket is empty.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0, g_fds) != 0) return;
    m_notifier = new QSocketNotifier(g_fds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] { OnReadable(); });
    struct sigaction action {};
    action.sa_handler = HandleSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    // Installed last, so the handler finds an open socket.
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
}

CTerminationSignals::~CTerminationSignals() {
    // Without a notifier this instance set nothing up, and the handlers and sockets are not its
    // own.
    if (!m_notifier) return;
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) sigaction(sig, &action, nullptr);
    ::close(g_fds[0]);
    ::close(g_fds[1]);
    g_fds[0] = g_fds[1] = -1;
}

// Drains all waiting bytes first, so signals that arrive together lead to one callback.
void CTerminationSignals::OnReadable() {
    char buffer[16];
    bool received = false;
    while (::read(g_fds[1], buffer, sizeof buffer) > 0) received = true;
    if (received && m_onSignal) m_onSignal();
}
