#pragma once
// CInstanceChecker: only one viewer runs at a time. The first instance claims the name at its
// start-up check, with an exclusive lock on the file "<endpoint>.lock" (user-only) that it holds
// until it ends, and once its main window exists it listens on a local socket endpoint named
// "InstanceCheck" + application name in the user's runtime folder. A later start finds the
// claim taken, waits for that instance to listen, asks it to raise its main window and ends.
// The lock is the one atomic test: two starts close together never both pass it, and the system
// releases it with the process however that ends, so nothing stale stays claimed.
//
// Protocol: the client sends "ACTIVATE\n"; the listening instance restores its window if
// minimised, raises it and answers its window id as decimal text and "\n".
//
// The listening side needs the user-interface thread's event loop (the modal main window
// provides it). IsRunning and ActivateRunning block on the calling thread only, for at most
// the timeouts below.
#include <QString>
#include <QtGlobal>
#include <functional>
#include <memory>
#include <mutex>

class QLocalServer;
class QLocalSocket;

class CInstanceChecker {
public:
    // Answers the window id once the window is raised.
    using Activator = std::function<quintptr()>;

    static constexpr int kConnectTimeoutMs = 1000;
    static constexpr int kReplyTimeoutMs = 3000;
    // How long a later start waits for an instance that holds the claim but is still starting
    // (it listens once its main window exists).
    static constexpr int kListenWaitMs = 15000;

    // `endpoint` empty: EndpointFor(application name).
    explicit CInstanceChecker(const QString& endpoint = QString());
    ~CInstanceChecker();
    CInstanceChecker(const CInstanceChecker&) = delete;
    CInstanceChecker& operator=(const CInstanceChecker&) = delete;

    // "<runtime folder>/InstanceCheck<applicationName>" (only the name when there is no
    // runtime folder; Qt then places it in the temporary folder).
    static QString EndpointFor(const QString& applicationName);
    QString Endpoint() const { return m_endpoint; }

    // False when this instance holds the claim, or takes it now. True when another instance
    // holds it (it may still be starting: the connection comes in ActivateRunning). Where no
    // lock file can be made, true only when a live instance answers on the endpoint; a stale
    // endpoint (no listener) is not a running instance.
    bool IsRunning();
    // Asks the running instance found by IsRunning to raise its window, waiting up to
    // kListenWaitMs for it to listen; answers its window id, or 0 when none was found or it did
    // not answer. Closes the connection.
    quintptr ActivateRunning();
    // Unless another instance runs: removes a stale endpoint, starts listening and keeps
    // `activator` as what raises the main window. Answers whether this instance now listens.
    bool Register(Activator activator);
    bool IsRegistered() const;

private:
    enum class Claim { Taken, HeldElsewhere, Unavailable };
    // Takes the lock of "<endpoint>.lock" unless this object holds it already.
    Claim TakeClaim();
    bool ClaimHeldElsewhere() const;
    QString ClaimPath() const;
    bool Connect(int timeoutMs);
    void OnNewConnection();

    QString m_endpoint;
    int m_claim = -1;            // the lock file, held while this object lives
    bool m_otherClaims = false;  // IsRunning found the claim taken by another instance
    std::mutex m_lock;
    std::unique_ptr<QLocalSocket> m_mapping;  // connection to the running instance
    std::unique_ptr<QLocalServer> m_server;   // this instance's endpoint
    Activator m_activator;
};
