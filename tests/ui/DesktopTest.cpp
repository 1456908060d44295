// Window placement fitted onto the screens, and docked pages that follow the main window's
// height (offscreen Qt).
#include <gtest/gtest.h>

#include <QApplication>

#include "tests/ui/UiTestEnv.h"
#include "ui/PlacementFit.h"

using namespace uitest;
using vorn_placement::Fit;
using vorn_placement::WantedRect;

// The size is settled first, then the position. A size below the minimum is raised, and one above
// the screen is cut to it unless the minimum itself is larger, which then stays and starts at the
// screen's corner. A window at (1600, 600) of 640 x 480 moves to 1824 - 640 = 1184 and 768 - 480 =
// 288 on the second screen.
TEST(UiPlacementFit, ClampsOntoTheScreenItOverlapsMostAndKeepsWhatFits) {
    const QList<QRect> one = {QRect(0, 0, 800, 500)};
    const QList<QRect> two = {QRect(0, 0, 800, 500), QRect(800, 0, 1024, 768)};
    const QSize min(300, 190);
    struct Case {
        const char* what;
        // Has to hold widths such as 4294967295, which do not fit the int that QRect uses.
        WantedRect wanted;
        QList<QRect> screens;
        QRect expected;
    } cases[] = {
        {"fits", {10, 20, 320, 210}, one, QRect(10, 20, 320, 210)},
        {"right of the screen", {1512, 10, 300, 190}, one, QRect(500, 10, 300, 190)},
        {"above and left", {-400, -300, 320, 200}, one, QRect(0, 0, 320, 200)},
        {"huge", {0, 0, 2000000000, 2000000000}, one, QRect(0, 0, 800, 500)},
        {"corners at the 32-bit ends",
         {-2147483647 - 1, -2147483647 - 1, 4294967295LL, 4294967295LL},
         one,
         QRect(0, 0, 800, 500)},
        {"smaller than the minimum", {100, 100, 50, 40}, one, QRect(100, 100, 300, 190)},
        {"minimum larger than the screen",
         {10, 10, 300, 190},
         {QRect(0, 0, 200, 100)},
         QRect(0, 0, 300, 190)},
        {"fits on the second screen", {900, 100, 640, 480}, two, QRect(900, 100, 640, 480)},
        {"mostly on the second screen", {1600, 600, 640, 480}, two, QRect(1184, 288, 640, 480)},
        {"on no screen: the primary", {5000, 5000, 640, 480}, two, QRect(160, 20, 640, 480)},
    };
    for (const Case& c : cases) {
        // Names the failing row of the table in the output.
        SCOPED_TRACE(c.what);
        const QRect r = Fit(c.wanted, min, c.screens);
        EXPECT_EQ(r, c.expected) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height();
    }
}

TEST(UiDockedPages, TheSettingsPageTakesTheMainWindowsTopAndHeight) {
    if (MuxFile().empty()) GTEST_SKIP() << "no test multiplex (ffmpeg missing?)";
    Env env(false);
    auto dlg = env.MakeWindow();
    // Leaves room on the left, where the page docks.
    dlg->move(700, 200);
    dlg->TogglePage(CMainDlg::kSettingsPage);
    QWidget* page = dlg->Page(CMainDlg::kSettingsPage);
    ASSERT_NE(page, nullptr);
    // Grows the window and then shrinks it, so a page that only follows upwards would fail.
    for (int extra : {0, 120, 40}) {
        SCOPED_TRACE(extra);
        dlg->resize(dlg->minimumWidth() + 30, dlg->minimumHeight() + extra);
        QCoreApplication::processEvents();
        EXPECT_EQ(page->height(), dlg->height());
        EXPECT_EQ(page->frameGeometry().top(), dlg->frameGeometry().top());
        // QRect::right() is left + width - 1, so the added 1 means that the two frames touch
        // without gap or overlap.
        EXPECT_EQ(page->frameGeometry().right() + 1, dlg->frameGeometry().left());
    }
}

int main(int argc, char** argv) {
    // Must precede QApplication, which reads it when it chooses the platform.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
