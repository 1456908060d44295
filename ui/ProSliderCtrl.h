#pragma once
// CProSliderCtrl: a horizontal slider that draws itself: a shaded background, a sunken channel
// with a fill bar for an available range, and a thumb whose colour tells hover and pressed.
// Colours are given as 0xBBGGRR values (blue in the high byte).
#include <QSlider>
#include <QTimer>

class CProSliderCtrl : public QSlider {
    Q_OBJECT
public:
    static constexpr int kBlinkTimerId = 62467;

    explicit CProSliderCtrl(QWidget* parent = nullptr);

    void SetFillRange(int minimum, int maximum);
    void SetFillValue(int value);
    int FillValue() const { return m_fillValue; }
    void SetDrawBackground(bool on);
    void SetColors(quint32 background, quint32 fill, quint32 thumbOver, quint32 thumbNormal,
                   quint32 thumbPressed);
    void StartBlinking();
    void StopBlinking();
    bool IsBlinking() const { return m_blink.isActive(); }
    quint32 ThumbColor() const { return m_thumbColor; }
    // Inner channel rectangle and the fill bar inside it (for drawing and tests).
    QRect ChannelRect() const;
    QRect FillRect() const;

    static QColor ToQColor(quint32 bgr);

protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QRect ThumbRect() const;
    void UpdateThumbColor(const QPoint& pos, bool inside);
    void Shade(class QPainter& p, QRect r, quint32 color, int firstStep, bool bothAxes);

    quint32 m_background = 0x333333;
    quint32 m_fill = 0xCC6666;
    int m_fillMin = 0;
    int m_fillMax = 100;
    int m_fillValue = 0;
    quint32 m_thumbOver = 0x0066FF;
    quint32 m_thumbNormal = 0x00B400;
    quint32 m_thumbPressed = 0xCC6699;
    quint32 m_thumbColor = 0x00B400;
    bool m_drawBackground = true;
    bool m_blinkState = false;
    quint32 m_savedOver = 0, m_savedNormal = 0;
    QTimer m_blink;
};
