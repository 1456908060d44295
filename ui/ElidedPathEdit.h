#pragma once
// CElidedPathEdit: a read-only path field that, when the path is wider than the field, shows
// it with its middle left out ("/home/user/…/News 24_17-12-2026.ts"), so the file name at the
// end stays readable. The text and the tool tip keep the whole path.
#include <QLineEdit>

class CElidedPathEdit : public QLineEdit {
    Q_OBJECT
public:
    explicit CElidedPathEdit(QWidget* parent = nullptr);
    // What the field shows of its text at its present width.
    QString ShownText() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};
