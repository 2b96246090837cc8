// The clipboard under X11, kept apart from SDL's.
//
// SDL's X11 clipboard answers another program's paste only when the owning
// program pumps its events, once a frame; and a paste that waits more than a
// second for its answer gives up and takes the clipboard over with an empty
// text, so a game in a long frame (a level loading, a loaded machine) loses
// the text for every program on the display. Here the text is served from a
// thread of its own, on a display connection of its own, whatever the frames
// do; and a paste that gets no answer leaves the clipboard as it is.
#include "engine/window/x11_clipboard.hpp"

#include <algorithm>
#include <chrono>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/log.hpp"

// Xlib's last: its macros take names other headers use.
#include <SDL.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace wux::engine::x11_clipboard {

namespace {

using namespace std::chrono_literals;

// How long a paste waits for the owner's answer.
constexpr auto kPasteWait = 3s;

bool on_x11() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && std::strcmp(driver, "x11") == 0;
}

struct Atoms {
    Atom clipboard, utf8, targets, text, property;
    explicit Atoms(Display* d)
        : clipboard(XInternAtom(d, "CLIPBOARD", False)),
          utf8(XInternAtom(d, "UTF8_STRING", False)),
          targets(XInternAtom(d, "TARGETS", False)),
          text(XInternAtom(d, "TEXT", False)),
          property(XInternAtom(d, "WUX_CLIPBOARD", False)) {}
};

// X errors on this file's connections (a requestor window gone before its
// answer) are ignored; the others go to the handler that was there before.
XErrorHandler g_previous = nullptr;
std::mutex g_displays_mutex;
std::vector<Display*> g_displays;

int on_error(Display* d, XErrorEvent* e) {
    {
        std::lock_guard lock(g_displays_mutex);
        if (std::find(g_displays.begin(), g_displays.end(), d) != g_displays.end()) return 0;
    }
    return g_previous ? g_previous(d, e) : 0;
}

Display* open_display() {
    Display* d = XOpenDisplay(nullptr);
    if (!d) return nullptr;
    std::lock_guard lock(g_displays_mutex);
    if (g_displays.empty() && !g_previous) g_previous = XSetErrorHandler(&on_error);
    g_displays.push_back(d);
    return d;
}

void close_display(Display* d) {
    {
        std::lock_guard lock(g_displays_mutex);
        std::erase(g_displays, d);
    }
    XCloseDisplay(d);
}

// Connections to displays that went away, kept for good.
std::vector<Display*>& gone() {
    static auto* const list = new std::vector<Display*>;
    return *list;
}

// The owner of the clipboard: a thread that answers every paste at once.
class Server {
public:
    ~Server() {
        if (!thread_.joinable()) return;
        {
            std::lock_guard lock(mutex_);
            stop_ = true;
        }
        wake();
        thread_.join();
        if (!broken_) close_display(display_);
        ::close(pipe_[0]);
        ::close(pipe_[1]);
    }

    bool set(std::string_view text) {
        std::unique_lock lock(mutex_);
        if (broken_) {
            // The display went away: a new connection, when there is a display again.
            thread_.join();
            ::close(pipe_[0]);
            ::close(pipe_[1]);
            gone().push_back(display_);  // closing it would end the process
            broken_ = owner_ = false;
        }
        if (!thread_.joinable() && !start()) return false;
        text_ = std::string(text);
        claim_ = true;
        ++asked_;
        const std::uint64_t mine = asked_;
        lock.unlock();
        wake();
        lock.lock();
        done_.wait_for(lock, kPasteWait, [&] { return answered_ >= mine; });
        return answered_ >= mine && owner_;
    }

private:
    bool start() {
        display_ = open_display();
        if (!display_) return false;
        if (::pipe(pipe_) != 0) {
            close_display(display_);
            display_ = nullptr;
            return false;
        }
        window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
        atoms_.emplace(display_);
        XFlush(display_);
        thread_ = std::thread([this] { serve(); });
        return true;
    }

    // The server closed the connection.
    bool ended() const {
        char c = 0;
        return ::recv(ConnectionNumber(display_), &c, 1, MSG_PEEK | MSG_DONTWAIT) == 0;
    }

    void wake() {
        const char c = 0;
        [[maybe_unused]] const auto n = ::write(pipe_[1], &c, 1);
    }

