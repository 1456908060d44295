/*
 * Starts a dbus-daemon from a configuration written into the temporary folder and takes the bus
 * address from the daemon's standard output. Each failed step of the constructor returns early
 * with m_address still empty, and BecomeSessionBus then leaves the environment alone. The
 * destructor body stops the daemon before the members go, so its folder outlives it.
 */
#include "tests/common/PrivateBus.h"

#include <QDeadlineTimer>
#include <QFile>
#include <QStandardPaths>

namespace vorn_test {

namespace {
constexpr int kStartMs = 10000;
constexpr int kStopMs = 5000;

// %1 becomes the folder; the daemon picks the socket name inside it, so the address is known only
// once printed.
const char* const kConfig =
    "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-Bus Bus Configuration 1.0//EN\" "
    "\"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">"
    "<busconfig><type>session</type><listen>unix:dir=%1</listen>"
    "<policy context=\"default\"><allow send_destination=\"*\" eavesdrop=\"true\"/>"
    "<allow eavesdrop=\"true\"/><allow own=\"*\"/><allow receive_sender=\"*\"/>"
    "<allow send_type=\"method_call\"/><allow send_type=\"signal\"/></policy></busconfig>";
}  // namespace

CPrivateBus::CPrivateBus() {
    const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
    if (daemon.isEmpty()) return;
    const QString folder = QString::fromStdString(m_folder.Path());
    const QString config = folder + QStringLiteral("/bus.conf");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly)) return;
    file.write(QString::fromLatin1(kConfig).arg(folder).toUtf8());
    file.close();
    m_daemon.setStandardErrorFile(QProcess::nullDevice());
    // Without forking, the daemon stays the direct child that terminate() and kill() reach;
    // descriptor 1 is the output read below.
    m_daemon.start(daemon, {QStringLiteral("--config-file=") + config, QStringLiteral("--nofork"),
                            QStringLiteral("--print-address=1")});
    if (!m_daemon.waitForStarted(kStartMs)) return;
    QDeadlineTimer deadline(kStartMs);
    while (!m_daemon.canReadLine() && !deadline.hasExpired()) m_daemon.waitForReadyRead(200);
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
}

CPrivateBus::~CPrivateBus() {
    if (m_daemon.state() == QProcess::NotRunning) return;
    m_daemon.terminate();
    // Waits up to 5 s after the polite request before killing; the second wait collects a killed
    // process.
    if (!m_daemon.waitForFinished(kStopMs)) m_daemon.kill();
    m_daemon.waitForFinished(kStopMs);
}

void CPrivateBus::BecomeSessionBus() const {
    if (!m_address.isEmpty()) qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toLocal8Bit());
}

}  // namespace vorn_test
