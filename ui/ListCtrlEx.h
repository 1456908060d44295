#pragma once
// CListCtrlEx: the report list of the viewer (rows of texts in columns, one item data pointer
// per row, single selection, full-row selection). Row operations follow the system list
// control: insert/delete by index, hit test, selection mark, whole-row swap. Drag and drop of
// a row is the list's own: the drag pixmap follows the cursor and the release is reported
// with the row under the release point.
#include <QTreeWidget>

class QLabel;

class CListCtrlEx : public QTreeWidget {
    Q_OBJECT
public:
    explicit CListCtrlEx(QWidget* parent = nullptr);
    ~CListCtrlEx() override;

    int InsertColumn(int column, const QString& title, int width);
    int ColumnCount() const { return columnCount(); }
    int ColumnWidth(int column) const { return columnWidth(column); }

    int GetItemCount() const { return topLevelItemCount(); }
    // Inserts a row at `row` (clamped to 0..count) with the column-0 text; returns its index.
    int InsertItem(int row, const QString& text, void* data = nullptr);
    bool SetItemText(int row, int column, const QString& text);
    QString GetItemText(int row, int column) const;
    void* GetItemData(int row) const;
    bool SetItemData(int row, void* data);
    bool DeleteItem(int row);
    void DeleteAllItems();
    // Swaps two rows completely (all texts, item data, selection state).
    void SwapRows(int a, int b);

    // Row under a point in viewport coordinates, -1 when none.
    int HitTest(const QPoint& viewportPos) const;
    int GetSelectionMark() const { return m_selectionMark; }
    int GetSelectedRow() const;
    void SelectRow(int row, bool focus = true);
    void EnsureVisible(int row);

signals:
    void RowClicked(int row);  // -1: a click hit no row
    void RowDoubleClicked(int row);
    void RowRightClicked(int row, const QPoint& globalPos);
    void HeaderClicked(int column);
    void DragStarted(int row);
    // Left button released while dragging; `row` is the row under the point or -1.
    void DragDropped(int row, const QPoint& viewportPos);

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void BeginDrag(int row, const QPoint& globalPos);
    void EndDrag();

    int m_selectionMark = -1;
    QPoint m_pressPos;
    int m_pressRow = -1;
    bool m_clickPending = false;
    bool m_dragging = false;
    QLabel* m_dragImage = nullptr;
};
