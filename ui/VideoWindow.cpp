#include "ui/VideoWindow.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScreen>
#include <QShortcut>
#include <QWindow>

#include "graph/VideoRenderer.h"
#include "ui/FullScreen.h"
#include "ui/PictureNotes.h"
#include "ui/Osd.h"
#include "ui/PlacementFit.h"
#include "app/PlacementRecord.h"

// The desktop's screen saver is told that the display is in use (ScreenSaver.cpp).
void ResetDesktopScreenSaver();

namespace {
constexpr int kResizeBorder = 6;
}

CVideoWindow::CVideoWindow(COsd* osd, std::atomic<int>* closing, std::atomic<int>* fullScreen)
    : QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint),
      m_osd(osd),
      m_closing(closing),
      m_fullScreen(fullScreen) {
    setObjectName(QString::fromLatin1(kClassName));
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setMouseTracking(true);
    setCursor(Qt::ArrowCursor);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, Qt::black);
    setPalette(pal);
    m_screenSaver.setInterval(kScreenSaverPeriodMs);
    m_screenSaver.setObjectName(QString::number(kScreenSaverTimerId));
    connect(&m_screenSaver, &QTimer::timeout, this, &CVideoWindow::PingScreenSaver);
    m_cursor.setInterval(kCursorPeriodMs);
    m_cursor.setObjectName(QString::number(kCursorTimerId));
    connect(&m_cursor, &QTimer::timeout, this, &CVideoWindow::OnCursorTimer);
    if (m_osd) m_osd->SetSurface(this);
    // As desktop players do: F11 toggles full screen, Escape leaves it. Shortcuts are taken
    // before the key press is dispatched, so the main window's key handling still sees the
    // other keys of this window.
    auto* toggle = new QShortcut(QKeySequence(Qt::Key_F11), this);
    toggle->setContext(Qt::WindowShortcut);
    connect(toggle, &QShortcut::activated, this, &CVideoWindow::ToggleFullScreen);
    auto* leave = new QShortcut(QKeySequence(Qt::Key_Escape), this);
    leave->setContext(Qt::WindowShortcut);
    connect(leave, &QShortcut::activated, this, [this] {
        if (IsFullScreen()) ToggleFullScreen();
    });
}

CVideoWindow::~CVideoWindow() {
    m_inhibitor.Release();
    m_screenSaver.stop();
    m_cursor.stop();
    if (m_osd && m_osd->Surface() == this) m_osd->SetSurface(nullptr);
}

bool CVideoWindow::Create(bool showNoActivate, const QByteArray& storedPlacement) {
    setGeometry(100, 10, 640, 480);
    if (auto p = PlacementRecord::FromBytes(storedPlacement)) {
        // A stored full-screen state would start maximised; the record says normal (5).
        const QRect r = vorn_placement::FitRecord(*p, *this);
        if (r.width() > 0 && r.height() > 0) setGeometry(r);
    }
    setGeometry(vorn_placement::FitCurrent(*this));
    if (showNoActivate) setAttribute(Qt::WA_ShowWithoutActivating);
    show();
    lower();
    if (!windowHandle()) return false;
    update();
    m_screenSaver.start();
    return true;
}

void CVideoWindow::PresentFrame(const VideoFrame& frame) {
    if (!frame.IsValid()) return;
    {
        std::lock_guard<std::mutex> lock(m_frameLock);
        m_frame = frame;
    }
    ++m_presented;
    // One repaint request outstanding at a time; the paint takes the newest frame.
    if (!m_updatePending.exchange(true)) {
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_updatePending = false;
                m_inhibitor.Inhibit();  // a picture plays
                // A picture in the place of the last one repaints only itself: the bars around
                // it and what the OSD drew on them stay as they are.
                const QRect target = CurrentPictureRect();
                if (!target.isEmpty() && target == m_paintedPicture)
                    update(target);
                else
                    update();
                emit FramePresented();
            },
            Qt::QueuedConnection);
    }
}

void CVideoWindow::Clear() {
    {
        std::lock_guard<std::mutex> lock(m_frameLock);
        m_frame = VideoFrame{};
    }
    // The picture stopped: the screen saver may come again.
    QMetaObject::invokeMethod(
        this, [this] { m_inhibitor.Release(); }, Qt::AutoConnection);
    update();
}

void CVideoWindow::ClientSize(int* width, int* height) const {
    if (width) *width = this->width();
    if (height) *height = this->height();
}

