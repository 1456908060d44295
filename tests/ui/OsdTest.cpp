// On-screen display: item geometry, countdowns and timers, painting over the picture,
// nothing after closing, updates from other threads in order.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QThread>
#include <atomic>
#include <thread>

#include "ui/Osd.h"

namespace {
// The lowest byte is red and the third byte is blue, the reverse of the order in a QRgb. So
// 0x00FFFF00 gives red 0, green 255, blue 255, which is cyan.
QColor Bgr(quint32 c) {
    return QColor(c & 0xFF, (c >> 8) & 0xFF, (c >> 16) & 0xFF);
}

// Pixels of `colour` (allowing anti-aliasing) inside `r`.
int CountNear(const QImage& img, const QRect& r, const QColor& colour) {
    int n = 0;
    // bottom() and right() of a QRect are the last row and column inside it, hence `<=`. `r` has
    // to lie within the image, as pixelColor() has no valid answer outside it.
    for (int y = r.top(); y <= r.bottom(); ++y)
        for (int x = r.left(); x <= r.right(); ++x) {
            const QColor c = img.pixelColor(x, y);
            if (std::abs(c.red() - colour.red()) < 40 &&
                std::abs(c.green() - colour.green()) < 40 &&
                std::abs(c.blue() - colour.blue()) < 40)
                ++n;
        }
    return n;
}
}  // namespace

TEST(UiOsd, ItemGeometryOf640x480) {
    COsd osd;
    const COsd::Geometry g = COsd::ItemGeometry(osd.Item(1), QRect(0, 0, 640, 480));
    EXPECT_EQ(g.x, 627);  // 640 * 98 / 100 = 627.2
    EXPECT_EQ(g.y, 0);
    EXPECT_EQ(g.height, 28);  // 480 / 100 * 6 = 28.8
    EXPECT_EQ(g.band, QRect(0, 0, 640, 28));
    const COsd::Geometry v = COsd::ItemGeometry(osd.Item(4), QRect(0, 0, 640, 480));
    EXPECT_EQ(v.x, 320);
    EXPECT_EQ(v.y, 451);  // 480 * 94 / 100 = 451.2
    // Items as configured.
    EXPECT_EQ(osd.Item(1).colour, 0x00FFFF00u);
    EXPECT_EQ(osd.Item(2).colour, 0x000080F0u);
    EXPECT_EQ(osd.Item(5).colour, 0x000000FFu);
    EXPECT_EQ(osd.Item(4).alignment, COsd::kAlignCenter);
    EXPECT_EQ(osd.Item(3).y, 5.0);
    EXPECT_EQ(osd.Item(1).font, QStringLiteral("Arial"));
    EXPECT_EQ(osd.Item(0).size, 2.0);  // item 0 keeps the new-item values
}

TEST(UiOsd, PaintsTheChannelNameRightAlignedInItsBand) {
    COsd osd;
    osd.ShowItem(1, QStringLiteral("Vorn Eins"), 10);
    QImage img(640, 480, QImage::Format_RGB32);
    img.fill(QColor(128, 128, 128));  // the picture
    QPainter p(&img);
    EXPECT_EQ(osd.Paint(p, img.rect()), 1);
    p.end();
    // The band is black across the whole width where no text is.
    EXPECT_EQ(img.pixelColor(5, 5), QColor(Qt::black));
    // The band height of 28.8 is cut to 28 rows, 0 to 27, so row 27 is the last black one and row
    // 28 already shows the picture.
    EXPECT_EQ(img.pixelColor(5, 27), QColor(Qt::black));
    EXPECT_EQ(img.pixelColor(5, 28), QColor(128, 128, 128));
    // Cyan text ends at x 627 and stays inside the band.
    EXPECT_GT(CountNear(img, QRect(450, 0, 178, 28), Bgr(0x00FFFF00)), 30);
    // The rectangle above ends at column 450 + 178 - 1 = 627, the text's right edge. This one
    // starts at 630, which leaves two columns for anti-aliasing.
    EXPECT_EQ(CountNear(img, QRect(630, 0, 10, 28), Bgr(0x00FFFF00)), 0);
    EXPECT_EQ(CountNear(img, QRect(0, 28, 640, 452), Bgr(0x00FFFF00)), 0);
}

// The ticks are given by hand and no event loop runs, so no real timer can add one. The timer id
// of an item is 1000 plus its number.
TEST(UiOsd, CountdownHidesAfterTenTicksAndStopsTheTimers) {
    COsd osd;
    osd.ShowItem(1, QStringLiteral("Name"), 10);
    EXPECT_TRUE(osd.IsTimerActive(1001));
    EXPECT_TRUE(osd.IsTimerActive(COsd::kRepaintTimerId));
    for (int k = 0; k < 9; ++k) osd.Tick(1001);
    EXPECT_TRUE(osd.Item(1).visible);
    osd.Tick(1001);
    EXPECT_FALSE(osd.Item(1).visible);
    EXPECT_FALSE(osd.IsTimerActive(1001));
    EXPECT_FALSE(osd.IsTimerActive(COsd::kRepaintTimerId));
}

