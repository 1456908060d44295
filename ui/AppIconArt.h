#pragma once
// The application icon as one drawing: a television with an antenna and a play sign. The same
// shapes are painted for the window and tray icon (any pixel size) and written as the scalable
// SVG of the desktop's icon theme, so both always look alike.
#include <QByteArray>
#include <QImage>

class QPainter;

namespace vorn_icon {
// The drawing's own coordinate square (the SVG's view box).
constexpr int kViewBox = 256;

// Paints the icon into the square 0,0 .. size,size of the painter.
void Paint(QPainter& painter, qreal size);
// A transparent ARGB image of size x size pixels with the icon.
QImage Render(int size);
// The icon as an SVG 1.1 document.
QByteArray Svg();
}  // namespace vorn_icon
