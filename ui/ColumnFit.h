#pragma once
// CColumnFit: the columns of a list follow its width. Each column keeps its share of the
// visible width; when the list is resized every column is set to its share of the new width,
// and a column the user resizes changes its share.
//
// Threads: user-interface thread only.
#include <QObject>
#include <QPointer>
#include <vector>

class QString;
class QTreeView;

class CColumnFit : public QObject {
    Q_OBJECT
public:
    explicit CColumnFit(QTreeView* view, QObject* parent = nullptr);

    // Takes the shares from the columns' present widths (after the columns were made) as parts
    // of `width` (0: the viewport's present width).
    void TakeShares(int width = 0);
    // Sets every column to its share of `width` (the viewport's width).
    void Fit(int width);
    const std::vector<double>& Shares() const { return m_shares; }

    // Default widths of `count` columns from percentages of `width` (the missing ones equal).
    static std::vector<int> Widths(int width, const std::vector<int>& percent);
    // The same, each column at least `minimum` wide (its heading's text): what a column lacks
    // is taken from the others' room above their own minimum, in proportion to it, so the row
    // keeps `width` while it can.
    static std::vector<int> Widths(int width, const std::vector<int>& percent,
                                   const std::vector<int>& minimum);
    // `widths` with each column at least `minimum`, the lack taken from the others' room.
    static std::vector<int> AtLeast(std::vector<int> widths, const std::vector<int>& minimum);
    // The width a heading needs in `view`'s header: its text and the section's margins.
    static int HeadingWidth(const QTreeView* view, const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QTreeView> m_view;
    std::vector<double> m_shares;
    int m_width = 0;
    bool m_fitting = false;
};
