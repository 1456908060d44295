/*
 * Shows text in a box the user can neither edit, select nor tab into; the constructor switches off
 * those interactions, and the two event handlers turn away what still arrives.
 */
#include "ui/TextCtrl.h"

#include <QContextMenuEvent>
#include <QFocusEvent>
#include <QScrollBar>

CTextCtrl::CTextCtrl(QWidget* parent) : QPlainTextEdit(parent) {
    setReadOnly(true);
    // Stops only tabbing and clicking; setFocus from code still gets through, hence focusInEvent.
    setFocusPolicy(Qt::NoFocus);
    setContextMenuPolicy(Qt::NoContextMenu);
    setTextInteractionFlags(Qt::NoTextInteraction);
    viewport()->setCursor(Qt::ArrowCursor);
}

void CTextCtrl::SetText(const QString& text) {
    setPlainText(text);
    verticalScrollBar()->setValue(verticalScrollBar()->minimum());
    moveCursor(QTextCursor::Start);
}

void CTextCtrl::focusInEvent(QFocusEvent* event) {
    // Hand the focus straight back.
    if (QWidget* w = previousInFocusChain(); w && w != this) w->setFocus(Qt::OtherFocusReason);
    event->ignore();
}

void CTextCtrl::contextMenuEvent(QContextMenuEvent* event) {
    event->ignore();
}
