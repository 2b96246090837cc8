/*
 * Opens the SDL window with its OpenGL context and runs the app in it frame by frame. The Window
 * resource carries data both ways: the loop writes the drawable size and focus before the update,
 * and afterwards hands the settings to the window, which acts on the differences from the last
 * ones. In the loop the window is made first and so destroyed last, because the renderer needs its
 * context and the open gamepads need SDL, which the window's destructor shuts down. Gamepads are
 * tracked by SDL's instance id, which links an open device to its Gamepad entity.
 */
#include "engine/window/window.hpp"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include <SDL.h>
#include <fmt/format.h>

#include "engine/app.hpp"
#include "engine/log.hpp"
#include "engine/input/input.hpp"

namespace wux::engine {

namespace {

// Borderless full screen takes the desktop's resolution, so the size is used only when windowed,
// and is set after full screen has been left.
void set_mode(SDL_Window* w, const Window& s) {
    if (s.mode == WindowMode::BorderlessFullscreen) {
        SDL_SetWindowFullscreen(w, SDL_WINDOW_FULLSCREEN_DESKTOP);
    } else {
        SDL_SetWindowFullscreen(w, 0);
        SDL_SetWindowSize(w, int(s.size.x), int(s.size.y));
    }
}

// The swap interval belongs to the current GL context, so one must exist by now. A refusal is only
// logged and the game runs on.
void set_vsync(bool on) {
    if (SDL_GL_SetSwapInterval(on ? 1 : 0) != 0)
        log::warn("window", "cannot turn vsync {}: {}", on ? "on" : "off", SDL_GetError());
}

}  // namespace

namespace {
constexpr const char* kNoDisplay =
    "window: no display to open the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)";
}  // namespace

GamepadDevices::~GamepadDevices() {
    for (auto& [id, c] : open_) SDL_GameControllerClose(c);
}

// The two events use `which` differently: on adding it is a device index, good only for opening,
// and on removal it is the instance id that open_ is keyed by.
void GamepadDevices::handle(World& world, const SDL_Event& ev) {
    if (ev.type == SDL_CONTROLLERDEVICEADDED) {
        SDL_GameController* c = SDL_GameControllerOpen(ev.cdevice.which);
        if (!c) {
            log::warn("input", "cannot open gamepad {}: {}", ev.cdevice.which, SDL_GetError());
            return;
        }
        const auto id = std::uint32_t(SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c)));
        for (auto& [known, _] : open_) {
            if (known == id) {
                // SDL counts the opens of a device, so this gives back just the extra one and the
                // handle already in open_ stays usable.
                SDL_GameControllerClose(c);
                return;
            }
        }
        open_.push_back({id, c});
        const char* name = SDL_GameControllerName(c);
        gamepad_connected(world, id, name ? name : "gamepad");
    } else if (ev.type == SDL_CONTROLLERDEVICEREMOVED) {
        const auto id = std::uint32_t(ev.cdevice.which);
        for (std::size_t i = 0; i < open_.size(); ++i) {
            if (open_[i].first == id) {
                SDL_GameControllerClose(open_[i].second);
                open_.erase(open_.begin() + std::ptrdiff_t(i));
                break;
            }
        }
        gamepad_disconnected(world, id);
    }
}

// A request whose entity no longer has a Gamepad, or whose pad is not open here, is dropped.
void GamepadDevices::rumble(World& world, const GamepadRumble& r) {
    const Gamepad* g = world.get<Gamepad>(r.gamepad);
    if (!g) return;
    for (auto& [id, c] : open_) {
        if (id != g->id) continue;
        // Clamped before the conversion, as a float outside the range of Uint16 has no defined
        // result: 0.5 gives 32767, and 1.5 gives 65535 like 1.0.
        auto strength = [](float v) { return Uint16(std::min(std::max(v, 0.0f), 1.0f) * 65535.0f); };
        const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(r.duration).count();
        SDL_GameControllerRumble(c, strength(r.low), strength(r.high), Uint32(std::max<std::int64_t>(ms, 0)));
    }
}

// One variable that is set is enough, even to an empty value, since only its presence is tested.
std::optional<std::string> missing_display() {
    for (const char* name : {"SDL_VIDEODRIVER", "DISPLAY", "WAYLAND_DISPLAY"})
        if (std::getenv(name)) return std::nullopt;
    return std::string(kNoDisplay);
}

