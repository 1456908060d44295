#pragma once
// CVideoWindow: the separate window that shows the picture: a frameless, resizable tool window
// (no task-bar button) that can be dragged anywhere on its surface, toggles real full screen
// with a double click or F11 (Escape leaves it), hides the cursor in full screen after 3 s without
// a diagonal mouse move, brings the main window back with a right click and keeps the screen saver
// away while it exists. It paints the last frame of the graph's video renderer, keeping the aspect
// ratio, then the on-screen display; black when there is no picture. Closing it ends the program.
#include <QImage>
#include <QPoint>
#include <QTimer>
#include <QWidget>
#include <atomic>
#include <functional>
#include <mutex>

#include "graph/IVideoWindow.h"
#include "ui/ScreenSaverInhibitor.h"

class COsd;
class CPictureNotes;

class CVideoWindow : public QWidget, public IVideoWindow {
    Q_OBJECT
public:
    static constexpr int kScreenSaverTimerId = 998;
    static constexpr int kCursorTimerId = 999;
    static constexpr int kScreenSaverPeriodMs = 30000;
    static constexpr int kCursorPeriodMs = 3000;
    static constexpr const char* kClassName = "VORN-TV Video Window";

    // What the window asks of the rest of the viewer; unset hooks answer false / do nothing.
    struct Hooks {
        std::function<bool()> graphRunning;
        std::function<bool()> mainInTray;
        std::function<void()> bringMainBack;    // right click: tray icon away, main window shown
        std::function<void()> resizeVideo;      // CGraphManager::ResizeVideo
        std::function<void()> quit;             // the program ends (closed by the user)
        std::function<void()> screenSaverPing;  // replaces the desktop call (tests)
    };

    // `closing` and `fullScreen` are the windows' state (WindowState).
    CVideoWindow(COsd* osd, std::atomic<int>* closing, std::atomic<int>* fullScreen);
    ~CVideoWindow() override;

    void SetHooks(Hooks hooks) { m_hooks = std::move(hooks); }
    // The notes painted over the picture after the on-screen display (borrowed; null: none).
    void SetNotes(CPictureNotes* notes);
    // The cursor the window shows over `edges` of its resize border (the arrow inside).
    static Qt::CursorShape CursorForEdges(Qt::Edges edges);
    // Creates the window at left 100, top 10, 640 x 480 (or the stored placement when it is a
    // whole record), at the bottom of the window order, shown without activation when asked.
    bool Create(bool showNoActivate, const QByteArray& storedPlacement = {});

    // IVideoWindow
    void PresentFrame(const VideoFrame& frame) override;
    void Clear() override;
    void ClientSize(int* width, int* height) const override;

    // The tray-front rule: topmost while the main window is in the tray.
    void TrayFrontRule();
    void SetTopmost(bool on);
    bool IsTopmost() const;
    // Double click, F11: full screen on, or back to the geometry the window had before.
    void ToggleFullScreen();
    bool IsFullScreen() const;
    bool HasFrame() const;
    // Shows the mouse cursor over the window again (hidden in full screen after 3 s).
    void ShowCursor();
    // Frames shown since creation (painted ones) and presented ones.
    quint64 FramesPresented() const { return m_presented.load(); }
    bool CursorHidden() const { return m_cursorHidden; }
    bool IsTimerActive(int id) const;
    int ScreenSaverPings() const { return m_pings; }
    bool ScreenSaverInhibited() const { return m_inhibitor.Held(); }
    // Where the picture goes inside the client area, keeping the display aspect ratio.
    static QRect PictureRect(const QSize& client, int displayWidth, int height);
    // Where the current frame is drawn (empty without one).
    QRect CurrentPictureRect() const;

signals:
    void FramePresented();  // queued to the user-interface thread, once per frame

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    bool GraphRunning() const { return m_hooks.graphRunning && m_hooks.graphRunning(); }
    void OnCursorTimer();
    void PingScreenSaver();
    Qt::Edges EdgesAt(const QPoint& pos) const;

    COsd* m_osd;
    CPictureNotes* m_notes = nullptr;
    std::atomic<int>* m_closing;
    std::atomic<int>* m_fullScreen;
    Hooks m_hooks;
    mutable std::mutex m_frameLock;
    VideoFrame m_frame;  // kept while shown; guarded by m_frameLock
    std::atomic<quint64> m_presented{0};
    std::atomic<bool> m_updatePending{false};
    QRect m_paintedPicture;  // where the last paint drew the picture (user-interface thread)
    bool m_dragging = false;
    QPoint m_lastDrag;
    QRect m_normalGeometry;  // before full screen
    QPoint m_lastFullScreenPos{-100000, -100000};
    bool m_cursorHidden = false;
    bool m_topmost = false;
    int m_pings = 0;
    QTimer m_screenSaver;
    QTimer m_cursor;
    CScreenSaverInhibitor m_inhibitor;  // held while a picture plays
};
