#pragma once
// Fits a window placement onto the screens: a stored record (or a default position) that does
// not lie wholly inside one screen's available geometry is moved and, where it is larger,
// shrunk onto the screen it overlaps most (the primary screen when it overlaps none). The size
// is at most that screen's and at least the window's minimum. A placement that fits is
// answered unchanged.
#include <QList>
#include <QRect>
#include <QSize>
#include <cstdint>

struct PlacementRecord;
class QWidget;

namespace vorn_placement {

// Coordinates in 64 bits: a damaged record can hold any two 32-bit corners.
struct WantedRect {
    std::int64_t left = 0, top = 0, width = 0, height = 0;
};

// `screens`: the available geometries, the primary first; none: answered unchanged (clipped to
// what a QRect holds).
QRect Fit(const WantedRect& wanted, const QSize& minimum, const QList<QRect>& screens);
QRect Fit(const QRect& wanted, const QSize& minimum, const QList<QRect>& screens);

// The available geometries of the application's screens, the primary first.
QList<QRect> AvailableScreens();

// The record's normal rectangle fitted onto the application's screens for `window` (its
// minimum size); an empty rectangle when the record holds no usable size.
QRect FitRecord(const PlacementRecord& record, const QWidget& window);
// The window's present geometry fitted onto the screens.
QRect FitCurrent(const QWidget& window);

}  // namespace vorn_placement
