#include "ui/Artwork.h"

#include "ui/AppIconArt.h"

#include <QPainter>
#include <QPainterPath>

#include <algorithm>

QIcon MakeAppIcon() {
    // The drawing the desktop's icon theme gets too, at the sizes window managers ask for.
    QIcon icon;
    for (int s : {16, 22, 24, 32, 48, 64, 128, 256})
        icon.addPixmap(QPixmap::fromImage(vorn_icon::Render(s)));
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

namespace {
// One transport glyph centred in `box`, in `ink` (the record dots bring their own colour).
void DrawTransportGlyph(QPainter& p, int id, const QRectF& box, const QColor& ink, int frame) {
    const QPointF c = box.center();
    const qreal s = std::min(box.width(), box.height()) * 0.28;
    p.setPen(Qt::NoPen);
    p.setBrush(ink);
    auto triangle = [&](qreal tipX, qreal baseX) {
        QPainterPath path;
        path.moveTo(baseX, c.y() - s);
        path.lineTo(tipX, c.y());
        path.lineTo(baseX, c.y() + s);
        path.closeSubpath();
        p.drawPath(path);
    };
    switch (id) {
        case 209:  // stop: a square
            p.drawRect(QRectF(c.x() - s * 0.85, c.y() - s * 0.85, s * 1.7, s * 1.7));
            break;
        case 210:  // skip to start: a bar and a triangle pointing left
            p.drawRect(QRectF(c.x() - s * 1.1, c.y() - s, s * 0.35, s * 2));
            triangle(c.x() - s * 0.7, c.x() + s * 0.9);
            break;
        case 211:  // skip to end: a triangle pointing right and a bar
            triangle(c.x() + s * 0.7, c.x() - s * 0.9);
            p.drawRect(QRectF(c.x() + s * 0.75, c.y() - s, s * 0.35, s * 2));
            break;
        case 212:  // pause: two bars
            p.drawRect(QRectF(c.x() - s * 0.8, c.y() - s, s * 0.55, s * 2));
            p.drawRect(QRectF(c.x() + s * 0.25, c.y() - s, s * 0.55, s * 2));
            break;
        case 213:  // play: a triangle pointing right
            triangle(c.x() + s, c.x() - s * 0.8);
            break;
        case 214:    // record: a grey dot
        case 216: {  // recording: a red dot
            const QColor dot = id == 216
                                   ? (frame == 1 ? QColor(190, 20, 20) : QColor(235, 30, 30))
                                   : (frame == 1 ? QColor(120, 120, 120) : QColor(165, 165, 165));
            p.setBrush(dot);
            p.setPen(QPen(ink, 1.0));
            p.drawEllipse(c, s, s);
            break;
        }
        case 215: {  // open folder: a folder with its lid open
            const qreal w = box.width() * 0.62, h = box.height() * 0.5;
            const QRectF back(c.x() - w / 2, c.y() - h / 2, w, h);
            p.drawRect(QRectF(back.left(), back.top() - h * 0.2, w * 0.4, h * 0.25));
            p.drawRect(back);
            QPainterPath lid;
            lid.moveTo(back.left() + w * 0.18, back.top() + h * 0.3);
            lid.lineTo(back.right() + w * 0.12, back.top() + h * 0.3);
            lid.lineTo(back.right(), back.bottom());
            lid.lineTo(back.left(), back.bottom());
            lid.closeSubpath();
            p.setBrush(QColor(240, 200, 90));
            p.drawPath(lid);
            break;
        }
        default:
            break;
    }
}
}  // namespace

QImage MakeRecordPlayStrip(int bitmapId) {
    const bool folder = bitmapId == 215;
    if (!folder && (bitmapId < 209 || bitmapId > 216)) return QImage();
    const int w = folder ? 21 : 42;
    const int h = folder ? 19 : 24;
    QImage strip(w * 3, h, QImage::Format_RGB32);
    strip.fill(QColor(0xD2, 0xD2, 0xD2));
    QPainter p(&strip);
    p.setRenderHint(QPainter::Antialiasing, true);
    // Released, pressed (darker, one pixel down and right), under the mouse (lit).
    const QColor face[3] = {QColor(70, 80, 96), QColor(40, 46, 58), QColor(40, 110, 200)};
    const QColor ink[3] = {QColor(230, 234, 240), QColor(200, 204, 210), QColor(255, 255, 255)};
    for (int f = 0; f < 3; ++f) {
        QRectF box(f * w + 1, 1, w - 2, h - 2);
        if (f == 1) box.adjust(1, 1, 0, 0);
        p.setPen(Qt::NoPen);
        p.setBrush(face[f]);
        p.drawRoundedRect(box, 4, 4);
        DrawTransportGlyph(p, bitmapId, box, ink[f], f);
    }
    p.end();
    return strip;
}
