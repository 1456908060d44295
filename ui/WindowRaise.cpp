/*
 * Brings an already visible window to the front, at once or through a stored callable.
 */
#include "ui/WindowRaise.h"

#include <QPointer>
#include <QWidget>

quintptr RaiseWindow(QWidget* window) {
    if (!window) return 0;
    if (window->isVisible()) {
        if (window->isMinimized()) window->showNormal();
        window->raise();
        window->activateWindow();
    }
    return static_cast<quintptr>(window->winId());
}

CInstanceChecker::Activator RaiseActivator(QWidget* window) {
    // QPointer turns null when the widget is destroyed, so a late call answers 0.
    QPointer<QWidget> target(window);
    return [target]() -> quintptr { return RaiseWindow(target.data()); };
}