std::unique_ptr<PlatformWindow> PlatformWindow::create(const Window& s, bool visible, std::string& error) {
    // Must come before SDL_Init. Without it SDL turns an interrupt or terminate signal into a quit
    // event, which waits for the loop to poll it.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_GAMECONTROLLER | SDL_INIT_EVENTS) != 0) {
        error = fmt::format("window: cannot start the video system: {}", SDL_GetError());
        SDL_Quit();
        return nullptr;
    }
    // Without a display SDL falls back on its off-screen driver: the window
    // would exist where no one can see or close it. That driver (or the
    // dummy one) is used only when asked for by name, or when a display is
    // named but keeps refusing the connection (as a busy Xvfb now and then
    // does): then the game still runs and draws, off-screen.
    auto headless = [] {
        const std::string driver = SDL_GetCurrentVideoDriver() ? SDL_GetCurrentVideoDriver() : "";
        return driver == "offscreen" || driver == "dummy";
    };
    // Being headless here with a display named means that SDL_Init could not connect to it. A
    // driver chosen through SDL_VIDEODRIVER is left as it is.
    if (headless() && !SDL_getenv("SDL_VIDEODRIVER")) {
        const char* display = SDL_getenv("DISPLAY") ? "x11" : SDL_getenv("WAYLAND_DISPLAY") ? "wayland" : nullptr;
        if (!display) {
            error = kNoDisplay;
            SDL_Quit();
            return nullptr;
        }
        bool opened = false;
        // Five tries with 20 ms before each but the first, so the delays add at most 80 ms to the
        // start.
        for (int attempt = 0; attempt < 5 && !opened; ++attempt) {
            if (attempt > 0) SDL_Delay(20);
            SDL_VideoQuit();
            opened = SDL_VideoInit(display) == 0;
        }
        if (!opened) {
            log::warn("window", "the display refused the connection: drawing off-screen");
            SDL_VideoQuit();
            // With no name given SDL picks the driver itself, and may settle on the off-screen one
            // again.
            if (SDL_VideoInit(nullptr) != 0) {
                error = fmt::format("window: cannot start the video system: {}", SDL_GetError());
                SDL_Quit();
                return nullptr;
            }
        }
    }
    // From here on the destructor calls SDL_Quit, so the failures below just return, while those
    // above had to call it themselves.
    auto p = std::unique_ptr<PlatformWindow>(new PlatformWindow());
    // SDL reads these attributes when it creates the window and the context, so they have to be
    // set before both.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_FLAGS, SDL_GL_CONTEXT_FORWARD_COMPATIBLE_FLAG);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);  // views have their own depth
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI | SDL_WINDOW_RESIZABLE;
    flags |= visible ? SDL_WINDOW_SHOWN : SDL_WINDOW_HIDDEN;
    if (s.mode == WindowMode::BorderlessFullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
    p->window_ = SDL_CreateWindow(s.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, int(s.size.x),
                                  int(s.size.y), flags);
    if (!p->window_) {
        error = fmt::format("window: cannot create the window: {}", SDL_GetError());
        return nullptr;
    }
    p->context_ = SDL_GL_CreateContext(p->window_);
    if (!p->context_) {
        error = fmt::format("window: cannot create an OpenGL 3.3 core context: {}", SDL_GetError());
        return nullptr;
    }
    set_vsync(s.vsync);
    p->applied_ = s;
    return p;
}

// Also runs on a half-built object when create fails, hence the null checks. The context goes
// before its window, and SDL last.
PlatformWindow::~PlatformWindow() {
    if (context_) SDL_GL_DeleteContext(context_);
    if (window_) SDL_DestroyWindow(window_);
    SDL_Quit();
}

void PlatformWindow::apply(const Window& s) {
    if (s.title != applied_.title) SDL_SetWindowTitle(window_, s.title.c_str());
    // A size changed during full screen is only remembered, and takes effect when the mode returns
    // to windowed. The comparison is with the last settings, not the real window, so a resize by
    // the user is not undone here.
    if (s.mode != applied_.mode || (s.mode == WindowMode::Windowed && s.size != applied_.size)) set_mode(window_, s);
    if (s.vsync != applied_.vsync) set_vsync(s.vsync);
    if (s.cursor_grabbed != applied_.cursor_grabbed) SDL_SetRelativeMouseMode(s.cursor_grabbed ? SDL_TRUE : SDL_FALSE);
    if (s.cursor_visible != applied_.cursor_visible) SDL_ShowCursor(s.cursor_visible ? SDL_ENABLE : SDL_DISABLE);
    applied_ = s;
}

