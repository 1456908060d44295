/*
 * Paints the elided form itself when the text is too wide for an unfocused field, and leaves other
 * painting to QLineEdit.
 */
#include "ui/ElidedPathEdit.h"

#include <QPainter>
#include <QStyle>
#include <QStyleOptionFrame>

CElidedPathEdit::CElidedPathEdit(QWidget* parent) : QLineEdit(parent) {
    connect(this, &QLineEdit::textChanged, this, [this](const QString& text) { setToolTip(text); });
}

// Measures the same contents rectangle that paintEvent draws in. The 4 pixels taken off are the 2
// that paintEvent leaves free at either side, and a very narrow field counts as width 0, not as a
// negative one.
QString CElidedPathEdit::ShownText() const {
    QStyleOptionFrame option;
    initStyleOption(&option);
    const QRect r = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    // The line edit keeps a small margin inside its contents rectangle.
    return fontMetrics().elidedText(text(), Qt::ElideMiddle, std::max(0, r.width() - 4));
}

void CElidedPathEdit::paintEvent(QPaintEvent* event) {
    const QString shown = ShownText();
    // A focused field is painted by the base class so that its cursor and selection show.
    if (shown == text() || hasFocus()) {
        QLineEdit::paintEvent(event);
        return;
    }
    QPainter p(this);
    QStyleOptionFrame option;
    initStyleOption(&option);
    style()->drawPrimitive(QStyle::PE_PanelLineEdit, &option, &p, this);
    const QRect r = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
    p.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::Text));
    p.drawText(r.adjusted(2, 0, -2, 0), Qt::AlignLeft | Qt::AlignVCenter, shown);
}
