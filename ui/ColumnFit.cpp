/*
 * Keeps a tree view's columns in proportion when its viewport changes width. While no shares are
 * stored, a resize takes them from the current column widths; after that eventFilter hands each
 * new width to Fit, which turns shares back into pixels and uses AtLeast to keep headings
 * readable. A section resized outside Fit replaces the shares. The static Widths functions work
 * from percentages and touch no view.
 */
#include "ui/ColumnFit.h"

#include <QEvent>
#include <QAbstractItemModel>
#include <QHeaderView>
#include <QResizeEvent>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTreeView>
#include <algorithm>
#include <cmath>

CColumnFit::CColumnFit(QTreeView* view, QObject* parent) : QObject(parent), m_view(view) {
    if (!m_view) return;
    m_view->viewport()->installEventFilter(this);
    connect(m_view->header(), &QHeaderView::sectionResized, this, [this](int, int, int) {
        if (!m_fitting) TakeShares();
    });
}

// Columns totalling 150 in a 200 pixel view get shares summing to 0.75 and leave a quarter free;
// totalling 300 they sum to 1, so the next Fit squeezes them into the view.
void CColumnFit::TakeShares(int width) {
    if (!m_view) return;
    const int columns = m_view->header()->count();
    int total = 0;
    for (int c = 0; c < columns; ++c) total += m_view->columnWidth(c);
    m_width = width > 0 ? width : m_view->viewport()->width();
    // The shares are of the visible width; a row wider than the list keeps its proportions.
    const double base = std::max(1, std::max(total, m_width));
    m_shares.assign(columns, 0.0);
    for (int c = 0; c < columns; ++c) m_shares[c] = m_view->columnWidth(c) / base;
}

void CColumnFit::Fit(int width) {
    if (!m_view || width <= 0 || m_shares.empty()) return;
    // Each column its share, but never narrower than its heading (a scroll bar coming takes
    // the room from the others).
    const int columns = static_cast<int>(m_shares.size());
    std::vector<int> widths, headings;
    for (int c = 0; c < columns; ++c) {
        widths.push_back(std::max(20, static_cast<int>(std::lround(m_shares[c] * width))));
        const QString text =
            m_view->model() ? m_view->model()->headerData(c, Qt::Horizontal).toString() : QString();
        headings.push_back(text.isEmpty() ? 0 : HeadingWidth(m_view, text));
    }
    widths = AtLeast(std::move(widths), headings);
    // setColumnWidth triggers sectionResized; without the flag the shares would be retaken from
    // rounded, clamped widths midway through the loop.
    m_fitting = true;
    for (int c = 0; c < columns; ++c) m_view->setColumnWidth(c, widths[c]);
    m_fitting = false;
    m_width = width;
}

std::vector<int> CColumnFit::Widths(int width, const std::vector<int>& percent) {
    std::vector<int> out;
    out.reserve(percent.size());
    for (int p : percent) out.push_back(std::max(20, width * p / 100));
    return out;
}

std::vector<int> CColumnFit::Widths(int width, const std::vector<int>& percent,
                                    const std::vector<int>& minimum) {
    return AtLeast(Widths(width, percent), minimum);
}

// Raises short columns to their minimum and takes the pixels from the others in proportion to
// their spare width. For widths 100, 50 and minimums 60, 80, lacking is 30 and room 40, so the
// first gives up 30 and the result is 70, 80.
std::vector<int> CColumnFit::AtLeast(std::vector<int> out, const std::vector<int>& minimum) {
    const auto least = [&](std::size_t c) { return c < minimum.size() ? minimum[c] : 0; };
    int lacking = 0;
    int room = 0;
    for (std::size_t c = 0; c < out.size(); ++c) {
        lacking += std::max(0, least(c) - out[c]);
        room += std::max(0, out[c] - least(c));
    }
    if (lacking == 0) return out;
    // Capped at 1 so no column drops below its minimum; when room is too small the total grows
    // past the width instead.
    const double take = room > 0 ? std::min(1.0, double(lacking) / room) : 0.0;
    for (std::size_t c = 0; c < out.size(); ++c) {
        if (out[c] < least(c))
            out[c] = least(c);
        else
            out[c] -= static_cast<int>(std::ceil((out[c] - least(c)) * take));
    }
    return out;
}

int CColumnFit::HeadingWidth(const QTreeView* view, const QString& text) {
    const QHeaderView* header = view->header();
    QStyleOptionHeader option;
    option.initFrom(header);
    option.text = text;
    option.fontMetrics = header->fontMetrics();
    const QSize size =
        header->style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header);
    return std::max(size.width(), header->fontMetrics().horizontalAdvance(text) + 8);
}

bool CColumnFit::eventFilter(QObject* watched, QEvent* event) {
    if (m_view && watched == m_view->viewport() && event->type() == QEvent::Resize) {
        const int width = static_cast<QResizeEvent*>(event)->size().width();
        // Height-only resizes are skipped.
        if (width != m_width && width > 0) {
            if (m_shares.empty())
                TakeShares();
            else
                Fit(width);
        }
    }
    return QObject::eventFilter(watched, event);
}
