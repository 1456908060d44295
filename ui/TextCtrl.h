#pragma once
// CTextCtrl: a read-only text box that never keeps the focus (it hands it back to the widget
// that had it), has no context menu and keeps the arrow cursor. SetText scrolls back to the
// first line.
#include <QPlainTextEdit>

class CTextCtrl : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit CTextCtrl(QWidget* parent = nullptr);
    void SetText(const QString& text);

protected:
    void focusInEvent(QFocusEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
};
