#include "close_window.hpp"

#include <string_view>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

namespace wux::testing {
namespace {

// Windows of other tests come and go while the tree is walked: a request on
// one that has just gone fails, which must not end this process.
int ignore_errors(Display*, XErrorEvent*) { return 0; }

// The process id the window's owner put on it (_NET_WM_PID), or -1.
long window_pid(Display* d, ::Window w) {
    const Atom prop = XInternAtom(d, "_NET_WM_PID", True);
    if (prop == 0) return -1;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    long pid = -1;
    if (XGetWindowProperty(d, w, prop, 0, 1, False, XA_CARDINAL, &type, &format, &items, &after, &data) == Success &&
        data) {
        if (type == XA_CARDINAL && format == 32 && items == 1) pid = *reinterpret_cast<long*>(data);
        XFree(data);
    }
    return pid;
}

::Window find_window(Display* d, ::Window at, const std::string& title, int pid) {
    char* name = nullptr;
    if (XFetchName(d, at, &name) && name) {
        // The game names the level in its title once one is built.
        const std::string_view shown(name);
        const bool hit = shown == title || (shown.starts_with(title) && shown.substr(title.size()).starts_with(" - "));
        XFree(name);
        if (hit && window_pid(d, at) == pid) return at;
    }
    ::Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, at, &root, &parent, &children, &count)) return 0;
    ::Window found = 0;
    for (unsigned i = 0; i < count && !found; ++i) found = find_window(d, children[i], title, pid);
    if (children) XFree(children);
    return found;
}

}  // namespace

bool close_window(const std::string& title, int pid) {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return false;
    const auto previous = XSetErrorHandler(ignore_errors);
    const ::Window w = find_window(d, DefaultRootWindow(d), title, pid);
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
    XSync(d, False);  // errors of this search arrive while the handler is set
    XSetErrorHandler(previous);
    XCloseDisplay(d);
    return w != 0;
}

}  // namespace wux::testing
