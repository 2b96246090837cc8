#pragma once
// The window, its GL context and the frame loop.
//
// WindowPlugin makes App::run open an SDL window with an OpenGL 3.3 core
// context and loop: input events, App::update, window changes, rendering,
// screenshots, rumble, swap. The loop ends when the window is closed (exit
// code 0) or an AppExit message asks for it. A window or context that cannot
// be created prints the reason on standard error and the run returns 1.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/world.hpp"
#include "engine/render/gl_renderer.hpp"

struct SDL_Window;
struct _SDL_GameController;
union SDL_Event;

namespace wux::engine {

class App;

enum class WindowMode : std::uint8_t { Windowed, BorderlessFullscreen };

// The game changes these at run time; the runner applies them after each
// update.
struct Window {
    std::string title = "wux";
    WindowMode mode = WindowMode::Windowed;  // full screen: the monitor the window is on
    bool vsync = true;
    glm::uvec2 size{1280, 720};  // windowed size
    // Written by the runner: the drawable size in pixels.
    glm::uvec2 physical_size{0, 0};
    // Written by the runner: the window has the keyboard and mouse focus.
    bool focused = true;
    // The pointer over the window: shown or hidden, and grabbed (held in the
    // window, hidden, reporting only motion) or free.
    bool cursor_visible = true;
    bool cursor_grabbed = false;
};

// Asks for a picture of the window as drawn this frame, written as a PNG.
struct ScreenshotRequest {
    std::string path;
};
// The outcome of a screenshot request.
struct ScreenshotSaved {
    std::string path;
    bool ok = false;
    std::string error;
};

struct WindowPlugin {
    Window window;
    void build(App& app);
};

// The SDL window and its context. SDL is started by create and stopped by
// the destructor.
class PlatformWindow {
public:
    // Null with the reason in `error`. Hidden windows still render (tests).
    static std::unique_ptr<PlatformWindow> create(const Window& settings, bool visible, std::string& error);
    ~PlatformWindow();
    PlatformWindow(const PlatformWindow&) = delete;
    PlatformWindow& operator=(const PlatformWindow&) = delete;

    // Applies what changed since the last call (title, mode, vsync, size).
    void apply(const Window& settings);
    glm::uvec2 drawable_size() const;
    void swap();
    SDL_Window* sdl() const { return window_; }

private:
    PlatformWindow() = default;
    SDL_Window* window_ = nullptr;
    void* context_ = nullptr;
    Window applied_;
};

struct GamepadRumble;

// The gamepads open on the SDL side, by connection id: the runner hands it
// every event, so that a gamepad plugged in becomes a Gamepad entity, and
// every GamepadRumble, which it plays on the pad for the request's length
// (a pad without motors ignores it). Needs SDL's game controller system.
class GamepadDevices {
public:
    GamepadDevices() = default;
    ~GamepadDevices();
    GamepadDevices(const GamepadDevices&) = delete;
    GamepadDevices& operator=(const GamepadDevices&) = delete;

    void handle(World& world, const SDL_Event& event);
    void rumble(World& world, const GamepadRumble& request);

private:
    std::vector<std::pair<std::uint32_t, _SDL_GameController*>> open_;
};

// The frame loop; WindowPlugin installs it as the app's runner.
int run_windowed(App& app);

// Why no window can be seen here: neither DISPLAY nor WAYLAND_DISPLAY is set
// and no SDL video driver is asked for by name (as the off-screen one is by
// tests). None when a window may open. PlatformWindow::create refuses with
// the same text.
std::optional<std::string> missing_display();

// Clipboard text; empty when there is none or the video system is not up.
std::string clipboard_text();
bool set_clipboard_text(std::string_view text);

enum class MessageBoxKind : std::uint8_t { Error, Warning, Information };
// A simple modal message box; where none can be shown, the text goes to
// standard error instead. True when the box was shown.
bool show_message_box(MessageBoxKind kind, std::string_view title, std::string_view text);

}  // namespace wux::engine
