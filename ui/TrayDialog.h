#pragma once
// CTrayDialog: a dialog that minimises into the notification area. Minimising hides the
// window and shows an icon instead; a double click on the icon brings the window back, a
// right click opens the tray menu (menu 202: "&About..." 57664, separator, "&Exit" 57665).
// Without a notification area the icon is refused and the minimise command does nothing.
//
// The icon's notifications arrive as the callback message 1025 with the icon id 1 as first
// parameter and the mouse message as second (OnTrayCallbackMessage); a derived window that
// shares message 1025 with other senders handles its own part first and then calls the base.
#include <QDialog>
#include <QIcon>
#include <QPoint>
#include <QString>
#include <functional>

class QMenu;
class QSystemTrayIcon;

class CTrayDialog : public QDialog {
    Q_OBJECT
public:
    static constexpr int kTrayIconId = 1;
    static constexpr int kCallbackMessage = 1025;  // the first user message plus one
    static constexpr int kScMinimize = 0xF020;
    static constexpr int kTrayMenuId = 202;
    static constexpr int kCmdAbout = 57664;
    static constexpr int kCmdExit = 57665;
    // Mouse messages carried as the second parameter of the callback message.
    static constexpr int kMouseMove = 0x0200;
    static constexpr int kLButtonDown = 0x0201;
    static constexpr int kLButtonDblClk = 0x0203;
    static constexpr int kRButtonDown = 0x0204;
    static constexpr int kRButtonDblClk = 0x0206;
    static constexpr int kContextMenu = 0x007B;

    explicit CTrayDialog(QWidget* parent = nullptr);
    ~CTrayDialog() override;

    void SetTrayIcon(const QIcon& icon);
    // At most 63 characters are kept.
    void SetTrayTip(const QString& text);
    // Builds menu 202 (from the loaded language catalog) and attaches it.
    void SetTrayMenu(int menuId);
    bool AddTrayIcon();
    bool RemoveTrayIcon();
    void ModifyTrayIcon();
    bool IsInTray() const { return m_iconShown != 0; }
    // Brings the window back from the tray (icon removed, window shown) or from a minimised
    // state, raises and activates it; answers its window id. Used when another start of the
    // program or a desktop media applet asks for the window.
    quintptr RestoreAndRaise();
    // The instance guard's activator for `dialog`: RestoreAndRaise while the dialog lives.
    static std::function<quintptr()> RestoreActivator(CTrayDialog* dialog);
    void SetMinimizeToTray(bool on) { m_minimizeToTray = on ? 1 : 0; }
    bool MinimizeToTray() const { return m_minimizeToTray != 0; }

    QString TrayTip() const { return m_tip; }
    QMenu* TrayMenu() const { return m_menu; }
    QSystemTrayIcon* TrayIconObject() const { return m_icon; }

    // The system command; answers whether it was handled here.
    bool OnSysCommand(int command);
    // Message 1025 from the tray icon.
    virtual void OnTrayCallbackMessage(int wParam, int lParam);

    // Whether the desktop offers a notification area (replaceable in tests).
    virtual bool TrayAvailable() const;

signals:
    // A command of the tray menu (57664 about, 57665 exit) for the application object.
    void TrayCommand(int command);

protected:
    virtual void OnTrayLButtonDown(const QPoint& pos);
    virtual void OnTrayLButtonDblClk(const QPoint& pos);
    virtual void OnTrayRButtonDown(const QPoint& pos);
    virtual void OnTrayRButtonDblClk(const QPoint& pos) {}
    virtual void OnTrayMouseMove(const QPoint& pos) {}
    virtual void OnMinimizeToTray() {}
    // The window came back out of the tray (shown and raised).
    virtual void OnRestoreFromTray() {}

    void changeEvent(QEvent* event) override;

private:
    int m_minimizeToTray = 1;
    int m_iconShown = 0;
    QIcon m_trayIcon;
    QString m_tip;
    QMenu* m_menu = nullptr;
    int m_defaultItem = 0;
    QSystemTrayIcon* m_icon = nullptr;
};
