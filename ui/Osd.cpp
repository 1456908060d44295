/*
 * Keeps a small set of timed texts and paints them over the video window. ShowItem fills an item
 * and starts its countdown, Tick hides it when the time is up, and each such change ends in
 * Redraw, which schedules a surface update and runs the repaint timer while something drawable is
 * visible. The surface then calls Paint from its paint event. Methods that change items first
 * requeue themselves to the owner thread, so the item array needs no lock.
 */
#include "ui/Osd.h"

#include <QFontMetrics>
#include <QPainter>
#include <QThread>
#include <QWidget>
#include <algorithm>
#include <cmath>

namespace {
// Red sits in the lowest byte: 0x000080F0 gives red 0xF0, green 0x80, blue 0, an orange.
QColor FromBgr(quint32 c) {
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}
}  // namespace

COsd::COsd(std::function<bool()> closing, QObject* parent)
    : QObject(parent), m_items(new std::array<OsdItem, kItemCount>), m_closing(std::move(closing)) {
    auto& items = *m_items;
    for (int i = 0; i < kItemCount; ++i) {
        items[i].index = i;
        items[i].secondsLeft = 0;
        items[i].text.clear();
    }
    struct Conf {
        double x, y, size;
        int align;
        quint32 colour;
    };
    const Conf conf[5] = {
        {98, 0, 6, kAlignRight, 0x00FFFF00},    // 1 channel name
        {2, 0, 5, kAlignLeft, 0x000080F0},      // 2 present event
        {2, 5, 5, kAlignLeft, 0x000080F0},      // 3 following event
        {50, 94, 6, kAlignCenter, 0x0000FF00},  // 4 volume
        {50, 50, 6, kAlignCenter, 0x000000FF},  // 5 signal warnings
    };
    // The table starts at item 1, hence i - 1; item 0 keeps the defaults of OsdItem.
    for (int i = 1; i < kItemCount; ++i) {
        items[i].x = conf[i - 1].x;
        items[i].y = conf[i - 1].y;
        items[i].size = conf[i - 1].size;
        items[i].alignment = conf[i - 1].align;
        items[i].colour = conf[i - 1].colour;
        items[i].font = QStringLiteral("Arial");
    }
    for (int i = 0; i < kItemCount; ++i) {
        auto* t = new QTimer(this);
        t->setInterval(kItemPeriodMs);
        t->setObjectName(QString::number(kItemTimerBase + i));
        // The numbers are labels, not Qt's own timer ids; each timer hands its label to Tick,
        // which turns it back into an item index.
        connect(t, &QTimer::timeout, this, [this, i] { Tick(kItemTimerBase + i); });
        m_itemTimers[i] = t;
    }
    m_repaint = new QTimer(this);
    m_repaint->setInterval(kRepaintPeriodMs);
    m_repaint->setObjectName(QString::number(kRepaintTimerId));
    connect(m_repaint, &QTimer::timeout, this, &COsd::Redraw);
}

COsd::~COsd() {
    // The timers are children of this object and are deleted by Qt; the array is not.
    delete m_items;
}

void COsd::SetSurface(QWidget* surface) {
    m_surface = surface;
}

bool COsd::OnOwnerThread() const {
    return QThread::currentThread() == thread();
}

// The queued call holds its own copy of the text, so the caller may return at once. With seconds
// at zero or less, Tick never hides the item and it stays until HideItem or HideAll.
void COsd::ShowItem(int item, const QString& text, int seconds) {
    if (!OnOwnerThread()) {
        QMetaObject::invokeMethod(
            this, [this, item, text, seconds] { ShowItem(item, text, seconds); },
            Qt::QueuedConnection);
        return;
    }
    if (item < 0 || item >= kItemCount) return;
    OsdItem& it = (*m_items)[item];
    it.text = text.left(OsdItem::kMaxText - 1);
    it.secondsLeft = seconds;
    it.visible = 1;
    // The restart gives a replaced text a full first second: with 2 seconds, ticks after 1 s and 2
    // s take the count to 1 and 0, and the second one hides it.
    m_itemTimers[item]->stop();
    m_itemTimers[item]->start();
    Redraw();
}

// Only the flag is cleared; the countdown runs on and stops its timer when it reaches zero.
void COsd::HideItem(int item) {
    if (!OnOwnerThread()) {
        QMetaObject::invokeMethod(
            this, [this, item] { HideItem(item); }, Qt::QueuedConnection);
        return;
    }
    if (item < 0 || item >= kItemCount) return;
    (*m_items)[item].visible = 0;
    Redraw();
}

void COsd::HideAll() {
    if (!OnOwnerThread()) {
        QMetaObject::invokeMethod(
            this, [this] { HideAll(); }, Qt::QueuedConnection);
        return;
    }
    // Starts at 1, as the painting does; item 0 keeps its flag.
    for (int i = 1; i < kItemCount; ++i) (*m_items)[i].visible = 0;
    Redraw();
}