bool CVideoWindow::HasFrame() const {
    std::lock_guard<std::mutex> lock(m_frameLock);
    return m_frame.IsValid();
}

QRect CVideoWindow::PictureRect(const QSize& client, int displayWidth, int height) {
    // The renderer fits pictures with the same arithmetic, so a fitted frame is a plain copy.
    int w = 0, h = 0;
    CVideoRenderer::FitPicture(client.width(), client.height(), displayWidth, height, &w, &h);
    if (w == 0) return {};
    return QRect((client.width() - w) / 2, (client.height() - h) / 2, w, h);
}

QRect CVideoWindow::CurrentPictureRect() const {
    std::lock_guard<std::mutex> lock(m_frameLock);
    if (!m_frame.IsValid()) return {};
    return PictureRect(size(), m_frame.DisplayWidth(), m_frame.height);
}

void CVideoWindow::paintEvent(QPaintEvent* event) {
    QPainter p(this);
    VideoFrame frame;
    {
        std::lock_guard<std::mutex> lock(m_frameLock);
        frame = m_frame;
    }
    QRect target;
    if (frame.IsValid()) target = PictureRect(size(), frame.DisplayWidth(), frame.height);
    // Black where no picture lies (the bars, or all of it without a picture).
    for (const QRect& r : event->region().subtracted(QRegion(target))) p.fillRect(r, Qt::black);
    if (!target.isEmpty()) {
        QImage img(frame.data, frame.width, frame.height, frame.stride, QImage::Format_RGB32);
        // A fitted frame is a plain copy; only a frame of another size is scaled.
        p.setRenderHint(QPainter::SmoothPixmapTransform, img.size() != target.size());
        p.drawImage(target, img);
    }
    m_paintedPicture = target;
    if (m_osd) m_osd->Paint(p, rect());
    if (m_notes) m_notes->Paint(p, rect());
}

void CVideoWindow::SetNotes(CPictureNotes* notes) {
    m_notes = notes;
    if (m_notes) m_notes->SetSurface(this);
    update();
}

Qt::CursorShape CVideoWindow::CursorForEdges(Qt::Edges edges) {
    const bool left = edges & Qt::LeftEdge, right = edges & Qt::RightEdge;
    const bool top = edges & Qt::TopEdge, bottom = edges & Qt::BottomEdge;
    if ((top && left) || (bottom && right)) return Qt::SizeFDiagCursor;
    if ((top && right) || (bottom && left)) return Qt::SizeBDiagCursor;
    if (left || right) return Qt::SizeHorCursor;
    if (top || bottom) return Qt::SizeVerCursor;
    return Qt::ArrowCursor;
}

void CVideoWindow::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (!isMaximized() && GraphRunning() && m_hooks.resizeVideo) m_hooks.resizeVideo();
    TrayFrontRule();
}

Qt::Edges CVideoWindow::EdgesAt(const QPoint& pos) const {
    Qt::Edges e;
    if (isMaximized() || IsFullScreen()) return e;
    if (pos.x() < kResizeBorder) e |= Qt::LeftEdge;
    if (pos.x() >= width() - kResizeBorder) e |= Qt::RightEdge;
    if (pos.y() < kResizeBorder) e |= Qt::TopEdge;
    if (pos.y() >= height() - kResizeBorder) e |= Qt::BottomEdge;
    return e;
}

void CVideoWindow::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        // The edges keep the sizing frame of a captionless window.
        const Qt::Edges edges = EdgesAt(event->position().toPoint());
        if (edges && windowHandle() && windowHandle()->startSystemResize(edges)) return;
        m_dragging = true;
        m_lastDrag = event->globalPosition().toPoint();
        grabMouse();
        return;
    }
    if (event->button() == Qt::RightButton) {
        SetTopmost(false);
        if (m_hooks.bringMainBack) m_hooks.bringMainBack();
        ShowCursor();
        if (GraphRunning()) m_cursor.start();
        return;
    }
    QWidget::mousePressEvent(event);
}

void CVideoWindow::mouseMoveEvent(QMouseEvent* event) {
    const QPoint pos = event->position().toPoint();
    if (m_fullScreen && *m_fullScreen) {
        // Only a move along both axes counts (some remote controls jiggle one axis).
        if (pos.x() != m_lastFullScreenPos.x() && pos.y() != m_lastFullScreenPos.y()) {
            m_lastFullScreenPos = pos;
            ShowCursor();
            if (GraphRunning()) m_cursor.start();
        }
    } else if (m_dragging) {
        const QPoint g = event->globalPosition().toPoint();
        if (frameGeometry().contains(g)) {
            move(this->pos() + (g - m_lastDrag));
            m_lastDrag = g;
        }
    } else if (!m_cursorHidden) {
        // The border a press resizes shows the resize cursor of its edge.
        const Qt::CursorShape shape = CursorForEdges(EdgesAt(pos));
        if (cursor().shape() != shape) setCursor(shape);
    }
}

