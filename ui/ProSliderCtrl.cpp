/*
 * Draws a slider from stored colours and a fill value that is separate from the slider's own
 * value. Setters, mouse events, press and release signals and the blink timer change that state
 * and request a repaint; paintEvent then reads it. The current thumb colour is the state they
 * share, while the thumb and channel positions are asked of the style on each use.
 */
#include "ui/ProSliderCtrl.h"

#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionSlider>

CProSliderCtrl::CProSliderCtrl(QWidget* parent) : QSlider(Qt::Horizontal, parent) {
    // Without tracking, moves arrive only while a button is held, and hovering would not be
    // noticed.
    setMouseTracking(true);
    m_blink.setInterval(1000);
    connect(&m_blink, &QTimer::timeout, this, [this] {
        m_blinkState = !m_blinkState;
        // Hover and normal both take the blink colour, so a mouse move between ticks does not
        // bring the old one back.
        m_thumbNormal = m_thumbOver = m_blinkState ? 0xCC6666 : 0xCCCCCC;
        m_thumbColor = m_thumbNormal;
        update();
    });
    connect(this, &QSlider::sliderPressed, this, [this] {
        m_thumbColor = m_thumbPressed;
        update();
    });
    // The thumb turns normal even under the pointer; the next mouse move restores the hover
    // colour.
    connect(this, &QSlider::sliderReleased, this, [this] {
        m_thumbColor = m_thumbNormal;
        update();
    });
}

// Red is the low byte: 0x0066FF gives red 255, green 102, blue 0.
QColor CProSliderCtrl::ToQColor(quint32 bgr) {
    return QColor(bgr & 0xFF, (bgr >> 8) & 0xFF, (bgr >> 16) & 0xFF);
}

void CProSliderCtrl::SetFillRange(int minimum, int maximum) {
    m_fillMin = minimum;
    m_fillMax = maximum;
    update();
}

void CProSliderCtrl::SetFillValue(int value) {
    m_fillValue = value;
    update();
}

void CProSliderCtrl::SetDrawBackground(bool on) {
    m_drawBackground = on;
    update();
}

void CProSliderCtrl::SetColors(quint32 background, quint32 fill, quint32 thumbOver,
                               quint32 thumbNormal, quint32 thumbPressed) {
    m_background = background;
    m_fill = fill;
    m_thumbOver = thumbOver;
    m_thumbNormal = thumbNormal;
    m_thumbPressed = thumbPressed;
    m_thumbColor = thumbNormal;
    update();
}

void CProSliderCtrl::StartBlinking() {
    // A second start would save the blink colours over the real ones.
    if (m_blink.isActive()) return;
    m_savedOver = m_thumbOver;
    m_savedNormal = m_thumbNormal;
    m_blink.start();
}

void CProSliderCtrl::StopBlinking() {
    // Restoring without a start would copy saved colours that were not taken from the current
    // ones.
    if (!m_blink.isActive()) return;
    m_blink.stop();
    m_thumbOver = m_savedOver;
    m_thumbNormal = m_savedNormal;
    m_thumbColor = m_thumbNormal;
    update();
}

QRect CProSliderCtrl::ThumbRect() const {
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    return style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderHandle, this);
}

QRect CProSliderCtrl::ChannelRect() const {
    QStyleOptionSlider opt;
    initStyleOption(&opt);
    QRect groove = style()->subControlRect(QStyle::CC_Slider, &opt, QStyle::SC_SliderGroove, this);
    // The channel: the groove line made 5 pixels thicker on each side across the slider.
    const int cy = groove.center().y();
    return QRect(groove.left(), cy - 2 - 5, groove.width(), 4 + 10);
}

// Maps the fill value onto the channel inside its 1-pixel border, starting 9 pixels in. For a
// channel at left 0, 200 wide, start is 10 and inner is 188, so value 50 of 0..100 gives a length
// of 94. An empty or reversed range gives no bar.
QRect CProSliderCtrl::FillRect() const {
    QRect ch = ChannelRect().adjusted(1, 1, -1, -1);
    const int span = m_fillMax - m_fillMin;
    if (span <= 0) return {};
    const int start = ch.left() + 9;
    const int inner = ch.right() - start;
    if (inner <= 0) return {};
    // The product is formed in 64 bits; a value outside the range is then clamped to an empty or
    // full bar.
    int len = static_cast<int>(static_cast<long long>(inner) * (m_fillValue - m_fillMin) / span);
    len = std::clamp(len, 0, inner);
    return QRect(start, ch.top(), len, ch.height());
}

// Paints nested rectangles, each a step lighter, until nothing is left, which makes the middle
// brightest. With bothAxes false only the height shrinks, so a bar keeps its full length. A
// 12-pixel-high bar takes 6 passes.
void CProSliderCtrl::Shade(QPainter& p, QRect r, quint32 color, int firstStep, bool bothAxes) {
    int rgb[3] = {int(color & 0xFF), int((color >> 8) & 0xFF), int((color >> 16) & 0xFF)};
    for (int& c : rgb) c = std::min(255, c + firstStep);
    while (r.width() > 0 && r.height() > 0) {
        QColor q(rgb[0], rgb[1], rgb[2]);
        p.setPen(q);
        p.setBrush(q);
        p.drawRoundedRect(r, 2, 2);
        if (bothAxes)
            r.adjust(1, 1, -1, -1);
        else
            r.adjust(0, 1, 0, -1);
        // Stopping above 245 keeps a component within 255: 244 becomes 254 and stays there.
        for (int& c : rgb)
            if (c <= 245) c += 10;
    }
}

void CProSliderCtrl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    if (m_drawBackground) Shade(p, rect(), m_background, 5, true);
    QRect ch = ChannelRect();
    // Sunken edge: dark above/left, light below/right.
    p.setPen(QColor(40, 40, 40));
    p.setBrush(QColor(20, 20, 20));
    // An outlined drawRect covers one pixel more than its width and height, hence the adjustment.
    p.drawRect(ch.adjusted(0, 0, -1, -1));
    p.setPen(QColor(200, 200, 200));
    p.drawLine(ch.bottomLeft(), ch.bottomRight());
    p.drawLine(ch.topRight(), ch.bottomRight());
    QRect fill = FillRect();
    if (!fill.isEmpty()) Shade(p, fill, m_fill, 20, false);
    // The thumb is painted last so that it covers the channel and the fill.
    Shade(p, ThumbRect(), m_thumbColor, 0, true);
}

// Pressed wins wherever the pointer is. Otherwise the hover area is the thumb, 2 pixels wider at
// each side and 2 shorter at top and bottom.
void CProSliderCtrl::UpdateThumbColor(const QPoint& pos, bool inside) {
    quint32 c;
    if (isSliderDown())
        c = m_thumbPressed;
    else {
        QRect t = ThumbRect().adjusted(-2, 2, 2, -2);
        c = inside && t.contains(pos) ? m_thumbOver : m_thumbNormal;
    }
    // Tracking delivers many moves; only a changed colour needs a repaint.
    if (c != m_thumbColor) {
        m_thumbColor = c;
        update();
    }
}

void CProSliderCtrl::mouseMoveEvent(QMouseEvent* event) {
    UpdateThumbColor(event->position().toPoint(), true);
    QSlider::mouseMoveEvent(event);
}

void CProSliderCtrl::leaveEvent(QEvent* event) {
    UpdateThumbColor({}, false);
    QSlider::leaveEvent(event);
}
