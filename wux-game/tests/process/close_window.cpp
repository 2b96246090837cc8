#include "close_window.hpp"

#include <X11/Xlib.h>

namespace wux::testing {
namespace {

::Window find_window(Display* d, ::Window at, const std::string& title) {
    char* name = nullptr;
    if (XFetchName(d, at, &name) && name) {
        const bool hit = title == name;
        XFree(name);
        if (hit) return at;
    }
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, at, &root, &parent, &children, &count)) return 0;
    ::Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) found = find_window(d, children[i], title);
    if (children) XFree(children);
    return found;
}

}  // namespace

bool close_window(const std::string& title) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    const ::Window w = find_window(d, DefaultRootWindow(d), title);
    if (w) {
        XEvent ev{};
        ev.xclient.type = ClientMessage;
        ev.xclient.window = w;
        ev.xclient.message_type = XInternAtom(d, "WM_PROTOCOLS", False);
        ev.xclient.format = 32;
        ev.xclient.data.l[0] = long(XInternAtom(d, "WM_DELETE_WINDOW", False));
        ev.xclient.data.l[1] = CurrentTime;
        XSendEvent(d, w, False, NoEventMask, &ev);
        XFlush(d);
    }
    XCloseDisplay(d);
    return w != 0;
}

}  // namespace wux::testing
