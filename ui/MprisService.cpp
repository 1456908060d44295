/*
 * Two D-Bus adaptors on one service object turn property reads and method calls into calls on the
 * player controls. In the other direction the service listens for state changes, reads the
 * properties through the player adaptor and announces those that differ from its last snapshot.
 * Nothing is sent until Register has claimed both the object path and the service name, though the
 * snapshot is already kept before that. The player controls must outlive the service, whose
 * destructor still calls them.
 */
#include "ui/MprisService.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QTimer>

#include "ui/BroadcastText.h"

namespace {

QString StateName(PlaybackState state) {
    switch (state) {
        case PlaybackState::Playing:
            return QStringLiteral("Playing");
        case PlaybackState::Paused:
            return QStringLiteral("Paused");
        default:
            return QStringLiteral("Stopped");
    }
}

}  // namespace

CMprisRootAdaptor::CMprisRootAdaptor(CMprisService* service, CPlayerControl& player)
    : QDBusAbstractAdaptor(service), m_player(player) {}

QString CMprisRootAdaptor::Identity() const {
    return QStringLiteral("Orvane");
}

QString CMprisRootAdaptor::DesktopEntry() const {
    return QStringLiteral("tv.vorn.Orvane");  // share/applications/tv.vorn.Orvane.desktop
}

void CMprisRootAdaptor::Raise() {
    m_player.Raise();
}

void CMprisRootAdaptor::Quit() {
    // After the reply has gone out: the viewer's windows close in their own time.
    QTimer::singleShot(0, parent(), [p = &m_player] { p->Quit(); });
}

CMprisPlayerAdaptor::CMprisPlayerAdaptor(CMprisService* service, CPlayerControl& player)
    : QDBusAbstractAdaptor(service), m_player(player) {}

QString CMprisPlayerAdaptor::PlaybackStatus() const {
    return StateName(m_player.State());
}

QVariantMap CMprisPlayerAdaptor::Metadata() const {
    QVariantMap m;
    const std::string title = m_player.Title();
    // Without a title there is no channel to name: the track id becomes the MPRIS NoTrack path,
    // and title and artist are left out.
    if (title.empty()) {
        m.insert(QStringLiteral("mpris:trackid"),
                 QVariant::fromValue(
                     QDBusObjectPath(QStringLiteral("/org/mpris/MediaPlayer2/TrackList/NoTrack"))));
        return m;
    }
    m.insert(QStringLiteral("mpris:trackid"),
             QVariant::fromValue(QDBusObjectPath(
                 QStringLiteral("/org/vorntv/channel/%1").arg(m_player.ChannelSerial()))));
    m.insert(QStringLiteral("xesam:title"), DecodedText(title));
    const std::string event = m_player.PresentEvent();
    if (!event.empty()) m.insert(QStringLiteral("xesam:artist"), QStringList{DecodedText(event)});
    return m;
}

CMprisService::CMprisService(CPlayerControl& player, QDBusConnection bus)
    : m_player(player), m_bus(std::move(bus)) {
    // No delete is needed: each adaptor is a QObject child of the service and goes with it.
    new CMprisRootAdaptor(this, player);
    m_playerAdaptor = new CMprisPlayerAdaptor(this, player);
    m_player.SetStateListener(this);
}

CMprisService::~CMprisService() {
    m_player.SetStateListener(nullptr);
    if (m_registered) {
        m_bus.unregisterService(QLatin1String(kService));
        m_bus.unregisterObject(QLatin1String(kPath));
    }
}

bool CMprisService::Register() {
    if (m_registered) return true;
    if (!m_bus.isConnected()) return false;
    // The object comes before the name, so that a client that sees the name appear finds the
    // object already there.
    if (!m_bus.registerObject(QLatin1String(kPath), this, QDBusConnection::ExportAdaptors))
        return false;
    if (!m_bus.registerService(QLatin1String(kService))) {
        // Giving the path back lets a later Register start afresh.
        m_bus.unregisterObject(QLatin1String(kPath));
        return false;
    }
    // Set before the call below, which sends nothing while this is false.
    m_registered = true;
    OnPlayerStateChanged();  // what is announced from now on starts from here
    return true;
}

void CMprisService::OnPlayerStateChanged() {
    QVariantMap now;
    now.insert(QStringLiteral("PlaybackStatus"), m_playerAdaptor->PlaybackStatus());
    now.insert(QStringLiteral("Metadata"), m_playerAdaptor->Metadata());
    now.insert(QStringLiteral("Volume"), m_playerAdaptor->Volume());
    now.insert(QStringLiteral("CanPlay"), m_playerAdaptor->CanPlay());
    now.insert(QStringLiteral("CanPause"), m_playerAdaptor->CanPlay());
    now.insert(QStringLiteral("CanGoNext"), m_playerAdaptor->CanGoNext());
    now.insert(QStringLiteral("CanGoPrevious"), m_playerAdaptor->CanGoNext());
    QVariantMap changed;
    // A key absent from the snapshot yields an invalid QVariant, which differs, so the first run
    // collects every property. Later, a volume going from 0.5 to 0.4 alone puts only Volume into
    // the signal.
    for (auto it = now.cbegin(); it != now.cend(); ++it)
        if (m_announced.value(it.key()) != it.value()) changed.insert(it.key(), it.value());
    m_announced = now;
    if (!m_registered || changed.isEmpty()) return;
    QDBusMessage signal = QDBusMessage::createSignal(
        QLatin1String(kPath), QStringLiteral("org.freedesktop.DBus.Properties"),
        QStringLiteral("PropertiesChanged"));
    // The last argument names properties whose values a client must fetch itself; it is empty
    // because the new values are sent along.
    signal << QLatin1String(kPlayerInterface) << changed << QStringList();
    m_bus.send(signal);
}
