// The video window's repaints: a picture in the place of the last one repaints only itself,
// the bars around it only when the picture's place changes.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPaintEvent>
#include <QRegion>
#include <memory>
#include <vector>

#include "ui/VideoWindow.h"

namespace {
class PaintLog : public QObject {
public:
    std::vector<QRegion> regions;
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint)
            regions.push_back(static_cast<QPaintEvent*>(event)->region());
        return false;
    }
};

// A BGRx picture of one colour; the frame owns its pixels.
VideoFrame Picture(int width, int height) {
    auto pixels = std::make_shared<std::vector<std::uint8_t>>(
        static_cast<std::size_t>(width) * height * 4, 0x80);
    VideoFrame f;
    f.data = pixels->data();
    f.width = width;
    f.height = height;
    f.stride = width * 4;
    f.keepAlive = pixels;
    return f;
}

// Runs the event loop until `log` holds `count` paints (bounded far above what it needs).
bool PaintsReach(PaintLog& log, std::size_t count) {
    QElapsedTimer t;
    t.start();
    while (log.regions.size() < count && t.elapsed() < 5000)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    return log.regions.size() >= count;
}
}  // namespace

TEST(UiVideoWindow, APictureInThePlaceOfTheLastRepaintsOnlyItself) {
    CVideoWindow window(nullptr, nullptr, nullptr);
    ASSERT_TRUE(window.Create(true, {}));
    PaintLog log;
    window.installEventFilter(&log);
    const QRect whole = window.rect();
    // The window's first paint, without a picture.
    ASSERT_TRUE(PaintsReach(log, 1));
    log.regions.clear();

    const QRect wide = CVideoWindow::PictureRect(window.size(), 640, 360);
    ASSERT_LT(wide.height(), whole.height()) << "a 16:9 picture leaves bars";
    // The first picture: the whole window (the bars are drawn around it).
    window.PresentFrame(Picture(640, 360));
    ASSERT_TRUE(PaintsReach(log, 1));
    EXPECT_EQ(log.regions.back(), QRegion(whole));
    // The next ones in the same place: only the picture.
    for (int k = 0; k < 3; ++k) {
        window.PresentFrame(Picture(640, 360));
        ASSERT_TRUE(PaintsReach(log, 2 + k));
        EXPECT_EQ(log.regions.back(), QRegion(wide)) << k;
    }
    // A picture of another shape moves the bars: the whole window again.
    window.PresentFrame(Picture(480, 480));
    ASSERT_TRUE(PaintsReach(log, 5));
    EXPECT_EQ(log.regions.back(), QRegion(whole));
    // A resize repaints everything, and the picture after it too (its place changed).
    window.resize(whole.width() - 40, whole.height());
    window.PresentFrame(Picture(480, 480));
    const std::size_t before = log.regions.size();
    ASSERT_TRUE(PaintsReach(log, before + 1));
    EXPECT_EQ(log.regions.back(), QRegion(window.rect()));
}
