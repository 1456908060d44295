/*
 * Decides which start of the viewer may run and lets a later one bring the first to the front. A
 * lock file settles who is first; a local socket carries the request and the window id. IsRunning
 * leaves its finding in m_otherClaims or m_mapping, and ActivateRunning uses that up, so it has to
 * follow IsRunning. The first instance calls Register once it can raise a window, and
 * OnNewConnection then answers each client from the event loop.
 */
#include "app/InstanceChecker.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QStandardPaths>
#include <cerrno>
#include <chrono>
#include <thread>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

namespace {
constexpr char kActivate[] = "ACTIVATE\n";
// Bounds what either side collects while waiting for a line end, so a peer that sends none cannot
// make the buffer grow on.
constexpr qint64 kMaxRequest = 64;
constexpr int kRetryMs = 50;
}  // namespace

CInstanceChecker::CInstanceChecker(const QString& endpoint)
    : m_endpoint(endpoint.isEmpty() ? EndpointFor(QCoreApplication::applicationName()) : endpoint) {
}

// The server closes before the claim is released. Closing removes the socket at the endpoint, and
// after the release that socket could already belong to the next instance.
CInstanceChecker::~CInstanceChecker() {
    m_mapping.reset();
    if (m_server) m_server->close();
    // The file stays: removing it would let a start that opened it already hold a lock nobody
    // else sees.
    if (m_claim >= 0) ::close(m_claim);
}

QString CInstanceChecker::EndpointFor(const QString& applicationName) {
    const QString name = QStringLiteral("InstanceCheck") + applicationName;
    const QString runtime = QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
    if (runtime.isEmpty()) return name;
    return QDir(runtime).filePath(name);
}

QString CInstanceChecker::ClaimPath() const {
    // A bare name: Qt puts the endpoint into the temporary folder, the claim goes beside it.
    const QString path =
        QDir::isAbsolutePath(m_endpoint) ? m_endpoint : QDir(QDir::tempPath()).filePath(m_endpoint);
    return path + QStringLiteral(".lock");
}

CInstanceChecker::Claim CInstanceChecker::TakeClaim() {
    // flock ties a lock to the opened file, not to the process: opening the file again here would
    // run into this object's own lock and report it as held elsewhere.
    if (m_claim >= 0) return Claim::Taken;
    const QByteArray path = QFile::encodeName(ClaimPath());
    // O_CLOEXEC keeps programs started by the viewer from inheriting the descriptor and with it
    // the lock. A symbolic link at this path makes the open fail, which counts as Unavailable.
    const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return Claim::Unavailable;
    if (::flock(fd, LOCK_EX | LOCK_NB) == 0) {
        m_claim = fd;
        return Claim::Taken;
    }
    // Saved first because close() may change errno. EWOULDBLOCK alone means another holder; other
    // errors say nothing about one, and IsRunning then tries the socket.
    const int error = errno;
    ::close(fd);
    return error == EWOULDBLOCK ? Claim::HeldElsewhere : Claim::Unavailable;
}

// Probes by trying the lock, so it must not be called while this object holds the claim: its own
// lock would look like another instance's. A missing file is not created and counts as not held.
bool CInstanceChecker::ClaimHeldElsewhere() const {
    const QByteArray path = QFile::encodeName(ClaimPath());
    const int fd = ::open(path.constData(), O_RDWR | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) return false;
    const bool held = ::flock(fd, LOCK_EX | LOCK_NB) != 0 && errno == EWOULDBLOCK;
    ::close(fd);  // also lets go of the lock if it was free
    return held;
}

bool CInstanceChecker::Connect(int timeoutMs) {
    auto socket = std::make_unique<QLocalSocket>();
    socket->connectToServer(m_endpoint);
    if (!socket->waitForConnected(timeoutMs)) return false;
    m_mapping = std::move(socket);
    return true;
}

