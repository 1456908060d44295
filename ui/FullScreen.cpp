/*
 * Talks to the X server over Qt's own xcb connection to find out whether the window manager
 * handles full screen, and to ask it for that state. The query follows the root window's check
 * property to the manager's own window, then searches the list of supported atoms. Platforms other
 * than xcb skip all of this: the query answers true at once and the request does nothing.
 */
#include "ui/FullScreen.h"

#include <QGuiApplication>

#if VORN_HAVE_XCB
#include <xcb/xcb.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <vector>
#endif

namespace vorn_desktop {

#if VORN_HAVE_XCB
namespace {

// Each call waits for a round trip to the server.
xcb_atom_t Atom(xcb_connection_t* c, const char* name) {
    // The 1 means only if it exists: a name no client has registered yields XCB_ATOM_NONE and is
    // not created, which callers read as the feature being absent.
    auto cookie = xcb_intern_atom(c, 1, static_cast<uint16_t>(std::strlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(c, cookie, nullptr);
    const xcb_atom_t atom = reply ? reply->atom : xcb_atom_t{XCB_ATOM_NONE};
    std::free(reply);
    return atom;
}

// The first 32-bit values of a property (at most `max`); none when it is absent or the window
// is gone (an error reply, never fatal over xcb).
int ReadCardinals(xcb_connection_t* c, xcb_window_t w, xcb_atom_t property, xcb_atom_t type,
                  uint32_t* out, int max) {
    // The length is counted in 32-bit units, so it equals the number of values wanted.
    auto cookie = xcb_get_property(c, 0, w, property, type, 0, static_cast<uint32_t>(max));
    xcb_get_property_reply_t* reply = xcb_get_property_reply(c, cookie, nullptr);
    int n = 0;
    // An absent property has format 0, and one of another type comes back without data, so both
    // end with a count of 0.
    if (reply && reply->format == 32) {
        // The reply gives its length in bytes: 12 bytes are 3 values. The limit keeps the copy
        // within the caller's array.
        n = std::min(max, xcb_get_property_value_length(reply) / 4);
        std::memcpy(out, xcb_get_property_value(reply), static_cast<std::size_t>(n) * 4);
    }
    // xcb replies are allocated with malloc and belong to the caller; free accepts the null of a
    // failed request.
    std::free(reply);
    return n;
}

bool X11WindowManagerDoesFullScreen(xcb_connection_t* c) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    const xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    if (!it.rem) return false;
    const xcb_window_t root = it.data->root;
    const xcb_atom_t check = Atom(c, "_NET_SUPPORTING_WM_CHECK");
    if (check == XCB_ATOM_NONE) return false;
    // A live window manager keeps the same property on its own check window; one left behind
    // by a window manager that ended names a window that is gone.
    uint32_t wm = 0, self = 0;
    if (ReadCardinals(c, root, check, XCB_ATOM_WINDOW, &wm, 1) != 1 || !wm) return false;
    if (ReadCardinals(c, wm, check, XCB_ATOM_WINDOW, &self, 1) != 1 || self != wm) return false;
    const xcb_atom_t supported = Atom(c, "_NET_SUPPORTED");
    const xcb_atom_t fullScreen = Atom(c, "_NET_WM_STATE_FULLSCREEN");
    if (supported == XCB_ATOM_NONE || fullScreen == XCB_ATOM_NONE) return false;
    // Only the first 1024 announced atoms are searched.
    constexpr int kMaxAtoms = 1024;
    std::vector<uint32_t> atoms(kMaxAtoms);
    const int n = ReadCardinals(c, root, supported, XCB_ATOM_ATOM, atoms.data(), kMaxAtoms);
    for (int i = 0; i < n; ++i)
        if (atoms[i] == fullScreen) return true;
    return false;
}

// The state is not written to the window directly, because for a mapped window EWMH leaves that
// change to the window manager.
void X11AskFullScreen(xcb_connection_t* c, xcb_window_t w) {
    const xcb_setup_t* setup = xcb_get_setup(c);
    const xcb_screen_iterator_t it = xcb_setup_roots_iterator(setup);
    if (!it.rem) return;
    // Zeroing the event leaves data32[2] at 0, which says that no second state is to be changed
    // along with the first.
    xcb_client_message_event_t event{};
    event.response_type = XCB_CLIENT_MESSAGE;
    event.format = 32;
    event.window = w;
    event.type = Atom(c, "_NET_WM_STATE");
    event.data.data32[0] = 1;  // add
    event.data.data32[1] = Atom(c, "_NET_WM_STATE_FULLSCREEN");
    event.data.data32[3] = 1;  // asked by a normal application
    // The message goes to the root window with the two substructure masks, which is where a window
    // manager listens for such requests.
    xcb_send_event(c, 0, it.data->root,
                   XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY | XCB_EVENT_MASK_SUBSTRUCTURE_REDIRECT,
                   reinterpret_cast<const char*>(&event));
    // xcb buffers requests and no reply is awaited here, so without the flush the message could
    // stay unsent.
    xcb_flush(c);
}

// The connection is borrowed from Qt, so callers must not disconnect it.
xcb_connection_t* X11Connection() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    if (auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>())
        return x11->connection();
    return nullptr;
}

}  // namespace
#endif

bool WindowManagerDoesFullScreen() {
    if (QGuiApplication::platformName() != QLatin1String("xcb")) return true;
#if VORN_HAVE_XCB
    if (xcb_connection_t* c = X11Connection()) return X11WindowManagerDoesFullScreen(c);
#endif
    // Reached on X11 when the build lacks xcb or Qt gives no connection; the caller then has to
    // treat full screen as unsupported.
    return false;
}

void AskWindowManagerForFullScreen(unsigned long window) {
#if VORN_HAVE_XCB
    if (xcb_connection_t* c = X11Connection())
        X11AskFullScreen(c, static_cast<xcb_window_t>(window));
#endif
    (void)window;
}

}  // namespace vorn_desktop
