// Custom controls: hover button frames and size, resize shares with remainders, the gradient
// bar's text and colours, the slider's fill bar.
#include <gtest/gtest.h>

#include <algorithm>

#include <QApplication>
#include <QMouseEvent>
#include <QHeaderView>
#include <QTest>
#include <QWidget>

#include "ui/GradientProgressCtrl.h"
#include "ui/HoverButton.h"
#include "ui/ListCtrlEx.h"
#include "ui/ProSliderCtrl.h"
#include "ui/ResizeCtrl.h"
#include "ui/TextCtrl.h"

// The strip holds its frames side by side, so the button is a third as wide as the image: 54 / 3 =
// 18.
TEST(UiHoverButton, StripOf54x14GivesAn18x14ButtonWithThreeFrames) {
    QWidget parent;
    CHoverButton b(&parent);
    QImage strip(54, 14, QImage::Format_RGB32);
    strip.fill(QColor(0xD2, 0xD2, 0xD2));
    ASSERT_TRUE(b.SetBitmap(strip));
    EXPECT_EQ(b.size(), QSize(18, 14));
    EXPECT_EQ(b.FrameWidth(), 18);
    EXPECT_EQ(b.FrameHeight(), 14);
    // The generated artwork has the same shape.
    EXPECT_EQ(MakeButtonStrip(203).size(), QSize(54, 14));

    parent.resize(100, 100);
    parent.show();
    EXPECT_EQ(b.CurrentFrame(), 0);
    // sendEvent delivers straight to the button before it returns, so the frame can be checked at
    // once and no real pointer is needed.
    QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(&b, &enter);
    EXPECT_EQ(b.CurrentFrame(), 2);  // under the mouse
    // The mouse still counts as inside here, so this also shows that pressed wins over hovered.
    b.setDown(true);
    EXPECT_EQ(b.CurrentFrame(), 1);  // pressed
    b.setDown(false);
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(&b, &leave);
    EXPECT_EQ(b.CurrentFrame(), 0);
}

TEST(UiHoverButton, TransparentColourShowsTheBackground) {
    QWidget parent;
    // Without the filled background the parent would not paint its palette colour, and there would
    // be nothing definite to see through the button.
    parent.setAutoFillBackground(true);
    QPalette pal = parent.palette();
    pal.setColor(QPalette::Window, QColor(10, 200, 30));
    parent.setPalette(pal);
    parent.resize(40, 20);
    CHoverButton b(&parent);
    b.SetBitmap(MakeButtonStrip(204));
    b.SetToolTip(QStringLiteral("Recording and Playback"));
    EXPECT_EQ(b.toolTip(), QStringLiteral("Recording and Playback"));
    parent.show();
    // The grab paints the parent and then its children. The button was never moved, so its corner
    // lies at the parent's (0, 0).
    const QImage img = parent.grab().toImage();
    // The corner pixel of the strip is the transparent grey: the parent's green shows.
    EXPECT_EQ(img.pixelColor(0, 0), QColor(10, 200, 30));
}

// A disabled button is drawn faded towards what lies beneath it, so it does not look usable.
TEST(UiHoverButton, ADisabledButtonIsDrawnFaded) {
    QWidget parent;
    parent.setAutoFillBackground(true);
    QPalette pal = parent.palette();
    // White adds 255 - 255 = 0 to the darkness sum, so a button faded towards this backdrop must
    // score lower.
    pal.setColor(QPalette::Window, QColor(255, 255, 255));
    parent.setPalette(pal);
    parent.resize(60, 30);
    CHoverButton b(&parent);
    b.SetBitmap(MakeButtonStrip(213));
    parent.show();
    auto darkness = [&] {
        const QImage img = b.grab().toImage();
        double sum = 0;
        for (int y = 0; y < img.height(); ++y)
            for (int x = 0; x < img.width(); ++x) sum += 255 - qGray(img.pixel(x, y));
        return sum;
    };
    const double enabled = darkness();
    b.setEnabled(false);
    const double disabled = darkness();
    // The two limits belong together: at least half of the darkness must go, yet something of the
    // button has to stay visible.
    EXPECT_LT(disabled, enabled * 0.5);
    EXPECT_GT(disabled, 0.0);
}

