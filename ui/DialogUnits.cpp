/*
 * Measures the font once, at construction, for the horizontal scale that the inline conversions
 * use.
 */
#include "ui/DialogUnits.h"

#include <QFontMetrics>

#include <algorithm>

CDialogUnits::CDialogUnits(const QFont& font) {
    const QFontMetrics fm(font);
    const int letters = fm.horizontalAdvance(
        QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ"));
    // The divisions truncate: 390 pixels give (15 + 1) / 2 = 8, so 2 pixels per unit.
    const double average = (letters / 26 + 1) / 2;
    m_perUnitX = std::max(1.5, average / 4.0);
}
