/*
 * Draws a button from a three-frame strip and also generates such strips. SetBitmap makes the
 * background colour transparent and fixes the button's size to one frame; until it succeeds,
 * paintEvent draws nothing. Mouse events change m_hover, CurrentFrame turns the button's state
 * into a frame index, and paintEvent copies that frame. MakeButtonStrip paints the three faces and
 * has DrawGlyph put the same symbol on each.
 */
#include "ui/HoverButton.h"

#include <QEnterEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolTip>

CHoverButton::CHoverButton(QWidget* parent) : QAbstractButton(parent) {
    setAttribute(Qt::WA_Hover);
    setMouseTracking(true);
    setFocusPolicy(Qt::NoFocus);
}

bool CHoverButton::SetBitmap(int bitmapId) {
    return SetBitmap(MakeButtonStrip(bitmapId));
}

bool CHoverButton::SetBitmap(const QImage& strip) {
    // A refused strip leaves the previous picture and size in place. Three pixels is the least
    // width that gives a frame at least one pixel.
    if (strip.isNull() || strip.width() < 3) return false;
    // The transparent colour becomes alpha 0 so the parent shows through.
    QImage img = strip.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < img.height(); ++y) {
        // ARGB32 stores a pixel as one QRgb, so a row can be read as an array of them. The
        // comparison ignores alpha and is otherwise exact: a pixel that antialiasing has blended
        // with the background stays opaque.
        auto* line = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < img.width(); ++x)
            if ((line[x] & 0x00FFFFFF) == (kTransparent & 0x00FFFFFF)) line[x] = 0;
    }
    m_bitmap = QPixmap::fromImage(img);
    // A strip 54 wide gives frames of 18; with 55 the last column is not used.
    m_frameWidth = img.width() / 3;
    m_frameHeight = img.height();
    QRect g = geometry();
    setGeometry(g.x(), g.y(), m_frameWidth, m_frameHeight);
    setFixedSize(m_frameWidth, m_frameHeight);
    update();
    return true;
}

void CHoverButton::SetToolTip(const QString& text, bool activate) {
    m_toolTip = text;
    m_toolTipActive = activate;
    // The text stays in m_toolTip while the widget's own tip is emptied, and m_toolTipActive makes
    // event() hold back the tip as well.
    setToolTip(activate ? text : QString());
}

int CHoverButton::CurrentFrame() const {
    // Pressed comes before hover, because the mouse is normally over the button while it is held
    // down.
    if (isDown()) return 1;
    if (m_hover) return 2;
    return 0;
}

QSize CHoverButton::sizeHint() const {
    return m_frameWidth > 0 ? QSize(m_frameWidth, m_frameHeight) : QSize(18, 14);
}

void CHoverButton::paintEvent(QPaintEvent*) {
    if (m_bitmap.isNull()) return;
    QPainter p(this);
    int frame = CurrentFrame();
    // A disabled button is drawn faded, so it does not look as if it did something.
    if (!isEnabled()) p.setOpacity(0.35);
    // The frame index selects the source column: with 18-pixel frames, hover (2) copies from x =
    // 36.
    p.drawPixmap(0, 0, m_bitmap, frame * m_frameWidth, 0, m_frameWidth, m_frameHeight);
}

void CHoverButton::enterEvent(QEnterEvent* event) {
    m_hover = true;
    update();
    QAbstractButton::enterEvent(event);
}

void CHoverButton::leaveEvent(QEvent* event) {
    m_hover = false;
    update();
    QAbstractButton::leaveEvent(event);
}

bool CHoverButton::event(QEvent* e) {
    // Hides a tip that may still be open and skips the base class's handling.
    if (e->type() == QEvent::ToolTip && !m_toolTipActive) {
        QToolTip::hideText();
        e->ignore();
        return true;
    }
    return QAbstractButton::event(e);
}

