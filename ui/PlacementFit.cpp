/*
 * Picks one screen for a window rectangle, then clamps the size and after it the position to that
 * screen. FitRecord and FitCurrent only gather the rectangle, the window's minimum size and the
 * screen list; Fit makes the decision. Edge sums run in 64 bits, so extreme corners cannot
 * overflow before the result is narrowed to a QRect.
 */
#include "ui/PlacementFit.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>
#include <algorithm>
#include <limits>

#include "app/PlacementRecord.h"

namespace vorn_placement {

namespace {
using i64 = std::int64_t;

// Edges are exclusive (x + width), as QRect::right() is one less. Both extents must be positive:
// two negative ones would multiply to a positive area.
i64 Overlap(const WantedRect& a, const QRect& b) {
    const i64 w = std::min(a.left + a.width, i64{b.x()} + b.width()) - std::max(a.left, i64{b.x()});
    const i64 h = std::min(a.top + a.height, i64{b.y()} + b.height()) - std::max(a.top, i64{b.y()});
    return w > 0 && h > 0 ? w * h : 0;
}

bool Inside(const WantedRect& a, const QRect& b) {
    return a.left >= b.x() && a.top >= b.y() && a.left + a.width <= i64{b.x()} + b.width() &&
           a.top + a.height <= i64{b.y()} + b.height();
}

// Half the int range leaves room for QRect to add position and size without overflow.
int ToInt(i64 v) {
    return static_cast<int>(std::clamp<i64>(v, std::numeric_limits<int>::min() / 2,
                                            std::numeric_limits<int>::max() / 2));
}

// Size within [minimum, screen], then the position within the screen (its left or top edge
// when the window is larger than the screen).
void FitAxis(i64& pos, i64& size, int minimum, int screenPos, int screenSize) {
    // The minimum is applied last, so it wins over a smaller screen.
    size = std::max<i64>(std::min<i64>(size, screenSize), minimum);
    const i64 last = i64{screenPos} + screenSize - size;
    // std::clamp needs low <= high, which fails when the minimum exceeds the screen. For a screen
    // 0..1920, size 800 and position 1500, last is 1120 and the position becomes 1120.
    pos = last < screenPos ? screenPos : std::clamp<i64>(pos, screenPos, last);
}
}  // namespace

QRect Fit(const WantedRect& wanted, const QSize& minimum, const QList<QRect>& screens) {
    WantedRect r = wanted;
    r.width = std::max<i64>(r.width, 0);
    r.height = std::max<i64>(r.height, 0);
    if (screens.isEmpty())
        return QRect(ToInt(r.left), ToInt(r.top), ToInt(r.width), ToInt(r.height));
    // A window spanning two screens is inside neither, so it goes on to be moved.
    for (const QRect& s : screens)
        if (Inside(r, s) && r.width >= minimum.width() && r.height >= minimum.height())
            return QRect(int(r.left), int(r.top), int(r.width), int(r.height));
    const QRect* best = &screens.front();
    i64 bestOverlap = 0;
    for (const QRect& s : screens) {
        const i64 o = Overlap(r, s);
        // The strict comparison keeps the earlier screen on a tie and the first one when nothing
        // overlaps.
        if (o > bestOverlap) {
            bestOverlap = o;
            best = &s;
        }
    }
    FitAxis(r.left, r.width, std::max(minimum.width(), 0), best->x(), best->width());
    FitAxis(r.top, r.height, std::max(minimum.height(), 0), best->y(), best->height());
    return QRect(ToInt(r.left), ToInt(r.top), ToInt(r.width), ToInt(r.height));
}

QRect Fit(const QRect& wanted, const QSize& minimum, const QList<QRect>& screens) {
    return Fit(WantedRect{wanted.x(), wanted.y(), wanted.width(), wanted.height()}, minimum,
               screens);
}

QList<QRect> AvailableScreens() {
    QList<QRect> out;
    if (QScreen* primary = QGuiApplication::primaryScreen()) out << primary->availableGeometry();
    for (QScreen* s : QGuiApplication::screens())
        if (s != QGuiApplication::primaryScreen()) out << s->availableGeometry();
    return out;
}

QRect FitRecord(const PlacementRecord& record, const QWidget& window) {
    const i64 width = i64{record.right} - record.left;
    const i64 height = i64{record.bottom} - record.top;
    // Reversed or equal corners give a null rectangle instead of a window of minimum size.
    if (width <= 0 || height <= 0) return QRect();
    return Fit(WantedRect{record.left, record.top, width, height}, window.minimumSize(),
               AvailableScreens());
}

QRect FitCurrent(const QWidget& window) {
    return Fit(window.geometry(), window.minimumSize(), AvailableScreens());
}

}  // namespace vorn_placement