bool CInstanceChecker::IsRunning() {
    m_mapping.reset();
    m_otherClaims = false;
    switch (TakeClaim()) {
        case Claim::Taken:
            return false;
        case Claim::HeldElsewhere:
            m_otherClaims = true;
            return true;
        case Claim::Unavailable:
            break;
    }
    // Without a usable lock a live listener is the only evidence. The connection stays in
    // m_mapping, ready for ActivateRunning.
    return Connect(kConnectTimeoutMs);
}

quintptr CInstanceChecker::ActivateRunning() {
    if (!m_mapping && m_otherClaims) {
        // The instance that holds the claim listens once its main window exists; it may also
        // end before that, which frees the claim.
        const auto end =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(kListenWaitMs);
        // At least one connection attempt is made. The time is checked between attempts, so the
        // wait can pass kListenWaitMs by about the length of one attempt.
        while (!Connect(kConnectTimeoutMs) && std::chrono::steady_clock::now() < end &&
               ClaimHeldElsewhere())
            std::this_thread::sleep_for(std::chrono::milliseconds(kRetryMs));
    }
    m_otherClaims = false;
    if (!m_mapping) return 0;
    // Moved out, so whatever the outcome, another request needs a new IsRunning first.
    std::unique_ptr<QLocalSocket> socket = std::move(m_mapping);
    quintptr window = 0;
    std::lock_guard<std::mutex> lock(m_lock);
    if (socket->state() == QLocalSocket::ConnectedState) {
        socket->write(kActivate);
        if (socket->waitForBytesWritten(kReplyTimeoutMs)) {
            QByteArray reply;
            // The reply may arrive in pieces, and the timeout applies to each wait, not to their
            // sum. "1234\n" gives window 1234; text that is not a number leaves 0.
            while (!reply.contains('\n') && reply.size() < kMaxRequest &&
                   socket->waitForReadyRead(kReplyTimeoutMs))
                reply += socket->readAll();
            bool ok = false;
            const qulonglong id = reply.trimmed().toULongLong(&ok);
            if (ok) window = static_cast<quintptr>(id);
        }
    }
    socket->abort();
    return window;
}

// Takes the claim itself through IsRunning if that has not happened yet, and does so before
// touching the endpoint. A repeated call while listening just replaces the activator. If listening
// fails the answer is false, but a claim already taken is kept.
bool CInstanceChecker::Register(Activator activator) {
    if (IsRunning()) {
        m_mapping.reset();
        m_otherClaims = false;
        return false;
    }
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_server && m_server->isListening()) {
        m_activator = std::move(activator);
        return true;
    }
    // No live listener: whatever lies at the endpoint is left over from an instance that
    // ended without closing it.
    QLocalServer::removeServer(m_endpoint);
    auto server = std::make_unique<QLocalServer>();
    server->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server->listen(m_endpoint)) return false;
    QObject::connect(server.get(), &QLocalServer::newConnection, server.get(),
                     [this] { OnNewConnection(); });
    m_server = std::move(server);
    m_activator = std::move(activator);
    return true;
}

bool CInstanceChecker::IsRegistered() const {
    return m_server && m_server->isListening();
}

void CInstanceChecker::OnNewConnection() {
    while (QLocalSocket* client = m_server->nextPendingConnection()) {
        QObject::connect(client, &QLocalSocket::disconnected, client, &QObject::deleteLater);
        QObject::connect(client, &QLocalSocket::readyRead, client, [this, client] {
            // Nothing is consumed until a whole line is there, so a request split over several
            // reads is still recognised.
            if (!client->canReadLine()) {
                if (client->bytesAvailable() > kMaxRequest) client->abort();
                return;
            }
            const QByteArray request = client->readLine(kMaxRequest);
            if (request != kActivate) {
                client->abort();
                return;
            }
            quintptr window = 0;
            Activator activator;
            {
                // Copied under the lock but called outside it: an activator that came back into
                // Register would otherwise block on the same mutex.
                std::lock_guard<std::mutex> lock(m_lock);
                activator = m_activator;
            }
            if (activator) window = activator();
            client->write(QByteArray::number(static_cast<qulonglong>(window)) + '\n');
            client->flush();
            client->disconnectFromServer();
        });
    }
}