namespace {

// One glyph per bitmap id, drawn in a frame-sized box.
void DrawGlyph(QPainter& p, int id, const QRectF& box, const QColor& ink) {
    p.setRenderHint(QPainter::Antialiasing, true);
    QPen pen(ink, 1.6);
    p.setPen(pen);
    p.setBrush(Qt::NoBrush);
    QPointF c = box.center();
    // The symbol scales with the shorter side: a 16 x 12 box gives s = 3.84, about a third of the
    // height on either side of the centre.
    qreal s = std::min(box.width(), box.height()) * 0.32;
    switch (id) {
        case 203: {  // close: a cross
            p.drawLine(QPointF(c.x() - s, c.y() - s), QPointF(c.x() + s, c.y() + s));
            p.drawLine(QPointF(c.x() - s, c.y() + s), QPointF(c.x() + s, c.y() - s));
            break;
        }
        case 204: {  // recording: a filled dot
            p.setBrush(ink);
            p.drawEllipse(c, s, s);
            break;
        }
        case 205: {  // settings: a cog-like ring with spokes
            p.drawEllipse(c, s * 0.7, s * 0.7);
            // Each line runs through the centre to both sides, so four lines at 45-degree steps
            // make eight spokes, which reach past the ring from 0.7 s to 1.2 s.
            for (int k = 0; k < 4; ++k) {
                qreal a = k * M_PI / 4;
                QPointF d(std::cos(a) * s * 1.2, std::sin(a) * s * 1.2);
                p.drawLine(c - d, c + d);
            }
            break;
        }
        case 217: {  // program information: lines of text
            for (int k = -1; k <= 1; ++k)
                p.drawLine(QPointF(c.x() - s * 1.2, c.y() + k * s * 0.8),
                           QPointF(c.x() + s * 1.2, c.y() + k * s * 0.8));
            break;
        }
        case 218: {  // about: an "i"
            p.drawLine(QPointF(c.x(), c.y() - s * 0.3), QPointF(c.x(), c.y() + s));
            p.setBrush(ink);
            p.drawEllipse(QPointF(c.x(), c.y() - s * 0.9), 1.0, 1.0);
            break;
        }
        default: {  // other buttons: a triangle ("play") rotated by the id
            QPainterPath path;
            path.moveTo(c.x() - s * 0.8, c.y() - s);
            path.lineTo(c.x() + s, c.y());
            path.lineTo(c.x() - s * 0.8, c.y() + s);
            path.closeSubpath();
            p.setBrush(ink);
            p.drawPath(path);
            break;
        }
    }
}

}  // namespace

QImage MakeButtonStrip(int bitmapId, int frameWidth, int frameHeight) {
    QImage strip(frameWidth * 3, frameHeight, QImage::Format_RGB32);
    // This must equal kTransparent, or SetBitmap would leave the corners around the face opaque.
    strip.fill(QColor(0xD2, 0xD2, 0xD2));
    QPainter p(&strip);
    // Frame 0 released, frame 1 pressed (darker, shifted by one pixel), frame 2 hover (bright).
    const QColor face[3] = {QColor(70, 80, 96), QColor(40, 46, 58), QColor(40, 110, 200)};
    const QColor ink[3] = {QColor(230, 234, 240), QColor(200, 204, 210), QColor(255, 255, 255)};
    for (int f = 0; f < 3; ++f) {
        // The face keeps one pixel free on each side within its frame; for 18 x 14 frames the
        // hover box starts at x = 37 and is 16 x 12.
        QRectF box(f * frameWidth + 1, 1, frameWidth - 2, frameHeight - 2);
        if (f == 1) box.translate(0.5, 0.5);
        p.setRenderHint(QPainter::Antialiasing, true);
        // Pen and brush are set anew for each frame because DrawGlyph leaves its own behind.
        p.setPen(Qt::NoPen);
        p.setBrush(face[f]);
        p.drawRoundedRect(box, 3, 3);
        DrawGlyph(p, bitmapId, box, ink[f]);
    }
    // The painter must let go of the image before it is returned.
    p.end();
    return strip;
}