    void answer(const XSelectionRequestEvent& r) {
        XEvent reply{};
        reply.xselection.type = SelectionNotify;
        reply.xselection.display = r.display;
        reply.xselection.requestor = r.requestor;
        reply.xselection.selection = r.selection;
        reply.xselection.target = r.target;
        reply.xselection.time = r.time;
        reply.xselection.property = None;
        const Atom into = r.property != None ? r.property : r.target;
        std::string text;
        bool owner = false;
        {
            std::lock_guard lock(mutex_);
            text = text_;
            owner = owner_;
        }
        const Atoms& a = *atoms_;
        if (owner && r.target == a.targets) {
            Atom list[] = {a.targets, a.utf8, XA_STRING, a.text};
            XChangeProperty(display_, r.requestor, into, XA_ATOM, 32, PropModeReplace,
                            reinterpret_cast<unsigned char*>(list), int(std::size(list)));
            reply.xselection.property = into;
        } else if (owner && (r.target == a.utf8 || r.target == XA_STRING || r.target == a.text)) {
            XChangeProperty(display_, r.requestor, into, r.target == a.text ? a.utf8 : r.target, 8, PropModeReplace,
                            reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
            reply.xselection.property = into;
        }
        XSendEvent(display_, r.requestor, False, NoEventMask, &reply);
    }

    void serve() {
        for (;;) {
            bool claim = false;
            {
                std::lock_guard lock(mutex_);
                if (stop_) return;
                claim = claim_;
                claim_ = false;
            }
            if (claim) {
                XSetSelectionOwner(display_, atoms_->clipboard, window_, CurrentTime);
                XSetSelectionOwner(display_, XA_PRIMARY, window_, CurrentTime);
                const bool owner = XGetSelectionOwner(display_, atoms_->clipboard) == window_;
                std::lock_guard lock(mutex_);
                owner_ = owner;
                answered_ = asked_;
                done_.notify_all();
            }
            while (XPending(display_)) {
                XEvent e;
                XNextEvent(display_, &e);
                if (e.type == SelectionRequest) {
                    answer(e.xselectionrequest);
                } else if (e.type == SelectionClear && e.xselectionclear.selection == atoms_->clipboard &&
                           XGetSelectionOwner(display_, atoms_->clipboard) != window_) {
                    // Another program copied something: that is the clipboard now. (A
                    // notice from before a claim of ours since is stale.)
                    std::lock_guard lock(mutex_);
                    owner_ = false;
                }
            }
            XFlush(display_);
            pollfd fds[2] = {{ConnectionNumber(display_), POLLIN, 0}, {pipe_[0], POLLIN, 0}};
            if (::poll(fds, 2, -1) > 0 && (fds[1].revents & POLLIN)) {
                char buf[64];
                [[maybe_unused]] const auto n = ::read(pipe_[0], buf, sizeof buf);
            }
            if (ended()) {
                // The display went away: Xlib would end the process at the next call on it.
                std::lock_guard lock(mutex_);
                broken_ = true;
                owner_ = false;
                answered_ = asked_;
                done_.notify_all();
                return;
            }
        }
    }

    std::mutex mutex_;
    std::condition_variable done_;
    std::string text_;
    bool claim_ = false, owner_ = false, stop_ = false, broken_ = false;
    std::uint64_t asked_ = 0, answered_ = 0;
    Display* display_ = nullptr;
    Window window_ = 0;
    std::optional<Atoms> atoms_;
    int pipe_[2] = {-1, -1};
    std::thread thread_;
};

Server& server() {
    static Server s;
    return s;
}

// The property's text, or none when it holds no text.
std::optional<std::string> read_property(Display* d, Window w, Atom property) {
    Atom type = None;
    int format = 0;
    unsigned long count = 0, after = 0;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(d, w, property, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format, &count, &after,
                           &data) != Success)
        return std::nullopt;
    std::optional<std::string> out;
    if (data && format == 8) out = std::string(reinterpret_cast<const char*>(data), count);
    if (data) XFree(data);
    return out;
}

// Asks the owner for the clipboard as `target` and waits for the answer, at
// most until `deadline`; none when it had none in that form or did not answer.
std::optional<std::string> convert(Display* d, Window w, const Atoms& a, Atom target,
                                   std::chrono::steady_clock::time_point deadline) {
    XConvertSelection(d, a.clipboard, target, a.property, w, CurrentTime);
    XFlush(d);
    for (;;) {
        while (XPending(d)) {
            XEvent e;
            XNextEvent(d, &e);
            if (e.type != SelectionNotify || e.xselection.requestor != w) continue;
            if (e.xselection.property == None) return std::nullopt;
            return read_property(d, w, e.xselection.property);
        }
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) return std::nullopt;
        pollfd fd{ConnectionNumber(d), POLLIN, 0};
        ::poll(&fd, 1, int(left.count()));
    }
}

}  // namespace

std::optional<bool> set(std::string_view text) {
    if (!on_x11()) return std::nullopt;
    return server().set(text);
}

std::optional<std::string> get() {
    if (!on_x11()) return std::nullopt;
    Display* d = open_display();
    if (!d) return std::string();
    const Atoms a(d);
    std::string out;
    if (XGetSelectionOwner(d, a.clipboard) != None) {
        const Window w = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
        const auto deadline = std::chrono::steady_clock::now() + kPasteWait;
        auto text = convert(d, w, a, a.utf8, deadline);
        if (!text && std::chrono::steady_clock::now() < deadline) text = convert(d, w, a, XA_STRING, deadline);
        if (text)
            out = std::move(*text);
        else if (std::chrono::steady_clock::now() >= deadline)
            log::warn("window", "the clipboard's owner gave no answer in {} s", kPasteWait.count());
        XDestroyWindow(d, w);
    }
    close_display(d);
    return out;
}

}  // namespace wux::engine::x11_clipboard
