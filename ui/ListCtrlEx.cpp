#include "ui/ListCtrlEx.h"

#include <QApplication>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>

namespace {
constexpr int kDataRole = Qt::UserRole + 1;
}

CListCtrlEx::CListCtrlEx(QWidget* parent) : QTreeWidget(parent) {
    setRootIsDecorated(false);
    setItemsExpandable(false);
    setUniformRowHeights(true);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setAllColumnsShowFocus(true);
    setColumnCount(0);
    setHeaderLabels({});
    // The window sorts the rows itself. Switching the view's own sorting off also makes the
    // header unclickable, so the header is made clickable again afterwards.
    setSortingEnabled(false);
    header()->setSectionsClickable(true);
    header()->setSortIndicatorShown(false);
    header()->setStretchLastSection(false);
    setDragEnabled(false);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    connect(header(), &QHeaderView::sectionClicked, this, &CListCtrlEx::HeaderClicked);
}

CListCtrlEx::~CListCtrlEx() {
    delete m_dragImage;
}

int CListCtrlEx::InsertColumn(int column, const QString& title, int width) {
    int n = columnCount();
    if (column < 0 || column > n) column = n;
    setColumnCount(n + 1);
    QTreeWidgetItem* h = headerItem();
    for (int c = n; c > column; --c) h->setText(c, h->text(c - 1));
    h->setText(column, title);
    setColumnWidth(column, width);
    return column;
}

int CListCtrlEx::InsertItem(int row, const QString& text, void* data) {
    int n = topLevelItemCount();
    if (row < 0 || row > n) row = n;
    auto* item = new QTreeWidgetItem;
    item->setText(0, text);
    item->setData(0, kDataRole, QVariant::fromValue(reinterpret_cast<quintptr>(data)));
    insertTopLevelItem(row, item);
    return row;
}

bool CListCtrlEx::SetItemText(int row, int column, const QString& text) {
    QTreeWidgetItem* item = topLevelItem(row);
    if (!item || column < 0 || column >= columnCount()) return false;
    item->setText(column, text);
    return true;
}

QString CListCtrlEx::GetItemText(int row, int column) const {
    QTreeWidgetItem* item = topLevelItem(row);
    return item ? item->text(column) : QString();
}

void* CListCtrlEx::GetItemData(int row) const {
    QTreeWidgetItem* item = topLevelItem(row);
    if (!item) return nullptr;
    return reinterpret_cast<void*>(item->data(0, kDataRole).value<quintptr>());
}

bool CListCtrlEx::SetItemData(int row, void* data) {
    QTreeWidgetItem* item = topLevelItem(row);
    if (!item) return false;
    item->setData(0, kDataRole, QVariant::fromValue(reinterpret_cast<quintptr>(data)));
    return true;
}

bool CListCtrlEx::DeleteItem(int row) {
    QTreeWidgetItem* item = topLevelItem(row);
    if (!item) return false;
    delete takeTopLevelItem(row);
    if (m_selectionMark == row)
        m_selectionMark = -1;
    else if (m_selectionMark > row)
        --m_selectionMark;
    return true;
}

void CListCtrlEx::DeleteAllItems() {
    clear();
    m_selectionMark = -1;
}

void CListCtrlEx::SwapRows(int a, int b) {
    QTreeWidgetItem* ia = topLevelItem(a);
    QTreeWidgetItem* ib = topLevelItem(b);
    if (!ia || !ib || a == b) return;
    const int cols = columnCount();
    for (int c = 0; c < cols; ++c) {
        QString t = ia->text(c);
        ia->setText(c, ib->text(c));
        ib->setText(c, t);
    }
    QVariant d = ia->data(0, kDataRole);
    ia->setData(0, kDataRole, ib->data(0, kDataRole));
    ib->setData(0, kDataRole, d);
    bool sa = ia->isSelected();
    ia->setSelected(ib->isSelected());
    ib->setSelected(sa);
}

