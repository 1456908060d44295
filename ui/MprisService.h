#pragma once
// CMprisService: the viewer as an MPRIS2 media player on the session bus
// (org.mpris.MediaPlayer2.Orvane at /org/mpris/MediaPlayer2), so that media keys and the
// desktop's media applets control it: Raise, Quit, PlayPause (the user's pause), Next and
// Previous (channel down and up, as the cursor keys), Volume, and Metadata with the channel's
// name as xesam:title and the present event's heading as xesam:artist. Every command goes to
// the player controls of the session; changes are announced with PropertiesChanged.
//
// Threads: user-interface thread (the bus connection delivers its calls there).
#include <QDBusAbstractAdaptor>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QStringList>
#include <QVariantMap>

#include "session/PlayerControl.h"

class CMprisService;

// org.mpris.MediaPlayer2
class CMprisRootAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2")
    Q_PROPERTY(bool CanQuit READ CanQuit)
    Q_PROPERTY(bool CanRaise READ CanRaise)
    Q_PROPERTY(bool HasTrackList READ HasTrackList)
    Q_PROPERTY(QString Identity READ Identity)
    Q_PROPERTY(QString DesktopEntry READ DesktopEntry)
    Q_PROPERTY(QStringList SupportedUriSchemes READ SupportedUriSchemes)
    Q_PROPERTY(QStringList SupportedMimeTypes READ SupportedMimeTypes)
public:
    CMprisRootAdaptor(CMprisService* service, CPlayerControl& player);
    bool CanQuit() const { return true; }
    bool CanRaise() const { return true; }
    bool HasTrackList() const { return false; }
    QString Identity() const;
    QString DesktopEntry() const;
    QStringList SupportedUriSchemes() const { return {}; }
    QStringList SupportedMimeTypes() const { return {}; }

public slots:
    void Raise();
    void Quit();

private:
    CPlayerControl& m_player;
};

// org.mpris.MediaPlayer2.Player
class CMprisPlayerAdaptor : public QDBusAbstractAdaptor {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.mpris.MediaPlayer2.Player")
    Q_PROPERTY(QString PlaybackStatus READ PlaybackStatus)
    Q_PROPERTY(double Rate READ Rate WRITE SetRate)
    Q_PROPERTY(QVariantMap Metadata READ Metadata)
    Q_PROPERTY(double Volume READ Volume WRITE SetVolume)
    Q_PROPERTY(qlonglong Position READ Position)
    Q_PROPERTY(double MinimumRate READ Rate)
    Q_PROPERTY(double MaximumRate READ Rate)
    Q_PROPERTY(bool CanGoNext READ CanGoNext)
    Q_PROPERTY(bool CanGoPrevious READ CanGoNext)
    Q_PROPERTY(bool CanPlay READ CanPlay)
    Q_PROPERTY(bool CanPause READ CanPlay)
    Q_PROPERTY(bool CanSeek READ CanSeek)
    Q_PROPERTY(bool CanControl READ CanControl)
public:
    CMprisPlayerAdaptor(CMprisService* service, CPlayerControl& player);
    QString PlaybackStatus() const;
    double Rate() const { return 1.0; }
    void SetRate(double) {}
    QVariantMap Metadata() const;
    double Volume() const { return m_player.Volume(); }
    void SetVolume(double level) { m_player.SetVolume(level); }
    qlonglong Position() const { return 0; }
    bool CanGoNext() const { return m_player.HasWindow(); }
    bool CanPlay() const { return m_player.State() != PlaybackState::Stopped; }
    bool CanSeek() const { return false; }
    bool CanControl() const { return true; }

public slots:
    void Next() { m_player.Next(); }
    void Previous() { m_player.Previous(); }
    void Pause() { m_player.Pause(); }
    void PlayPause() { m_player.PlayPause(); }
    // A live picture cannot be stopped and resumed where it was: Stop is the user's pause.
    void Stop() { m_player.Pause(); }
    void Play() { m_player.Play(); }
    void Seek(qlonglong) {}
    void SetPosition(const QDBusObjectPath&, qlonglong) {}
    void OpenUri(const QString&) {}

signals:
    void Seeked(qlonglong position);

private:
    CPlayerControl& m_player;
};

class CMprisService : public QObject, public IPlayerStateListener {
    Q_OBJECT
public:
    static constexpr const char* kService = "org.mpris.MediaPlayer2.Orvane";
    static constexpr const char* kPath = "/org/mpris/MediaPlayer2";
    static constexpr const char* kRootInterface = "org.mpris.MediaPlayer2";
    static constexpr const char* kPlayerInterface = "org.mpris.MediaPlayer2.Player";

    CMprisService(CPlayerControl& player, QDBusConnection bus = QDBusConnection::sessionBus());
    ~CMprisService() override;  // leaves the bus
    // Registers the object and the service name; false when the bus or the name is not had
    // (no session bus, or another viewer holds the name): the viewer runs on without it.
    bool Register();
    bool Registered() const { return m_registered; }

    void OnPlayerStateChanged() override;

private:
    CPlayerControl& m_player;
    QDBusConnection m_bus;
    CMprisPlayerAdaptor* m_playerAdaptor;
    bool m_registered = false;
    QVariantMap m_announced;  // the player properties last announced
};