void COsd::Tick(int timerId) {
    if (!OnOwnerThread()) {
        QMetaObject::invokeMethod(
            this, [this, timerId] { Tick(timerId); }, Qt::QueuedConnection);
        return;
    }
    const int item = timerId - kItemTimerBase;
    if (item < 0 || item >= kItemCount) return;
    OsdItem& it = (*m_items)[item];
    // Keeps an item shown without a time limit from counting below zero and being hidden.
    if (it.secondsLeft <= 0) return;
    --it.secondsLeft;
    if (it.secondsLeft > 0) return;
    it.secondsLeft = 0;
    it.visible = 0;
    m_itemTimers[item]->stop();
    Redraw();
}

// Also the repaint timer's own handler: each timeout counts the visible items again, so the timer
// stops once none is left. After closing has begun it returns before counting, updating or
// emitting.
void COsd::Redraw() {
    if (!OnOwnerThread()) {
        QMetaObject::invokeMethod(
            this, [this] { Redraw(); }, Qt::QueuedConnection);
        return;
    }
    if (m_closing && m_closing()) return;
    ++m_redraws;
    int shown = 0;
    for (int i = 1; i < kItemCount; ++i)
        if ((*m_items)[i].visible) ++shown;
    if (shown > 0)
        m_repaint->start();
    else
        m_repaint->stop();
    // The window paints the picture, then the items; without items the last texts vanish.
    if (m_surface) m_surface->update();
    // update() only schedules a paint event, so this signal comes before the items are actually
    // painted.
    emit Redrawn(shown);
}

// Converts percentages to pixels. For item 4 (50, 94, size 6) in an 800 x 600 client at the
// origin, the anchor is (400, 564), the height 36, and the band covers rows 564 to 599 at full
// width.
COsd::Geometry COsd::ItemGeometry(const OsdItem& item, const QRect& client) {
    const double x = std::clamp(item.x, 0.0, 100.0);
    const double y = std::clamp(item.y, 0.0, 100.0);
    // One past the last pixel, unlike QRect::right(), so that 100 percent means the full width.
    const int right = client.left() + client.width();
    const int bottom = client.top() + client.height();
    const double X = right * x / 100.0;
    const double Y = bottom * y / 100.0;
    const int H = static_cast<int>(static_cast<double>(bottom - client.top()) / 100.0 * item.size);
    Geometry g;
    g.x = static_cast<int>(X);
    g.y = static_cast<int>(Y);
    g.height = H;
    const int top = static_cast<int>(Y);
    g.band = QRect(0, top, right - client.left(), static_cast<int>(Y + H) - top);
    return g;
}

// Two passes are needed because bands span the whole width and can overlap: items 1 and 2 both
// start at the top, and in a single pass the band of item 2 would cover the text of item 1.
int COsd::Paint(QPainter& painter, const QRect& client) const {
    if (m_closing && m_closing()) return 0;
    const auto& items = *m_items;
    // All bands first, then every text over them.
    for (int i = 1; i < kItemCount; ++i) {
        if (!items[i].visible) continue;
        Geometry g = ItemGeometry(items[i], client);
        if (g.height > 0) painter.fillRect(g.band, Qt::black);
    }
    int written = 0;
    for (int i = 1; i < kItemCount; ++i) {
        const OsdItem& it = items[i];
        if (!it.visible) continue;
        Geometry g = ItemGeometry(it, client);
        // A very small client can truncate the height to 0, which is no valid pixel size for a
        // font.
        if (g.height <= 0) continue;
        QFont font(it.font.isEmpty() ? QStringLiteral("Sans") : it.font);
        // The height is the character cell: ascent plus descent fit into the band.
        font.setPixelSize(g.height);
        QFontMetrics fm(font);
        if (fm.height() > g.height) {
            // Scales the size by the ratio of wanted to measured height: for a band of 36 and a
            // measured 42, 36 * 36 / 42 is 30.86, floored to 30. The minimum of 1 keeps the size
            // valid.
            int px = std::max(
                1, static_cast<int>(std::floor(g.height * double(g.height) / fm.height())));
            font.setPixelSize(px);
            fm = QFontMetrics(font);
        }
        // Measured after any shrinking, since alignment depends on the final width: with an anchor
        // of 400 and a width of 100, centred text starts at 350 and right-aligned text at 300.
        const int w = fm.horizontalAdvance(it.text);
        int left = g.x;
        if (it.alignment == kAlignRight)
            left = g.x - w;
        else if (it.alignment == kAlignCenter)
            left = g.x - w / 2;
        painter.setFont(font);
        painter.setPen(FromBgr(it.colour));
        // drawText takes the baseline, so the ascent is added to put the top of the text at the
        // anchor.
        painter.drawText(QPoint(left, g.y + fm.ascent()), it.text);
        ++written;
    }
    return written;
}

// An index out of range yields a default item, which is not visible.
OsdItem COsd::Item(int item) const {
    if (item < 0 || item >= kItemCount) return {};
    return (*m_items)[item];
}

// Accepts the repaint label or an item label from 1000 to 1005; others give nullptr, which
// IsTimerActive reports as inactive.
QTimer* COsd::TimerFor(int timerId) const {
    if (timerId == kRepaintTimerId) return m_repaint;
    const int item = timerId - kItemTimerBase;
    if (item < 0 || item >= kItemCount) return nullptr;
    return m_itemTimers[item];
}

bool COsd::IsTimerActive(int timerId) const {
    QTimer* t = TimerFor(timerId);
    return t && t->isActive();
}
