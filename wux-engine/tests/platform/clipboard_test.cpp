// The clipboard under X11: what this program copied is served while its frame
// loop does nothing, and a paste whose owner never answers leaves the
// clipboard to that owner.
#include <gtest/gtest.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>

// The engine's headers before Xlib's, whose macros take names they use.
#include "engine/window/window.hpp"
#include "testkit/display.hpp"
#include "testkit/scoped_env.hpp"

#include <SDL.h>
#include <X11/Xlib.h>
#include <poll.h>

using namespace wux::engine;

namespace {

// The video system on X11, for the length of a test, on a display of the
// test's own: every program under a display shares its clipboard.
struct X11Video {
    std::string why;
    std::optional<wux::testkit::OwnDisplay> display = wux::testkit::OwnDisplay::start("640x480x24", why);
    std::optional<wux::testkit::ScopedEnv> env;
    bool up = false;
    X11Video() {
        if (!display) return;
        env.emplace("DISPLAY", display->name().c_str());
        up = SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
        if (up && std::strcmp(SDL_GetCurrentVideoDriver(), "x11") != 0) {
            SDL_QuitSubSystem(SDL_INIT_VIDEO);
            up = false;
        }
    }
    ~X11Video() {
        if (up) SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
};

// Another program on the display, speaking X directly.
struct Other {
    Display* d = XOpenDisplay(nullptr);
    ::Window w = d ? XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0) : 0;
    Atom clipboard = d ? XInternAtom(d, "CLIPBOARD", False) : 0;
    ~Other() {
        if (d) XCloseDisplay(d);
    }

    // The clipboard's text as this program gets it, waiting at most `wait`.
    std::optional<std::string> paste(std::chrono::milliseconds wait) {
        const Atom utf8 = XInternAtom(d, "UTF8_STRING", False), into = XInternAtom(d, "PASTED", False);
        XConvertSelection(d, clipboard, utf8, into, w, CurrentTime);
        XFlush(d);
        const auto until = std::chrono::steady_clock::now() + wait;
        while (std::chrono::steady_clock::now() < until) {
            while (XPending(d)) {
                XEvent e;
                XNextEvent(d, &e);
                if (e.type != SelectionNotify || e.xselection.property == None) continue;
                Atom type = None;
                int format = 0;
                unsigned long count = 0, after = 0;
                unsigned char* data = nullptr;
                XGetWindowProperty(d, w, into, 0, LONG_MAX / 4, True, AnyPropertyType, &type, &format, &count, &after,
                                   &data);
                std::string text(reinterpret_cast<const char*>(data), count);
                XFree(data);
                return text;
            }
            pollfd fd{ConnectionNumber(d), POLLIN, 0};
            ::poll(&fd, 1, 50);
        }
        return std::nullopt;
    }
};

}  // namespace

TEST(Clipboard, WhatWasCopiedIsServedWhileTheFrameLoopStands) {
    X11Video video;
    ASSERT_TRUE(video.up) << video.why << SDL_GetError();
    ASSERT_TRUE(set_clipboard_text("WUX2-COPIED"));
    Other other;
    ASSERT_TRUE(other.d);
    // Nothing here pumps the window's events.
    EXPECT_EQ(other.paste(std::chrono::seconds(10)), "WUX2-COPIED");
    EXPECT_EQ(clipboard_text(), "WUX2-COPIED");
    // Another program copies: that is the clipboard from then on.
    XSetSelectionOwner(other.d, other.clipboard, other.w, CurrentTime);
    XSync(other.d, False);
    EXPECT_TRUE(set_clipboard_text("WUX2-AGAIN"));
    EXPECT_EQ(other.paste(std::chrono::seconds(10)), "WUX2-AGAIN");
}

TEST(Clipboard, APasteTheOwnerDoesNotAnswerLeavesTheClipboardToIt) {
    X11Video video;
    ASSERT_TRUE(video.up) << video.why << SDL_GetError();
    Other other;
    ASSERT_TRUE(other.d);
    XSetSelectionOwner(other.d, other.clipboard, other.w, CurrentTime);
    XSync(other.d, False);
    EXPECT_EQ(clipboard_text(), "");  // the owner never answers
    EXPECT_EQ(XGetSelectionOwner(other.d, other.clipboard), other.w);
}