int CListCtrlEx::HitTest(const QPoint& viewportPos) const {
    QTreeWidgetItem* item = itemAt(viewportPos);
    return item ? indexOfTopLevelItem(item) : -1;
}

int CListCtrlEx::GetSelectedRow() const {
    const auto items = selectedItems();
    return items.isEmpty() ? -1 : indexOfTopLevelItem(items.first());
}

void CListCtrlEx::SelectRow(int row, bool focus) {
    QTreeWidgetItem* item = topLevelItem(row);
    if (!item) return;
    clearSelection();
    item->setSelected(true);
    if (focus) setCurrentItem(item, 0, QItemSelectionModel::NoUpdate);
    m_selectionMark = row;
}

void CListCtrlEx::EnsureVisible(int row) {
    if (QTreeWidgetItem* item = topLevelItem(row)) scrollToItem(item);
}

void CListCtrlEx::mousePressEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    const int row = HitTest(pos);
    if (event->button() == Qt::LeftButton) {
        m_pressPos = pos;
        m_pressRow = row;
        m_clickPending = true;
        if (row >= 0) SelectRow(row);
        return;
    }
    if (event->button() == Qt::RightButton) {
        // As the system list does: the row under a right click becomes the selected one (and
        // the selection mark), so the menu's "Delete" acts on the row the user sees marked.
        if (row >= 0) SelectRow(row);
        emit RowRightClicked(row, event->globalPosition().toPoint());
        return;
    }
    QTreeWidget::mousePressEvent(event);
}

void CListCtrlEx::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (m_dragging) {
        if (m_dragImage) m_dragImage->move(event->globalPosition().toPoint());
        return;
    }
    if ((event->buttons() & Qt::LeftButton) && m_pressRow >= 0 && m_clickPending &&
        (pos - m_pressPos).manhattanLength() >= QApplication::startDragDistance()) {
        // A drag instead of a click.
        m_clickPending = false;
        BeginDrag(m_pressRow, event->globalPosition().toPoint());
    }
}

void CListCtrlEx::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    if (m_dragging) {
        EndDrag();
        const QPoint pos = event->position().toPoint();
        emit DragDropped(HitTest(pos), pos);
    } else if (m_clickPending) {
        // The click is reported when the button goes up, as the system list does.
        m_clickPending = false;
        emit RowClicked(m_pressRow);
    }
    m_pressRow = -1;
}

void CListCtrlEx::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    m_clickPending = false;  // the release that follows is part of the double click
    emit RowDoubleClicked(HitTest(event->position().toPoint()));
}

void CListCtrlEx::keyPressEvent(QKeyEvent* event) {
    // Keys are the owning window's: the list itself does nothing with them.
    event->ignore();
}

void CListCtrlEx::BeginDrag(int row, const QPoint& globalPos) {
    QTreeWidgetItem* item = topLevelItem(row);
    if (!item) return;
    m_dragging = true;
    emit DragStarted(row);
    // The drag image: a picture of the selected row that follows the cursor.
    QRect r = visualItemRect(item);
    r.setLeft(0);
    r.setWidth(viewport()->width());
    QPixmap pm = viewport()->grab(r);
    if (!m_dragImage) {
        m_dragImage = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint);
        m_dragImage->setAttribute(Qt::WA_TransparentForMouseEvents);
        m_dragImage->setWindowFlag(Qt::WindowTransparentForInput, true);
        m_dragImage->setWindowOpacity(0.7);
    }
    m_dragImage->setPixmap(pm);
    m_dragImage->resize(pm.size());
    m_dragImage->move(globalPos);
    m_dragImage->show();
    // The viewport takes the grab: a scroll area passes the mouse events it receives itself
    // on to its parent, so a grab on the list would never see the button go up.
    viewport()->grabMouse();
}

void CListCtrlEx::EndDrag() {
    m_dragging = false;
    if (m_dragImage) m_dragImage->hide();
    viewport()->releaseMouse();
}
