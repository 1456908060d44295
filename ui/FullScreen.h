#pragma once
// Real full screen on the desktop: whether the window manager itself puts a window into full
// screen (the EWMH full-screen state). On X11 without such a window manager a window asking for
// full screen keeps its geometry, so the video window then covers the screen itself.
namespace vorn_desktop {
// True on platforms other than X11 (the compositor or Qt's own platform does it) and on X11
// when a live window manager announces _NET_WM_STATE_FULLSCREEN; false otherwise.
bool WindowManagerDoesFullScreen();

// Asks the window manager to put a mapped window into full screen (the EWMH client message to the
// root window); nothing on platforms other than X11.
void AskWindowManagerForFullScreen(unsigned long window);
}  // namespace vorn_desktop
