/*
 * Captures a window's unmaximised rectangle and show state in a record, and puts such a record
 * back onto a window.
 */
#include "ui/WindowPlacement.h"

#include <QWidget>

PlacementRecord PlacementOfWindow(const QWidget& window) {
    PlacementRecord p;
    const QRect r = window.normalGeometry().isValid() ? window.normalGeometry() : window.geometry();
    p.left = r.left();
    p.top = r.top();
    // Right and bottom are exclusive: left 100 and width 800 give 900, where QRect::right() would
    // answer 899.
    p.right = r.left() + r.width();
    p.bottom = r.top() + r.height();
    if (window.isMinimized())
        p.showCmd = PlacementRecord::kShowMinimized;
    else if (window.isMaximized())
        p.showCmd = PlacementRecord::kShowMaximized;
    else
        p.showCmd = PlacementRecord::kShowNormal;
    return p;
}

void ApplyPlacement(const PlacementRecord& record, QWidget& window) {
    const QRect r = record.NormalRect();
    // An empty rectangle leaves the geometry alone; a usable one is set before the state, as the
    // size to restore to.
    if (r.width() > 0 && r.height() > 0) window.setGeometry(r);
    switch (record.showCmd) {
        case PlacementRecord::kShowMinimized:
            window.showMinimized();
            break;
        case PlacementRecord::kShowMaximized:
            window.showMaximized();
            break;
        default:
            break;  // normal and "shown": the caller shows the window as it would anyway
    }
}
