#pragma once
// Dialog units of a page's dialog font. Horizontal units follow the font's average letter
// width the way dialog templates define it ((width of a..zA..Z / 26 + 1) / 2, a quarter of it
// per unit), never below the 6-pixel cell of an 8-point dialog font, so that captions fit with
// wider fonts too; vertical units stay those of the 8-point font (13 pixels per 8 units).
#include <QFont>
#include <QRect>

class CDialogUnits {
public:
    explicit CDialogUnits(const QFont& font);

    int X(int x) const { return static_cast<int>(x * m_perUnitX); }
    int Y(int y) const { return y * 13 / 8; }
    QRect Rect(int x, int y, int w, int h) const { return QRect(X(x), Y(y), X(w), Y(h)); }

private:
    double m_perUnitX = 1.5;
};
