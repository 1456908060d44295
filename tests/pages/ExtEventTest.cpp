// The program information page: caption and text for the chosen event, texts kept from before
// the first opening, updates that keep the choice, the field back at its first line after
// every update, the layout when resized, and dragging the owner along.
#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>
#include <QPushButton>
#include <QScrollBar>
#include <QTest>

#include "ui/ExtEvent.h"
#include "ui/TextCtrl.h"

namespace {

// Stands in for the main window. The page holds on to it for dragging, so each test declares it
// before the page and it is destroyed after it.
class Owner : public IExtEventOwner {
public:
    QWidget window;
    QWidget* OwnerWindow() override { return &window; }
};

// Builds the event texts by hand. An empty heading leaves that event's fields at their defaults,
// which stands for "not decoded in this update". The extended text goes to the present event only,
// and without it the page text ends in a blank line, hence the "\n\n" in the expected texts.
EventDisplay Display(const std::string& present, const std::string& following,
                     const std::string& extended = {}) {
    EventDisplay d;
    if (!present.empty()) {
        d.present.decoded = true;
        d.present.heading = present;
        d.present.pageText = present + "\r\n\r\n" + extended;
    }
    if (!following.empty()) {
        d.following.decoded = true;
        d.following.heading = following;
        d.following.pageText = following + "\r\n\r\n";
    }
    return d;
}

// The field's plain text has "\n" line ends, so the "\r\n" of the event texts is expected as "\n".
QString Shown(const CExtEvent& page) {
    return page.TextField()->toPlainText();
}

TEST(ExtEvent, OpensEmptyOnTheCurrentEventAndSwitchesToTheNext) {
    Owner owner;
    CExtEvent page(owner);
    EXPECT_EQ(page.objectName(), "208");
    ASSERT_NE(page.findChild<CTextCtrl*>("1030"), nullptr);
    auto* current = page.findChild<QPushButton*>("1031");
    auto* next = page.findChild<QPushButton*>("1032");
    ASSERT_NE(current, nullptr);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(current->text(), "&Current");
    EXPECT_EQ(next->text(), "&Next");
    EXPECT_TRUE(current->isDefault());

    page.show();
    EXPECT_EQ(page.windowTitle(), "Program Information Current");
    EXPECT_EQ(Shown(page), "");

    // "&Next" with no following event known shows an empty field.
    QTest::mouseClick(next, Qt::LeftButton);
    EXPECT_FALSE(page.ShowsPresent());
    EXPECT_EQ(page.windowTitle(), "Program Information Next");
    EXPECT_EQ(Shown(page), "");

    // A new table while "&Next" is chosen: the following event shows, the choice stays.
    page.UpdateTexts(Display("22:00 - 22:30 : News", "22:30 - 23:00 : Wetter"));
    // An update replaces the texts but must not jump back to the present event while the user
    // reads the next one.
    EXPECT_FALSE(page.ShowsPresent());
    EXPECT_EQ(Shown(page), "22:30 - 23:00 : Wetter\n\n");
    QTest::mouseClick(current, Qt::LeftButton);
    EXPECT_EQ(page.windowTitle(), "Program Information Current");
    EXPECT_EQ(Shown(page), "22:00 - 22:30 : News\n\n");

    // An update that decoded only the present event keeps the following event's texts.
    page.UpdateTexts(Display("22:30 - 23:00 : Wetter", ""));
    // The empty following event was not decoded, so its former texts stay. Both headings are now
    // the same, as the present event has moved on and the following one has not.
    EXPECT_EQ(page.FollowingHeading(), "22:30 - 23:00 : Wetter");
    EXPECT_EQ(page.PresentHeading(), "22:30 - 23:00 : Wetter");
}

TEST(ExtEvent, TextsSetBeforeTheFirstOpeningAreShownWhenItOpens) {
    Owner owner;
    CExtEvent page(owner);
    // Event texts arrive decoded, as UTF-8.
    page.UpdateTexts(
        Display("20:15 - 21:45 : Der Abendfilm", "", "Ein Fall am Meer. Gr\u00FC\u00DFe."));
    EXPECT_EQ(Shown(page), "");  // not opened yet
    page.show();
    EXPECT_EQ(Shown(page),
              QString::fromUtf8("20:15 - 21:45 : Der Abendfilm\n\nEin Fall am Meer. Grüße."));
}

TEST(ExtEvent, LongTextStartsAtItsFirstLineAfterEveryUpdate) {
    Owner owner;
    CExtEvent page(owner);
    page.show();
    std::string longText;
    // Enough lines to overflow the field. The assertion on the bar's maximum below makes sure of
    // it, since without a scroll range a position of 0 would prove nothing.
    for (int i = 0; i < 200; ++i) longText += "Zeile " + std::to_string(i) + "\r\n";
    page.UpdateTexts(Display("22:00 - 22:30 : News", "", longText));
    QScrollBar* bar = page.TextField()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    EXPECT_EQ(bar->value(), 0);
    bar->setValue(bar->maximum());  // the user scrolled to the end
    page.UpdateTexts(Display("22:00 - 22:30 : News", "", longText + "Neu"));
    EXPECT_EQ(bar->value(), 0);
    bar->setValue(bar->maximum());
    // Going to the next event and back sets the long text again, which must also return to the
    // first line.
    page.OnNext();
    page.OnCurrent();
    EXPECT_EQ(bar->value(), 0);
}

TEST(ExtEvent, ResizingKeepsTheButtonsOnTheBottomEdgeAndDraggingMovesTheOwner) {
    Owner owner;
    owner.window.move(400, 300);
    CExtEvent page(owner);
    page.show();
    page.resize(300, 400);
    auto* field = page.TextField();
    auto* current = page.findChild<QPushButton*>("1031");
    auto* next = page.findChild<QPushButton*>("1032");
    const int left = field->geometry().left();
    // The field takes all the height above the button band, so only the band keeps its size when
    // the page grows.
    EXPECT_EQ(field->height(), 400 - CExtEvent::kButtonBand);
    EXPECT_EQ(field->geometry().left(), left);
    // A QRect's bottom is top + height - 1, so the last row of a page 400 high is 399.
    EXPECT_EQ(current->geometry().bottom(), 399);
    EXPECT_EQ(next->geometry().bottom(), 399);
    // Integer arithmetic from left to right: 45 * 3 / 2 = 135 / 2 = 67.
    EXPECT_EQ(current->x(), 45 * 3 / 2);  // the horizontal place stays

    const QPoint start = owner.window.pos();
    // A point on the page itself: below the field, inside the button band, and at x = 5 left of
    // the first button, which starts at 67. On a child widget the press would not start a drag of
    // the page.
    const QPoint grab(5, 395 - CExtEvent::kButtonBand / 2);
    QTest::mousePress(&page, Qt::LeftButton, {}, grab);
    // Built by hand so that it carries the held left button and the global position. The button
    // argument is NoButton because a move is not caused by a button.
    QMouseEvent move(QEvent::MouseMove, QPointF(grab + QPoint(30, 20)),
                     QPointF(page.mapToGlobal(grab + QPoint(30, 20))), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    // Delivered before the call returns, so the owner has moved by the time its position is
    // compared.
    QApplication::sendEvent(&page, &move);
    QTest::mouseRelease(&page, Qt::LeftButton, {}, grab + QPoint(30, 20));
    EXPECT_EQ(owner.window.pos(), start + QPoint(30, 20));
}

}  // namespace

int main(int argc, char** argv) {
    // Must be set before QApplication is constructed, as the platform plugin is chosen there.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    QApplication app(argc, argv);
    return RUN_ALL_TESTS();
}
