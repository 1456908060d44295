#pragma once
// CHoverButton: a picture button drawn from one strip of three equal frames side by side
// (frame 0 released, 1 pressed, 2 under the mouse). Pixels of the colour 0xD2D2D2 are
// transparent and show what lies beneath the button. The button is one frame in size.
#include <QAbstractButton>
#include <QImage>
#include <QPixmap>

class CHoverButton : public QAbstractButton {
    Q_OBJECT
public:
    static constexpr QRgb kTransparent = 0xFFD2D2D2;

    explicit CHoverButton(QWidget* parent = nullptr);

    // The strip for one of the program's bitmap ids (203..205, 209..218, 265), generated.
    bool SetBitmap(int bitmapId);
    // Takes one third of the strip's width as the frame width and its height as the frame
    // height, and resizes the button to one frame (no move).
    bool SetBitmap(const QImage& strip);
    // Sets the tool tip's text; `activate` false keeps the text but shows no tip.
    void SetToolTip(const QString& text, bool activate = true);

    int FrameWidth() const { return m_frameWidth; }
    int FrameHeight() const { return m_frameHeight; }
    // 0 released, 1 pressed, 2 hover: the frame paintEvent draws now.
    int CurrentFrame() const;
    bool IsHover() const { return m_hover; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void enterEvent(QEnterEvent* event) override;
    void leaveEvent(QEvent* event) override;
    bool event(QEvent* e) override;

private:
    QPixmap m_bitmap;
    bool m_hover = false;
    int m_frameWidth = 0;
    int m_frameHeight = 0;
    QString m_toolTip;
    bool m_toolTipActive = false;
};

// Generated artwork: a three-frame strip (released, pressed, hover) for the bitmap id, with
// the transparent colour around the glyph. 54 x 14 for the main window's buttons.
QImage MakeButtonStrip(int bitmapId, int frameWidth = 18, int frameHeight = 14);
