/*
 * Moves a dialog between two states, a normal window and a hidden window with a tray icon, with
 * m_iconShown telling which one holds. Both ways into the tray, OnSysCommand and changeEvent, ask
 * AddTrayIcon first and hide the window only when it succeeds, so the user keeps something to
 * click. The ways back, a double click or RestoreAndRaise, remove the icon and then show the
 * window. Icon events are turned into mouse message numbers and pass through the virtual
 * OnTrayCallbackMessage, which picks the handler.
 */
#include "ui/TrayDialog.h"

#include <QAction>
#include <QCursor>
#include <QEvent>
#include <QMenu>
#include <QPointer>
#include <QSystemTrayIcon>
#include <QTimer>
#include <QWindowStateChangeEvent>

CTrayDialog::CTrayDialog(QWidget* parent) : QDialog(parent) {
    setWindowFlag(Qt::WindowMinimizeButtonHint, true);
}

CTrayDialog::~CTrayDialog() {
    // The icon goes at the latest with the window.
    RemoveTrayIcon();
    // The menu has no parent, so Qt does not delete it; the icon object is a child of the dialog
    // and goes with it.
    delete m_menu;
}

void CTrayDialog::SetTrayIcon(const QIcon& icon) {
    m_trayIcon = icon;
    ModifyTrayIcon();
}

void CTrayDialog::SetTrayTip(const QString& text) {
    m_tip = text.left(63);
    ModifyTrayIcon();
}

void CTrayDialog::SetTrayMenu(int menuId) {
    if (menuId != kTrayMenuId) return;
    // A repeated call replaces the menu, so a pointer taken earlier from TrayMenu() is dead
    // afterwards.
    delete m_menu;
    m_menu = new QMenu;
    m_menu->setObjectName(QString::number(menuId));
    QAction* about = m_menu->addAction(tr("&About..."));
    about->setObjectName(QString::number(kCmdAbout));
    m_menu->addSeparator();
    QAction* exitAction = m_menu->addAction(tr("&Exit"));
    exitAction->setObjectName(QString::number(kCmdExit));
    connect(about, &QAction::triggered, this, [this] { emit TrayCommand(kCmdAbout); });
    connect(exitAction, &QAction::triggered, this, [this] { emit TrayCommand(kCmdExit); });
}

