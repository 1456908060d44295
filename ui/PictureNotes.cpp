/*
 * Keeps a recording flag and one note, and draws both over the picture. A change of either ends in
 * Changed, which only asks the surface to repaint; the drawing happens when the surface calls
 * Paint. A note ends through its single-shot timer, ClearNote or a newer ShowNote. Ending it
 * resets m_kind but leaves m_text behind, so the kind must be tested before the text is used.
 */
#include "ui/PictureNotes.h"

#include <QFont>
#include <QFontMetrics>
#include <QPainter>
#include <QRect>
#include <QWidget>
#include <algorithm>

CPictureNotes::CPictureNotes(QObject* parent) : QObject(parent) {
    m_expiry.setSingleShot(true);
    connect(&m_expiry, &QTimer::timeout, this, [this] {
        m_kind = Kind::None;
        Changed();
    });
}

void CPictureNotes::SetRecordingMark(bool on) {
    if (m_mark == on) return;
    m_mark = on;
    Changed();
}

void CPictureNotes::ShowNote(Kind kind, const QString& text, int seconds) {
    m_kind = text.isEmpty() ? Kind::None : kind;
    m_text = text;
    // A timer left from the previous note would otherwise hide this one early, or hide one meant
    // to stay.
    m_expiry.stop();
    if (seconds > 0 && m_kind != Kind::None) m_expiry.start(seconds * 1000);
    Changed();
}

void CPictureNotes::ClearNote(Kind kind) {
    if (m_kind != kind || kind == Kind::None) return;
    m_kind = Kind::None;
    m_expiry.stop();
    Changed();
}

void CPictureNotes::Changed() {
    if (m_surface) m_surface->update();
}

void CPictureNotes::Paint(QPainter& painter, const QRect& client) const {
    if (client.width() <= 0 || client.height() <= 0) return;
    painter.save();
    painter.setRenderHint(QPainter::Antialiasing, true);
    if (m_mark) {
        // A red dot with "REC" in the bottom right corner (the pages dock over the top of the
        // window, the events take its top left), sized from the picture's height.
        const int h = std::max(10, client.height() / 24);
        QFont font = painter.font();
        font.setPixelSize(h);
        font.setBold(true);
        painter.setFont(font);
        const QString label = QStringLiteral("REC");
        const int textWidth = QFontMetrics(font).horizontalAdvance(label);
        const int margin = h / 2;
        // Laid out from the right edge: margin, text, gap, dot. At 720 pixels high h is 30, so the
        // margin is 15 and the gap 10.
        const QRect dot(client.right() - margin - textWidth - h - h / 3,
                        client.bottom() - margin - h, h, h);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(220, 0, 0));
        painter.drawEllipse(dot);
        painter.setPen(QColor(255, 255, 255));
        painter.drawText(QRect(dot.right() + h / 3, dot.top(), textWidth + 2, h),
                         Qt::AlignLeft | Qt::AlignVCenter, label);
    }
    if (m_kind != Kind::None && !m_text.isEmpty()) {
        const int h = std::max(10, client.height() / 26);
        QFont font = painter.font();
        font.setPixelSize(h);
        font.setBold(false);
        painter.setFont(font);
        const int width = client.width() * 4 / 5;
        // The wrapped text is measured first, as the band's height follows from its number of
        // lines.
        const QRect bounds = painter.fontMetrics().boundingRect(
            QRect(0, 0, width, client.height()), Qt::AlignCenter | Qt::TextWordWrap, m_text);
        // Below the middle, where the channel's name and the signal messages are.
        QRect band(0, 0, width + h, bounds.height() + h);
        band.moveCenter(QPoint(client.center().x(), client.top() + client.height() * 7 / 10));
        // Bottom first, then top: a band taller than the picture ends up aligned to the top, so
        // the note's beginning stays visible.
        if (band.bottom() > client.bottom()) band.moveBottom(client.bottom());
        if (band.top() < client.top()) band.moveTop(client.top());
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 170));
        painter.drawRoundedRect(band, h / 2, h / 2);
        painter.setPen(QColor(255, 255, 255));
        // The inset takes back no more than the h added to the band, so the text wraps as it was
        // measured: an h of 27 adds 27 and removes 13 on each side.
        painter.drawText(band.adjusted(h / 2, h / 2, -h / 2, -h / 2),
                         Qt::AlignCenter | Qt::TextWordWrap, m_text);
    }
    painter.restore();
}
