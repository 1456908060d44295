#pragma once
// COsd: the on-screen display. Six numbered items (0..5; item 0 is never drawn), each with its
// own place, size, colour, font and display time, painted over the picture of the video
// window. Every visible item counts down once a second (timer 1000 + item) and hides itself;
// while any item is visible the display repaints every 300 ms (timer 996).
//
// Threads: every operation may be called from any thread. Calls from other threads are handed
// to the thread that owns the object (the user-interface thread) as queued calls, in the
// order they were made, so one item's text, flag and countdown always change together.
#include <QObject>
#include <QPointer>
#include <QWidget>
#include <QRect>
#include <QString>
#include <QTimer>
#include <array>
#include <functional>

class QPainter;
class QWidget;

struct OsdItem {
    static constexpr int kMaxText = 2048;  // characters, including the terminator
    int index = 0;
    int visible = 0;
    QString text;
    double x = 0.0;               // horizontal anchor, percent of the client width
    double y = 0.0;               // top of the text, percent of the client height
    double size = 2.0;            // text height, percent of the client height
    int alignment = 0;            // 0 left, 2 right, 6 centred on the anchor; always top-aligned
    quint32 colour = 0x0000FF00;  // 0x00BBGGRR
    QString font;
    int secondsLeft = 3;
};

class COsd : public QObject {
    Q_OBJECT
public:
    static constexpr int kItemCount = 6;
    static constexpr int kRepaintTimerId = 996;
    static constexpr int kItemTimerBase = 1000;
    static constexpr int kRepaintPeriodMs = 300;
    static constexpr int kItemPeriodMs = 1000;
    static constexpr int kAlignLeft = 0;
    static constexpr int kAlignRight = 2;
    static constexpr int kAlignCenter = 6;

    // Where an item goes in a client rectangle: anchor (X, Y), text height H and its band.
    struct Geometry {
        int x = 0;
        int y = 0;
        int height = 0;
        QRect band;
    };

    // `closing` answers whether the main window has started closing (then nothing is drawn).
    explicit COsd(std::function<bool()> closing = {}, QObject* parent = nullptr);
    ~COsd() override;

    // The window the items are painted on; it calls Paint from its paint event.
    void SetSurface(QWidget* surface);
    QWidget* Surface() const { return m_surface; }
    void SetClosingQuery(std::function<bool()> closing) { m_closing = std::move(closing); }

    void ShowItem(int item, const QString& text, int seconds);
    void HideItem(int item);
    void HideAll();
    // Countdown of timer id 1000 + item.
    void Tick(int timerId);
    void Redraw();

    // Paints the visible items 1..5 into `client` (bands first, then texts). Returns the number
    // of items written; nothing after closing started.
    int Paint(QPainter& painter, const QRect& client) const;
    static Geometry ItemGeometry(const OsdItem& item, const QRect& client);

    // Copies of the state (user-interface thread).
    OsdItem Item(int item) const;
    bool IsTimerActive(int timerId) const;
    int RedrawCount() const { return m_redraws; }

signals:
    void Redrawn(int visibleItems);

private:
    bool OnOwnerThread() const;
    QTimer* TimerFor(int timerId) const;

    std::array<OsdItem, kItemCount>* m_items;  // owned, created with the object
    std::array<QTimer*, kItemCount> m_itemTimers{};
    QTimer* m_repaint = nullptr;
    QPointer<QWidget> m_surface;
    std::function<bool()> m_closing;
    int m_redraws = 0;
};
