#include "ui/Artwork.h"

#include <QPainter>
#include <QPainterPath>

namespace {
QPixmap TvPixmap(int s) {
    QPixmap pm(s, s);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal u = s / 16.0;
    p.setPen(QPen(QColor(30, 36, 48), u));
    p.setBrush(QColor(52, 120, 210));
    p.drawRoundedRect(QRectF(1 * u, 2.5 * u, 14 * u, 10 * u), 1.5 * u, 1.5 * u);
    p.setBrush(QColor(150, 210, 255));
    p.setPen(Qt::NoPen);
    p.drawRect(QRectF(2.5 * u, 4 * u, 11 * u, 7 * u));
    p.setPen(QPen(QColor(30, 36, 48), u));
    p.drawLine(QPointF(5 * u, 15 * u), QPointF(11 * u, 15 * u));
    p.drawLine(QPointF(8 * u, 12.5 * u), QPointF(8 * u, 15 * u));
    return pm;
}
}  // namespace

QIcon MakeAppIcon() {
    QIcon icon;
    for (int s : {16, 32, 48}) icon.addPixmap(TvPixmap(s));
    return icon;
}

QPixmap MakeSpeakerPixmap(int s) {
    QPixmap pm(s, s);
    pm.fill(Qt::transparent);
    QPainter p(&pm);
    p.setRenderHint(QPainter::Antialiasing);
    const qreal u = s / 16.0;
    QPainterPath body;
    body.moveTo(2 * u, 6 * u);
    body.lineTo(5 * u, 6 * u);
    body.lineTo(9 * u, 2.5 * u);
    body.lineTo(9 * u, 13.5 * u);
    body.lineTo(5 * u, 10 * u);
    body.lineTo(2 * u, 10 * u);
    body.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(60, 70, 90));
    p.drawPath(body);
    p.setPen(QPen(QColor(60, 70, 90), 1.2 * u));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(8 * u, 5 * u, 4 * u, 6 * u), -60 * 16, 120 * 16);
    p.drawArc(QRectF(8 * u, 3 * u, 7 * u, 10 * u), -60 * 16, 120 * 16);
    return pm;
}
