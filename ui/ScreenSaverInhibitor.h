#pragma once
// Keeps the desktop's screen saver away while a picture plays, through the freedesktop
// org.freedesktop.ScreenSaver D-Bus interface (Inhibit with the application name and a reason,
// UnInhibit with the cookie it answered), which GNOME, KDE and Xfce honour on X11 and Wayland.
// Where no such service answers, Held() stays false and the caller keeps resetting the X11
// screen saver instead.
//
// Calls never block the user-interface thread: Inhibit is asynchronous (a Release before its
// answer arrives gives the cookie back as soon as it does), UnInhibit is sent without waiting.
#include <QObject>
#include <QString>

class CScreenSaverInhibitor : public QObject {
    Q_OBJECT
public:
    static constexpr const char* kService = "org.freedesktop.ScreenSaver";
    static constexpr const char* kPath = "/org/freedesktop/ScreenSaver";
    static constexpr const char* kInterface = "org.freedesktop.ScreenSaver";

    explicit CScreenSaverInhibitor(QObject* parent = nullptr);
    ~CScreenSaverInhibitor() override;  // releases

    // Asks for the inhibition once (nothing while one is held or asked for, nor after the
    // service refused it or was missing, until Retry or Release): the caller asks with every
    // picture.
    void Inhibit();
    // Asks again even after a refusal (a service may have come up since).
    void Retry();
    // Gives a held inhibition back (or the one still being asked for).
    void Release();
    // The service granted an inhibition that is not given back yet.
    bool Held() const { return m_cookie != 0; }

private:
    void SendUnInhibit(uint cookie);

    uint m_cookie = 0;
    bool m_pending = false;
    bool m_wanted = false;
    bool m_refused = false;  // the last request got no cookie
};
