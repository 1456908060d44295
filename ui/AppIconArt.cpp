/*
 * Keeps the icon as one table of shapes in a 256-unit square and turns it into pixels or SVG text.
 * Paint scales the table onto a painter, Render calls Paint on a transparent image, and Svg writes
 * the same table as markup in unscaled coordinates. Both outputs walk the table in order, so later
 * shapes cover earlier ones and a change to the table reaches both.
 */
#include "ui/AppIconArt.h"

#include <QColor>
#include <QPainter>
#include <QPainterPath>
#include <QPolygonF>
#include <QRectF>
#include <vector>

namespace vorn_icon {

namespace {

// Decides how Shape::points is read. A new kind needs a case in both Paint and Svg.
enum class Kind { RoundRect, Polygon, Line, Circle };

// The points are indexed without a check, so a rectangle or line needs two and a circle one. A
// null fill or stroke means none, and strokeWidth is read only when there is a stroke.
struct Shape {
    Kind kind;
    std::vector<QPointF> points;  // rectangle: top left, size; line: two ends; circle: centre
    qreal radius = 0;             // corner or circle radius
    const char* fill = nullptr;   // "#rrggbb" or none
    const char* stroke = nullptr;
    qreal strokeWidth = 0;
};

const char* const kCase = "#2b3447";
const char* const kScreen = "#3a8ee6";
const char* const kSheen = "#79b8f5";
const char* const kSign = "#ffffff";

// Built once, on the first call, and listed from back to front. The case spans y 46 to 210, so it
// hides the lower half of the antenna's knob and the top of the stand, which begins at 196; the
// play sign comes last, over screen and sheen.
const std::vector<Shape>& Shapes() {
    static const std::vector<Shape> shapes = {
        {Kind::Line, {{128, 46}, {84, 10}}, 0, nullptr, kCase, 12},
        {Kind::Line, {{128, 46}, {172, 10}}, 0, nullptr, kCase, 12},
        {Kind::Circle, {{128, 46}}, 12, kCase},
        {Kind::Polygon, {{104, 196}, {152, 196}, {172, 232}, {84, 232}}, 0, kCase},
        {Kind::RoundRect, {{60, 226}, {136, 20}}, 10, kCase},
        {Kind::RoundRect, {{12, 46}, {232, 164}}, 28, kCase},
        {Kind::RoundRect, {{32, 64}, {192, 128}}, 12, kScreen},
        {Kind::Polygon, {{44, 76}, {150, 76}, {44, 160}}, 0, kSheen},
        {Kind::Polygon, {{108, 96}, {108, 160}, {164, 128}}, 0, kSign},
    };
    return shapes;
}

// Up to six significant digits with no padding, so 256 is written as "256". QByteArray::number
// ignores the user's locale, which keeps a decimal point from becoming a comma in the SVG.
QByteArray Num(qreal v) {
    return QByteArray::number(v, 'g', 6);
}

}  // namespace

// save() and restore() give the caller's pen, brush, hints and transform back unchanged.
void Paint(QPainter& p, qreal size) {
    p.save();
    p.setRenderHint(QPainter::Antialiasing, true);
    // Pen widths scale along with the shapes: at size 64 the factor is 0.25 and the 12-unit
    // antenna lines become 3 pixels wide.
    p.scale(size / kViewBox, size / kViewBox);
    for (const Shape& s : Shapes()) {
        p.setBrush(s.fill ? QBrush(QColor(QLatin1String(s.fill))) : QBrush(Qt::NoBrush));
        // The pen is set for each shape, else the antenna's pen would go on to outline the shapes
        // after it.
        if (s.stroke)
            p.setPen(QPen(QColor(QLatin1String(s.stroke)), s.strokeWidth, Qt::SolidLine,
                          Qt::RoundCap, Qt::RoundJoin));
        else
            p.setPen(Qt::NoPen);
        switch (s.kind) {
            case Kind::RoundRect:
                // The second point is a size, not a corner: {12, 46} with {232, 164} reaches to
                // 244, 210.
                p.drawRoundedRect(QRectF(s.points[0], QSizeF(s.points[1].x(), s.points[1].y())),
                                  s.radius, s.radius);
                break;
            case Kind::Polygon:
                p.drawPolygon(QPolygonF(QList<QPointF>(s.points.begin(), s.points.end())));
                break;
            case Kind::Line:
                p.drawLine(s.points[0], s.points[1]);
                break;
            case Kind::Circle:
                p.drawEllipse(s.points[0], s.radius, s.radius);
                break;
        }
    }
    p.restore();
}

QImage Render(int size) {
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    // A new QImage holds undefined pixels, and the shapes leave parts of the square uncovered.
    image.fill(Qt::transparent);
    QPainter p(&image);
    Paint(p, size);
    p.end();
    return image;
}

QByteArray Svg() {
    QByteArray out;
    out += "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"" + Num(kViewBox) +
           "\" height=\"" + Num(kViewBox) + "\" viewBox=\"0 0 " + Num(kViewBox) + " " +
           Num(kViewBox) + "\">\n";
    for (const Shape& s : Shapes()) {
        QByteArray paint;
        // "none" has to be written out, because SVG fills a shape with black when the attribute is
        // absent.
        paint += " fill=\"" + QByteArray(s.fill ? s.fill : "none") + "\"";
        if (s.stroke)
            paint += " stroke=\"" + QByteArray(s.stroke) + "\" stroke-width=\"" +
                     Num(s.strokeWidth) + "\" stroke-linecap=\"round\" stroke-linejoin=\"round\"";
        switch (s.kind) {
            case Kind::RoundRect:
                // Only rx is given; SVG then uses the same value for ry, matching the equal radii
                // in Paint.
                out += "  <rect x=\"" + Num(s.points[0].x()) + "\" y=\"" + Num(s.points[0].y()) +
                       "\" width=\"" + Num(s.points[1].x()) + "\" height=\"" +
                       Num(s.points[1].y()) + "\" rx=\"" + Num(s.radius) + "\"" + paint + "/>\n";
                break;
            case Kind::Polygon: {
                QByteArray pts;
                for (const QPointF& pt : s.points) {
                    if (!pts.isEmpty()) pts += ' ';
                    pts += Num(pt.x()) + "," + Num(pt.y());
                }
                out += "  <polygon points=\"" + pts + "\"" + paint + "/>\n";
                break;
            }
            case Kind::Line:
                out += "  <line x1=\"" + Num(s.points[0].x()) + "\" y1=\"" + Num(s.points[0].y()) +
                       "\" x2=\"" + Num(s.points[1].x()) + "\" y2=\"" + Num(s.points[1].y()) +
                       "\"" + paint + "/>\n";
                break;
            case Kind::Circle:
                out += "  <circle cx=\"" + Num(s.points[0].x()) + "\" cy=\"" +
                       Num(s.points[0].y()) + "\" r=\"" + Num(s.radius) + "\"" + paint + "/>\n";
                break;
        }
    }
    out += "</svg>\n";
    return out;
}

}  // namespace vorn_icon
