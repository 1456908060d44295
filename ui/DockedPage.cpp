/*
 * Turns left-button drags on the page into window moves. The press records the global cursor
 * position, each mouse move shifts the page and its companion by the distance since the last one,
 * and the release ends the drag. Escape and Enter are accepted before QDialog can act on them.
 */
#include "ui/DockedPage.h"

#include <QKeyEvent>
#include <QMouseEvent>

void CDockedPage::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        // Global coordinates are needed because the page itself moves under the cursor during the
        // drag.
        m_dragStart = event->globalPosition().toPoint();
        event->accept();
        return;
    }
    QDialog::mousePressEvent(event);
}

void CDockedPage::mouseMoveEvent(QMouseEvent* event) {
    if (m_dragging && (event->buttons() & Qt::LeftButton)) {
        const QPoint now = event->globalPosition().toPoint();
        const QPoint delta = now - m_dragStart;
        // Each delta counts from the last event: x going from 100 to 103 to 105 moves both windows
        // by 3, then by 2.
        m_dragStart = now;
        if (!delta.isNull()) {
            move(pos() + delta);
            if (QWidget* companion = DragCompanion()) companion->move(companion->pos() + delta);
        }
        event->accept();
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void CDockedPage::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) m_dragging = false;
    QDialog::mouseReleaseEvent(event);
}

void CDockedPage::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
        case Qt::Key_Escape:
        case Qt::Key_Return:
        case Qt::Key_Enter:
            event->accept();
            return;
        default:
            QDialog::keyPressEvent(event);
    }
}
