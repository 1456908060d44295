#pragma once
// CDockedPage: what the pages docked beside the main window share. Dragging a page by its
// background moves the main window by the same distance, so the two stay together; Escape and
// Enter neither close a page nor press one of its buttons.
#include <QDialog>
#include <QPoint>

class CDockedPage : public QDialog {
    Q_OBJECT
public:
    explicit CDockedPage(QWidget* parent = nullptr) : QDialog(parent) {}

protected:
    // The window that moves with the page while it is dragged (null: only the page moves).
    virtual QWidget* DragCompanion() const = 0;

    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    bool m_dragging = false;
    QPoint m_dragStart;
};