bool CTrayDialog::TrayAvailable() const {
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool CTrayDialog::AddTrayIcon() {
    if (m_iconShown) return true;
    if (!TrayAvailable()) return false;
    // Created once and reused after hiding: a second connection would deliver each click twice.
    if (!m_icon) {
        m_icon = new QSystemTrayIcon(this);
        connect(m_icon, &QSystemTrayIcon::activated, this,
                [this](QSystemTrayIcon::ActivationReason reason) {
                    int msg = 0;
                    switch (reason) {
                        case QSystemTrayIcon::Trigger:
                            msg = kLButtonDown;
                            break;
                        case QSystemTrayIcon::DoubleClick:
                            msg = kLButtonDblClk;
                            break;
                        case QSystemTrayIcon::Context:
                            msg = kContextMenu;
                            break;
                        default:
                            return;
                    }
                    OnTrayCallbackMessage(kTrayIconId, msg);
                });
    }
    m_icon->setIcon(m_trayIcon);
    m_icon->setToolTip(m_tip);
    m_icon->show();
    m_iconShown = 1;
    return true;
}

bool CTrayDialog::RemoveTrayIcon() {
    // No icon counts as success, so callers may ask without checking first.
    if (!m_iconShown) return true;
    if (m_icon) m_icon->hide();
    m_iconShown = 0;
    return true;
}

void CTrayDialog::ModifyTrayIcon() {
    if (!m_iconShown || !m_icon) return;
    m_icon->setIcon(m_trayIcon);
    m_icon->setToolTip(m_tip);
}

bool CTrayDialog::OnSysCommand(int command) {
    if (!(m_minimizeToTray && command == kScMinimize)) return false;
    if (!AddTrayIcon()) return true;  // refused: the command is dropped
    // Without clearing the minimised state, a later show() would bring the window back minimised.
    setWindowState(windowState() & ~Qt::WindowMinimized);
    hide();
    OnMinimizeToTray();
    return true;
}

void CTrayDialog::changeEvent(QEvent* event) {
    QDialog::changeEvent(event);
    if (event->type() != QEvent::WindowStateChange) return;
    auto* e = static_cast<QWindowStateChangeEvent*>(event);
    // Only the step into the minimised state counts, so the state changes made below do not start
    // this again.
    if (!(windowState() & Qt::WindowMinimized) || (e->oldState() & Qt::WindowMinimized)) return;
    if (!m_minimizeToTray) return;
    // The window manager has minimised the window already: undo that when the tray refuses
    // (the window stays as it was), otherwise hide it into the tray.
    QTimer::singleShot(0, this, [this] {
        // Runs from the event loop once the state change has been delivered; with the dialog as
        // context, the call is dropped if the dialog is destroyed first.
        if (!AddTrayIcon()) {
            setWindowState(windowState() & ~Qt::WindowMinimized);
            showNormal();
            return;
        }
        setWindowState(windowState() & ~Qt::WindowMinimized);
        hide();
        OnMinimizeToTray();
    });
}

void CTrayDialog::OnTrayCallbackMessage(int wParam, int lParam) {
    if (wParam != kTrayIconId) return;
    const QPoint pos = QCursor::pos();
    switch (lParam) {
        case kLButtonDown:
            OnTrayLButtonDown(pos);
            break;
        case kLButtonDblClk:
            OnTrayLButtonDblClk(pos);
            break;
        case kRButtonDown:
        case kContextMenu:
            OnTrayRButtonDown(pos);
            break;
        case kRButtonDblClk:
            OnTrayRButtonDblClk(pos);
            break;
        case kMouseMove:
            OnTrayMouseMove(pos);
            break;
        default:
            break;
    }
}

void CTrayDialog::OnTrayLButtonDown(const QPoint&) {
    activateWindow();
}

void CTrayDialog::OnTrayLButtonDblClk(const QPoint&) {
    if (m_minimizeToTray && RemoveTrayIcon()) {
        show();
        raise();
        activateWindow();
        OnRestoreFromTray();
    }
}

quintptr CTrayDialog::RestoreAndRaise() {
    // Read before RemoveTrayIcon clears the flag, or OnRestoreFromTray would not be called.
    const bool wasInTray = IsInTray();
    if (wasInTray) RemoveTrayIcon();
    if (isMinimized()) showNormal();
    if (!isVisible()) show();
    raise();
    activateWindow();
    if (wasInTray) OnRestoreFromTray();
    return static_cast<quintptr>(winId());
}

std::function<quintptr()> CTrayDialog::RestoreActivator(CTrayDialog* dialog) {
    // The pointer turns null when the dialog is destroyed, so the returned function may outlive it
    // and then answers 0.
    QPointer<CTrayDialog> target(dialog);
    return [target]() -> quintptr { return target ? target->RestoreAndRaise() : 0; };
}

void CTrayDialog::OnTrayRButtonDown(const QPoint& pos) {
    if (!m_menu) return;
    activateWindow();
    // Bottom edge at the cursor.
    const QSize s = m_menu->sizeHint();
    // With the cursor at y 900 and a menu 60 high, the top is asked for at 840.
    m_menu->popup(QPoint(pos.x(), pos.y() - s.height()));
    // Each right click connects anew; the single-shot connection ends at the first hide, so
    // handlers do not pile up.
    connect(
        m_menu, &QMenu::aboutToHide, this,
        [this] {
            const auto actions = m_menu->actions();
            if (m_defaultItem >= 0 && m_defaultItem < actions.size())
                m_menu->setDefaultAction(actions[m_defaultItem]);
        },
        Qt::SingleShotConnection);
}