// Hiding clears only the visibility. The countdown goes on unseen: three ticks before the hide and
// seven after it make up the ten.
TEST(UiOsd, HideItemKeepsItsTimerUntilTheCountdownEnds) {
    COsd osd;
    osd.ShowItem(5, QStringLiteral("No Signal"), 10);
    for (int k = 0; k < 3; ++k) osd.Tick(1005);
    osd.HideItem(5);
    EXPECT_FALSE(osd.Item(5).visible);
    EXPECT_TRUE(osd.IsTimerActive(1005));
    for (int k = 0; k < 7; ++k) osd.Tick(1005);
    EXPECT_FALSE(osd.IsTimerActive(1005));
    // Showing again replaces the text and restarts the countdown.
    osd.ShowItem(5, QStringLiteral("A"), 10);
    // This tick takes the first countdown below 10, so the 10 expected at the end can only come
    // from the second ShowItem().
    osd.Tick(1005);
    osd.ShowItem(5, QStringLiteral("B"), 10);
    EXPECT_EQ(osd.Item(5).text, QStringLiteral("B"));
    EXPECT_EQ(osd.Item(5).secondsLeft, 10);
}

TEST(UiOsd, HideAllLeavesItemZeroAndNothingIsPaintedAfterClosing) {
    // Declared before the display, whose callback refers to it, so that it outlives the display.
    std::atomic<bool> closing{false};
    COsd osd([&] { return closing.load(); });
    osd.ShowItem(0, QStringLiteral("zero"), 5);
    osd.ShowItem(2, QStringLiteral("now"), 5);
    osd.ShowItem(3, QStringLiteral("next"), 5);
    osd.HideAll();
    EXPECT_TRUE(osd.Item(0).visible);
    EXPECT_FALSE(osd.Item(2).visible);
    EXPECT_FALSE(osd.Item(3).visible);
    // Items 0 and 4 are now both visible, so a paint count of 0 below can only be due to
    // `closing`.
    osd.ShowItem(4, QStringLiteral("Volume 50%"), 2);
    closing = true;
    QImage img(320, 240, QImage::Format_RGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    EXPECT_EQ(osd.Paint(p, img.rect()), 0);
    p.end();
    // Item 4 starts at 240 * 94 / 100 = 225.6, so row 230 at mid-width is where it would have been
    // drawn.
    EXPECT_EQ(img.pixelColor(160, 230), QColor(Qt::white));
    const int before = osd.RedrawCount();
    osd.Redraw();
    EXPECT_EQ(osd.RedrawCount(), before);
}

TEST(UiOsd, UpdatesFromAnotherThreadArriveInOrder) {
    COsd osd;
    std::thread worker([&] {
        for (int k = 0; k < 100; ++k) osd.ShowItem(2, QString::number(k), 10);
        osd.HideItem(2);
        osd.ShowItem(3, QStringLiteral("last"), 10);
    });
    // join() blocks without running the event loop, so the worker's updates are still waiting when
    // the next line looks.
    worker.join();
    EXPECT_FALSE(osd.Item(3).visible);  // nothing changed off the owner thread
    QCoreApplication::processEvents();
    // The text stays after a hide. "99" together with hidden shows that the hide came after the
    // last of the hundred updates.
    EXPECT_EQ(osd.Item(2).text, QStringLiteral("99"));
    EXPECT_FALSE(osd.Item(2).visible);
    EXPECT_TRUE(osd.Item(3).visible);
}

TEST(UiOsd, RepaintTimerRunsWhileAnItemIsVisible) {
    COsd osd;
    osd.ShowItem(4, QStringLiteral("Volume 10%"), 2);
    // Counted after ShowItem(), so a redraw made by the call itself is left out.
    const int before = osd.RedrawCount();
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 700) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    EXPECT_GE(osd.RedrawCount() - before, 2);  // about every 300 ms
    // Two ticks use up the countdown of 2, and with the last visible item gone the repaint timer
    // stops.
    osd.Tick(1004);
    osd.Tick(1004);
    EXPECT_FALSE(osd.IsTimerActive(COsd::kRepaintTimerId));
}

int main(int argc, char** argv) {
    // Qt picks its platform plugin when the QApplication is constructed, so this must come first.
    // With "offscreen" the tests need no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