// On a high-density display this can exceed the window's size: 1280x720 at scale 2 gives
// 2560x1440.
glm::uvec2 PlatformWindow::drawable_size() const {
    int w = 0, h = 0;
    SDL_GL_GetDrawableSize(window_, &w, &h);
    return {unsigned(std::max(w, 0)), unsigned(std::max(h, 0))};
}

void PlatformWindow::swap() { SDL_GL_SwapWindow(window_); }

// Opens nothing yet: the window is created when the app calls the runner, which reads its settings
// from the resource inserted here.
void WindowPlugin::build(App& app) {
    app.insert_resource(window);
    app.add_plugin(InputPlugin{});
    app.add_message<ScreenshotRequest>();
    app.add_message<ScreenshotSaved>();
    app.set_runner(run_windowed);
}

int run_windowed(App& app) {
    World& world = app.world();
    const Window initial = world.has_resource<Window>() ? world.resource<Window>() : Window{};
    std::string error;
    auto window = PlatformWindow::create(initial, true, error);
    if (!window) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    auto renderer = GlRenderer::create(error);
    if (!renderer) {
        std::fprintf(stderr, "%s\n", error.c_str());
        return 1;
    }
    // An app run without the resource has opened its window on the defaults; the loop needs the
    // resource to exist from here on.
    world.init_resource<Window>();
    GamepadDevices controllers;
    MessageReader<WindowCloseRequested> closes;
    MessageReader<GamepadRumble> rumbles;
    MessageReader<ScreenshotRequest> shots;
    for (;;) {
        begin_input_frame(world);
        SDL_Event ev;
        while (SDL_PollEvent(&ev)) {
            // SDL sends button and stick events only for gamepads that have been opened, which
            // happens here.
            controllers.handle(world, ev);
            apply_event(world, ev);
        }
        // Checked before the update, so a closed window ends the run without another step of the
        // game.
        if (!closes.read(world).empty()) return 0;
        Window& w = world.resource_mut<Window>();
        w.physical_size = window->drawable_size();
        w.focused = (SDL_GetWindowFlags(window->sdl()) & SDL_WINDOW_INPUT_FOCUS) != 0;
        app.update();
        window->apply(world.resource<Window>());
        // Asked again because apply may just have changed the mode or size. Rendering and
        // screenshots must use the same value.
        const glm::uvec2 size = window->drawable_size();
        renderer->render(world, size);
        // Has to happen before the swap, after which the contents of the back buffer are
        // undefined.
        for (const ScreenshotRequest& r : shots.read(world)) {
            std::string why;
            const bool ok = write_png(r.path, renderer->read_window(size), why);
            // The app reports the outcome (once, in its own words).
            MessageWriter<ScreenshotSaved>(world).write({r.path, ok, why});
        }
        for (const GamepadRumble& r : rumbles.read(world)) controllers.rumble(world, r);
        window->swap();
        // Comes last, so the frame that asked for the exit is still shown and its screenshots are
        // written.
        if (auto code = app.exit_requested()) return *code;
    }
}

// SDL hands over a buffer that the caller must release with SDL_free, so the text is copied out
// first.
std::string clipboard_text() {
    if (!SDL_HasClipboardText()) return {};
    char* t = SDL_GetClipboardText();
    std::string out = t ? t : "";
    SDL_free(t);
    return out;
}

// SDL needs a terminated string, which a string_view does not promise, hence the copy. A zero byte
// inside the text ends it early.
bool set_clipboard_text(std::string_view text) { return SDL_SetClipboardText(std::string(text).c_str()) == 0; }

bool show_message_box(MessageBoxKind kind, std::string_view title, std::string_view text) {
    const Uint32 flags = kind == MessageBoxKind::Error     ? SDL_MESSAGEBOX_ERROR
                         : kind == MessageBoxKind::Warning ? SDL_MESSAGEBOX_WARNING
                                                           : SDL_MESSAGEBOX_INFORMATION;
    const std::string t(title), m(text);
    // No parent window is passed, so this also works before a window exists.
    if (SDL_ShowSimpleMessageBox(flags, t.c_str(), m.c_str(), nullptr) == 0) return true;
    std::fprintf(stderr, "%s: %s\n", t.c_str(), m.c_str());
    return false;
}

}  // namespace wux::engine
