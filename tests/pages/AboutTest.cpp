// The about box: its texts for a found and a missing driver, closing by a click anywhere, and
// the about command opening at most one box.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLabel>
#include <QTest>
#include <QTimer>

#include "ui/About.h"

namespace {

TEST(About, CaptionVersionAndDriverLines) {
    CAbout box("2.0.8");
    EXPECT_EQ(box.windowTitle(), "About Orvane");
    EXPECT_EQ(box.VersionLine(), "Orvane Version: 1.2.5");
    EXPECT_EQ(box.DriverLine(), "Driver Version: 2.0.8");
    EXPECT_EQ(box.objectName(), "264");
    auto* version = box.findChild<QLabel*>("1107");
    ASSERT_NE(version, nullptr);
    EXPECT_EQ(version->text(), "Orvane Version: 1.2.5");
    ASSERT_NE(box.findChild<QLabel*>("1109"), nullptr);
}

TEST(About, DriverLineFromTheVersionText) {
    const std::pair<const char*, const char*> cases[] = {
        {"2.0.8", "Driver Version: 2.0.8"},
        {"2.1.0.17", "Driver Version: 2.1.0"},
        {"", "Driver"},
        {"unknown", "Driver"},
        {"2.0", "Driver"},
        {"2.0.8x", "Driver"},
        {"99999.0.1", "Driver"},               // a part beyond 16 bits is no file version
        {"2.0.8\n", "Driver Version: 2.0.8"},  // a version file's line end
        {" 2.0.8 ", "Driver Version: 2.0.8"},
        {"2.0.8.", "Driver"},
        {"2.0.8.1.5", "Driver"},  // more than four parts
        {"-1.0.8", "Driver"},
        {"+2.0.8", "Driver"},
        {"2. 0.8", "Driver"},
        {"2..8", "Driver"},
        {"99999999999999999999.0.1", "Driver"},
    };
    for (const auto& [text, line] : cases)
        EXPECT_EQ(CAbout::FormatDriverLine(text), QString::fromUtf8(line)) << text;
}

TEST(About, ClickAnywhereCloses) {
    for (const char* childName : {"265", "1107", "1109"}) {
        CAbout box("2.0.8");
        box.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
        auto* child = box.findChild<QLabel*>(childName);
        ASSERT_NE(child, nullptr);
        // Through the window, as a real click arrives: the picture and the texts let it through.
        QTest::mouseClick(box.windowHandle(), Qt::LeftButton, {}, child->geometry().center());
        EXPECT_FALSE(box.isVisible()) << childName;
        EXPECT_EQ(box.result(), QDialog::Accepted);
    }
    CAbout box("");
    box.show();
    QTest::keyClick(&box, Qt::Key_Escape);
    EXPECT_FALSE(box.isVisible());
}

TEST(About, CommandOpensAtMostOneBox) {
    bool open = true;  // a box is already shown
    EXPECT_FALSE(RunAboutCommand(open, "2.0.8", nullptr));
    EXPECT_TRUE(open);

    open = false;
    bool flagWhileShown = false;
    bool secondOpened = true;
    QTimer::singleShot(0, [&] {
        flagWhileShown = open;
        secondOpened = RunAboutCommand(open, "2.0.8", nullptr);  // e.g. the tray's "&About..."
        if (QWidget* box = QApplication::activeModalWidget()) box->close();
    });
    EXPECT_TRUE(RunAboutCommand(open, "2.0.8", nullptr));
    EXPECT_TRUE(flagWhileShown);
    EXPECT_FALSE(secondOpened);
    EXPECT_FALSE(open);
}

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
