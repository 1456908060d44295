#pragma once
// CGradientProgressCtrl: a progress bar drawn by the program. The filled part runs through a
// list of colours, each pair of neighbours taking an equal share of the whole bar; the text
// "%d%%" gives the position as a percentage of the range.
#include <QColor>
#include <QVector>
#include <QWidget>

class CGradientProgressCtrl : public QWidget {
    Q_OBJECT
public:
    explicit CGradientProgressCtrl(QWidget* parent = nullptr);

    void SetRange(int lower, int upper);
    void SetPos(int pos);
    int GetPos() const { return m_pos; }
    int Lower() const { return m_lower; }
    int Upper() const { return m_upper; }
    // Colours as 0xBBGGRR values, e.g. {0x0000FF, 0x00FF00}: red at the start, green at the end.
    void SetGradientColors(const QVector<quint32>& colors);
    int Percent() const;
    QString Text() const;
    // Colour of the gradient at fraction f (0..1) of the whole bar.
    QColor ColorAt(double f) const;

    QSize sizeHint() const override { return {120, 14}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int m_lower = 0;
    int m_upper = 100;
    int m_pos = 0;
    QVector<QColor> m_colors{QColor(255, 0, 0), QColor(0, 255, 0)};
};