void CVideoWindow::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) {
        m_dragging = false;
        releaseMouse();
        TrayFrontRule();
    }
}

void CVideoWindow::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton) ToggleFullScreen();
}

bool CVideoWindow::IsFullScreen() const {
    return m_fullScreen ? *m_fullScreen != 0 : isFullScreen();
}

void CVideoWindow::ToggleFullScreen() {
    // Real full screen through the window manager (the EWMH full-screen state); without one
    // the window covers its screen itself, so the state is what the window really got.
    // Window managers put only normal windows into full screen, not tool windows: the window
    // is a normal one while it covers the screen (changing the type re-creates the native
    // window, which the picture does not depend on).
    if (IsFullScreen()) {
        showNormal();
        setWindowFlag(Qt::Tool, true);
        if (m_normalGeometry.isValid()) setGeometry(m_normalGeometry);
        show();
        if (m_fullScreen) *m_fullScreen = 0;
        m_cursor.stop();
        ShowCursor();
        // The keys (F11 again, the channel keys) go on working at once.
        activateWindow();
        setFocus(Qt::OtherFocusReason);
    } else {
        m_normalGeometry = geometry();
        QScreen* s = screen();
        setWindowFlag(Qt::Tool, false);
        showFullScreen();
        if (!vorn_desktop::WindowManagerDoesFullScreen()) {
            if (s) setGeometry(s->geometry());
        } else {
            // The type change withdrew the window and mapped it again. Qt wrote the full-screen
            // state on it before the map, and a window manager that handles the withdrawal late
            // (a busy machine) removes it with the withdrawal. A request sent after the map
            // reaches the window manager after it manages the window again, so it holds.
            vorn_desktop::AskWindowManagerForFullScreen(winId());
        }
        if (m_fullScreen) *m_fullScreen = 1;
    }
    if (GraphRunning() && m_hooks.resizeVideo) m_hooks.resizeVideo();
    TrayFrontRule();
}

void CVideoWindow::closeEvent(QCloseEvent* event) {
    // Closed by the user: the program ends (unless it is already closing).
    if (m_closing && !*m_closing) {
        *m_closing = 1;
        if (m_hooks.quit) QMetaObject::invokeMethod(this, m_hooks.quit, Qt::QueuedConnection);
    }
    event->accept();
}

void CVideoWindow::TrayFrontRule() {
    if (m_hooks.mainInTray && m_hooks.mainInTray()) SetTopmost(true);
}

void CVideoWindow::SetTopmost(bool on) {
    if (on == m_topmost) return;
    m_topmost = on;
    const bool wasVisible = isVisible();
    const QRect g = geometry();
    setWindowFlag(Qt::WindowStaysOnTopHint, on);  // re-creates the native window: show again
    setGeometry(g);
    if (wasVisible) {
        setAttribute(Qt::WA_ShowWithoutActivating);
        show();
    }
}

bool CVideoWindow::IsTopmost() const {
    return m_topmost;
}

void CVideoWindow::ShowCursor() {
    m_cursorHidden = false;
    setCursor(Qt::ArrowCursor);
}

void CVideoWindow::OnCursorTimer() {
    if (QGuiApplication::focusWindow() != windowHandle() && !isActiveWindow())
        return;  // fires again
    m_cursor.stop();
    if (m_fullScreen && *m_fullScreen) {
        m_cursorHidden = true;
        setCursor(Qt::BlankCursor);
    }
}

bool CVideoWindow::IsTimerActive(int id) const {
    if (id == kScreenSaverTimerId) return m_screenSaver.isActive();
    if (id == kCursorTimerId) return m_cursor.isActive();
    return false;
}

void CVideoWindow::PingScreenSaver() {
    ++m_pings;
    if (m_hooks.screenSaverPing) {
        m_hooks.screenSaverPing();
        return;
    }
    // The desktop's inhibition when its service granted one, else the X11 reset.
    if (HasFrame()) m_inhibitor.Retry();
    if (!m_inhibitor.Held()) ResetDesktopScreenSaver();
}
