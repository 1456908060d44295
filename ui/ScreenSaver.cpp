// Keeps the screen from blanking: X11's screen-saver reset on the xcb platform; nothing on
// other platforms (offscreen tests).
#include <QGuiApplication>

#if VORN_HAVE_X11
#include <X11/Xlib.h>
#endif

void ResetDesktopScreenSaver() {
#if VORN_HAVE_X11
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return;
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) {
        if (Display* d = x11->display()) {
            XResetScreenSaver(d);
            XFlush(d);
        }
    }
#endif
}