// The four numbers given to Add are percentages of the parent's change in size, applied to the
// child's left, top, width and height.
TEST(UiResizeCtrl, SharesAndRemaindersAddUpExactly) {
    QWidget w;
    w.resize(200, 100);
    QWidget grow(&w), move(&w), half(&w);
    grow.setGeometry(0, 0, 100, 50);
    move.setGeometry(150, 80, 20, 10);
    half.setGeometry(10, 10, 40, 40);
    CResizeCtrl rc;
    ASSERT_TRUE(rc.Create(&w, true, 100));
    ASSERT_TRUE(rc.Add(&grow, 0, 0, 100, 100));
    ASSERT_TRUE(rc.Add(&move, 100, 100, 0, 0));
    ASSERT_TRUE(rc.Add(&half, 0, 0, 50, 0));
    w.show();
    // Three small steps instead of one of 9 pixels bring out rounding losses: cutting 1.5 to 1
    // each time would widen the half child by 3, not 4.
    for (int k = 0; k < 3; ++k) {
        w.resize(w.width() + 3, w.height() + 3);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(grow.geometry(), QRect(0, 0, 109, 59));    // 3 + 3 + 3 = 9
    EXPECT_EQ(move.geometry(), QRect(159, 89, 20, 10));  // moved by the full change, same size
    EXPECT_EQ(half.width(), 40 + 4);                     // 1.5 + 1.5 + 1.5 carried: 4 (0.5 left)
    // Only the width grows, to 12 pixels in total, and half of 12 is exactly 6 with nothing left
    // to carry.
    w.resize(w.width() + 3, w.height());
    QCoreApplication::processEvents();
    EXPECT_EQ(half.width(), 40 + 6);  // the carried half pixel arrives
}

TEST(UiResizeCtrl, AddRefusesSharesBeyondTheWhole) {
    QWidget w;
    QWidget c(&w);
    CResizeCtrl rc;
    rc.Create(&w, true, 100);
    EXPECT_FALSE(rc.Add(&c, 60, 0, 50, 0));  // left + width > 100
    EXPECT_FALSE(rc.Add(&c, 0, 60, 0, 50));  // top + height > 100
    EXPECT_FALSE(rc.Add(&c, -1, 0, 0, 0));
    EXPECT_FALSE(rc.Add(&c, 0, 0, 101, 0));
    EXPECT_FALSE(rc.Add(nullptr, 0, 0, 0, 0));
    // 50 + 50 reaches the limit of 100 without passing it. The same child is accepted although it
    // was refused before, so a refusal leaves nothing behind that blocks it.
    EXPECT_TRUE(rc.Add(&c, 50, 0, 50, 0));
}

TEST(UiResizeCtrl, MinimumTrackingSizeHolds) {
    QWidget w;
    w.resize(300, 200);
    CResizeCtrl rc;
    rc.Create(&w, true, 100);
    rc.SetMinimumTrackingSize(w.size());
    // The widget is never shown and no events are processed, so the minimum has to hold for a
    // resize made from code, at once.
    w.resize(100, 50);
    EXPECT_EQ(w.size(), QSize(300, 200));
}

TEST(UiGradientProgress, PercentTextAndColoursFromRedToGreen) {
    CGradientProgressCtrl bar;
    // Colours are given with red in the low byte, so 0x0000FF is red and 0x00FF00 green, as the
    // ColorAt checks at the end confirm.
    bar.SetGradientColors({0x0000FF, 0x00FF00});
    bar.SetRange(0, 255);
    bar.SetPos(255);
    EXPECT_EQ(bar.Text(), QStringLiteral("100%"));
    // 51 of 255 is exactly a fifth, so the expected text does not depend on how percentages are
    // rounded.
    bar.SetPos(51);
    EXPECT_EQ(bar.Text(), QStringLiteral("20%"));
    bar.SetRange(0, 25);
    bar.SetPos(30);  // beyond the range: full
    EXPECT_EQ(bar.Percent(), 100);
    // An empty range has no share to compute and must read as 0% instead of dividing by zero.
    bar.SetRange(0, 0);
    EXPECT_EQ(bar.Text(), QStringLiteral("0%"));
    EXPECT_EQ(bar.ColorAt(0.0), QColor(255, 0, 0));
    EXPECT_EQ(bar.ColorAt(1.0), QColor(0, 255, 0));
}

TEST(UiProSlider, FillValueCoversItsShareOfTheChannel) {
    CProSliderCtrl s;
    s.resize(200, 30);
    s.SetFillRange(0, 100);
    s.SetFillValue(40);
    // The expected width is worked out from the slider's own channel, so it follows the layout.
    // The share is cut to whole pixels: an inner width of 101 would give 101 * 40 / 100 = 40.
    const QRect ch = s.ChannelRect().adjusted(1, 1, -1, -1);
    const int inner = ch.right() - (ch.left() + 9);
    EXPECT_EQ(s.FillRect().width(), inner * 40 / 100);
    // With an empty fill range the earlier value of 40 must not leave a bar behind.
    s.SetFillRange(0, 0);
    EXPECT_TRUE(s.FillRect().isEmpty());
    s.StartBlinking();
    EXPECT_TRUE(s.IsBlinking());
    s.StopBlinking();
    EXPECT_EQ(s.ThumbColor(), 0x00B400u);
}

TEST(UiListCtrlEx, ClickDoubleClickAndDragAreTold) {
    CListCtrlEx list;
    list.resize(300, 200);
    list.InsertColumn(0, QStringLiteral("Program"), 100);
    list.InsertColumn(1, QStringLiteral("Channel"), 50);
    // The addresses of these three numbers serve as item data, so after a swap each row can be
    // told apart by its pointer as well as its text.
    int a = 1, b = 2, c = 3;
    for (int* p : {&a, &b, &c}) list.InsertItem(list.GetItemCount(), QString::number(*p), p);
    list.show();
    QCoreApplication::processEvents();
    // All four signals write to one log, so the comparison further down checks their order as well
    // as their number.
    std::vector<std::string> seen;
    QObject::connect(&list, &CListCtrlEx::RowClicked,
                     [&](int r) { seen.push_back("click " + std::to_string(r)); });
    QObject::connect(&list, &CListCtrlEx::RowDoubleClicked,
                     [&](int r) { seen.push_back("double " + std::to_string(r)); });
    QObject::connect(&list, &CListCtrlEx::DragDropped,
                     [&](int r, const QPoint&) { seen.push_back("drop " + std::to_string(r)); });
    QObject::connect(&list, &CListCtrlEx::HeaderClicked,
                     [&](int c) { seen.push_back("header " + std::to_string(c)); });
    // Row positions are in viewport coordinates and are looked up anew on each call; the list is
    // shown first so that its rows are laid out.
    auto centre = [&](int r) { return list.visualItemRect(list.topLevelItem(r)).center(); };

    // Header clicks go to the header's own viewport, 10 pixels into the second column, which gives
    // section 1.
    QTest::mouseClick(
        list.header()->viewport(), Qt::LeftButton, {},
        QPoint(list.header()->sectionViewportPosition(1) + 10, list.header()->height() / 2));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, centre(1));
    EXPECT_EQ(list.GetSelectedRow(), 1);
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, centre(0));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(10, 190));  // below the rows
    // Drag the third row onto the first: a drop, no click.
    QTest::mousePress(list.viewport(), Qt::LeftButton, {}, centre(2));
    // 12 pixels is more than Qt's default drag distance of 10. The drag has to begin with this one
    // move, as the grab is checked right after it.
    QTest::mouseMove(list.viewport(), centre(2) - QPoint(0, 12));
    // From here the window system hands the mouse to the widget holding the grab; it must be
    // one that handles mouse events (the list's viewport, not the scroll area around it).
    QWidget* grabber = QWidget::mouseGrabber();
    // This has to stop the test on failure, because the moves below are sent to the grabber.
    ASSERT_EQ(grabber, list.viewport());
    // The pointer climbs in steps of 4 pixels from the third row to the first, so the list sees a
    // run of moves as in a real drag.
    for (int y = centre(2).y() - 12; y >= centre(0).y(); y -= 4)
        QTest::mouseMove(grabber, QPoint(centre(2).x(), y));
    QTest::mouseRelease(grabber, Qt::LeftButton, {}, centre(0));
    // A grab kept after the release would go on drawing all mouse input to the list.
    EXPECT_EQ(QWidget::mouseGrabber(), nullptr);
    // (The test double click may or may not start with a plain click, as a real one does.)
    seen.erase(std::remove(seen.begin(), seen.end(), std::string("click 0")), seen.end());
    EXPECT_EQ(seen,
              (std::vector<std::string>{"header 1", "click 1", "double 0", "click -1", "drop 0"}));

    // A right click marks and selects its row before the menu is asked for.
    int rightRow = -2;
    // rightRow starts at -2 because -1 already means no row, so a signal that never came cannot be
    // mistaken for one. The selection is checked inside the handler, since it must be right at the
    // moment the signal arrives.
    QObject::connect(&list, &CListCtrlEx::RowRightClicked, [&](int r, const QPoint&) {
        rightRow = r;
        EXPECT_EQ(list.GetSelectedRow(), r);
    });
    QTest::mouseClick(list.viewport(), Qt::RightButton, {}, centre(2));
    EXPECT_EQ(rightRow, 2);
    EXPECT_EQ(list.GetSelectionMark(), 2);

    // Text and data pointer have to move together, or a row would show one program and refer to
    // another.
    list.SwapRows(0, 2);
    EXPECT_EQ(list.GetItemText(0, 0), QStringLiteral("3"));
    EXPECT_EQ(list.GetItemData(0), &c);
    EXPECT_EQ(list.GetItemData(2), &a);
    EXPECT_EQ(list.HitTest(QPoint(10, 190)), -1);
}

TEST(UiTextCtrl, ReadOnlyWithoutFocusAndBackAtTheTop) {
    CTextCtrl t;
    t.resize(100, 40);
    QString text;
    // Fifty lines are far more than 40 pixels can show, so being back at the top is a real
    // condition here.
    for (int k = 0; k < 50; ++k) text += QStringLiteral("line %1\n").arg(k);
    t.SetText(text);
    EXPECT_TRUE(t.isReadOnly());
    EXPECT_EQ(t.focusPolicy(), Qt::NoFocus);
    EXPECT_EQ(t.contextMenuPolicy(), Qt::NoContextMenu);
    EXPECT_EQ(t.textCursor().position(), 0);
    // The text must come back unchanged, including the newline after the last line.
    EXPECT_EQ(t.toPlainText(), text);
}

int main(int argc, char** argv) {
    // Qt picks its platform plugin while QApplication is constructed, so the variable must be set
    // before that. The offscreen plugin lets the tests run without a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Widgets cannot be created without a QApplication, which is why these tests bring their own
    // main and keep the object alive until the last one has run.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
