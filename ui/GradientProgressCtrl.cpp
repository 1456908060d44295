/*
 * Keeps a range, a position and a colour list, and repaints whenever one of them is set. Percent
 * is the basis for both the filled width and the text, so the two agree. Painting leaves the
 * blending to QLinearGradient while ColorAt computes it by hand, so a change in how the colours
 * are spaced has to be made in both.
 */
#include "ui/GradientProgressCtrl.h"

#include <QPainter>

CGradientProgressCtrl::CGradientProgressCtrl(QWidget* parent) : QWidget(parent) {}

void CGradientProgressCtrl::SetRange(int lower, int upper) {
    m_lower = lower;
    m_upper = upper;
    update();
}

void CGradientProgressCtrl::SetPos(int pos) {
    // Stored as given, even outside the range; Percent does the clamping, so a later SetRange can
    // bring the position back into play.
    m_pos = pos;
    update();
}

void CGradientProgressCtrl::SetGradientColors(const QVector<quint32>& colors) {
    m_colors.clear();
    for (quint32 c : colors)
        m_colors.push_back(QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF));
    update();
}

int CGradientProgressCtrl::Percent() const {
    const int span = m_upper - m_lower;
    // An empty or reversed range counts as 0 percent, which avoids a division by zero and a clamp
    // with its bounds swapped.
    if (span <= 0) return 0;
    // The long long factor keeps the product from overflowing for large ranges. The result is
    // rounded down: position 50 in 0 to 200 gives 25.
    const int p = static_cast<int>(100LL * (std::clamp(m_pos, m_lower, m_upper) - m_lower) / span);
    return p;
}

QString CGradientProgressCtrl::Text() const {
    return QString::asprintf("%d%%", Percent());
}

QColor CGradientProgressCtrl::ColorAt(double f) const {
    if (m_colors.isEmpty()) return Qt::gray;
    if (m_colors.size() == 1) return m_colors.front();
    f = std::clamp(f, 0.0, 1.0);
    const int pairs = m_colors.size() - 1;
    const double scaled = f * pairs;
    // With three colours, f = 0.75 scales to 1.5, halfway between the second and third. At f = 1
    // the limit keeps k on the last pair with t = 1, so k + 1 stays inside the list.
    int k = std::min(static_cast<int>(scaled), pairs - 1);
    const double t = scaled - k;
    const QColor& a = m_colors[k];
    const QColor& b = m_colors[k + 1];
    return QColor(int(a.red() + (b.red() - a.red()) * t),
                  int(a.green() + (b.green() - a.green()) * t),
                  int(a.blue() + (b.blue() - a.blue()) * t));
}

void CGradientProgressCtrl::paintEvent(QPaintEvent*) {
    QPainter p(this);
    QRect r = rect();
    p.fillRect(r, palette().base());
    p.setPen(palette().mid().color());
    // A one-pixel outline reaches one pixel past the rectangle's width and height, hence the -1 to
    // keep it inside the widget.
    p.drawRect(r.adjusted(0, 0, -1, -1));
    QRect inner = r.adjusted(1, 1, -1, -1);
    // A widget 120 wide has 118 inside the border, so 50 percent fills 59 pixels.
    const int filled = inner.width() * Percent() / 100;
    if (filled > 0) {
        // The gradient spans the whole bar; only the filled part is painted.
        QLinearGradient g(inner.left(), 0, inner.right(), 0);
        const int n = m_colors.size();
        // A single colour sits at 0, because k / (n - 1) would divide by zero.
        for (int k = 0; k < n; ++k) g.setColorAt(n == 1 ? 0.0 : double(k) / (n - 1), m_colors[k]);
        p.fillRect(QRect(inner.left(), inner.top(), filled, inner.height()), g);
    }
    p.setPen(palette().text().color());
    p.drawText(r, Qt::AlignCenter, Text());
}
