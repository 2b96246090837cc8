#pragma once
// Keyboard, mouse and gamepads.
//
// The runner feeds SDL events in through apply_event() between frames, after
// begin_input_frame() has forgotten the previous frame's "just" states; the
// game reads the resources and components below in its systems. Nothing here
// needs an initialised SDL, so tests feed synthetic events.
//
// Frames and fixed ticks do not line up: a frame may run no tick or several.
// just_pressed / just_released belong to the frame (Update and the other frame
// stages); tick_just_pressed / tick_just_released belong to the fixed tick: a
// press or release between two ticks is seen by exactly the next tick.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <SDL_events.h>
#include <SDL_keycode.h>
#include <glm/vec2.hpp>

#include "engine/time.hpp"
#include "engine/world.hpp"

namespace wux::engine {

class App;

// Pressed / just pressed / just released, per button. Small sorted vectors:
// a handful of buttons are down at any time.
template <class T>
class ButtonInput {
public:
    void press(T b) {
        if (insert(pressed_, b)) {
            insert(just_pressed_, b);
            insert(pending_pressed_, b);
        }
    }
    void release(T b) {
        if (erase(pressed_, b)) {
            insert(just_released_, b);
            insert(pending_released_, b);
        }
    }
    // Releases everything (focus lost): each one counts as just released.
    void release_all() {
        for (T b : pressed_) {
            insert(just_released_, b);
            insert(pending_released_, b);
        }
        pressed_.clear();
    }
    bool pressed(T b) const { return contains(pressed_, b); }
    bool just_pressed(T b) const { return contains(just_pressed_, b); }
    bool just_released(T b) const { return contains(just_released_, b); }
    bool any_pressed() const { return !pressed_.empty(); }
    const std::vector<T>& get_pressed() const { return pressed_; }
    const std::vector<T>& get_just_pressed() const { return just_pressed_; }
    const std::vector<T>& get_just_released() const { return just_released_; }
    // Starts a new frame: the frame's "just" states are forgotten.
    void clear() {
        just_pressed_.clear();
        just_released_.clear();
    }

    // Pressed / released since the fixed tick before this one began (read
    // these in the fixed stages).
    bool tick_just_pressed(T b) const { return contains(tick_pressed_, b); }
    bool tick_just_released(T b) const { return contains(tick_released_, b); }
    const std::vector<T>& get_tick_just_pressed() const { return tick_pressed_; }
    const std::vector<T>& get_tick_just_released() const { return tick_released_; }
    // Starts a fixed tick: what came in since the previous tick is now the
    // tick's.
    void begin_tick() {
        tick_pressed_.swap(pending_pressed_);
        tick_released_.swap(pending_released_);
        pending_pressed_.clear();
        pending_released_.clear();
    }
    // begin_tick() would change something.
    bool tick_pending() const {
        return !(tick_pressed_.empty() && tick_released_.empty() && pending_pressed_.empty() &&
                 pending_released_.empty());
    }

private:
    static bool contains(const std::vector<T>& v, T b) {
        for (T x : v) {
            if (x == b) return true;
        }
        return false;
    }
    static bool insert(std::vector<T>& v, T b) {
        if (contains(v, b)) return false;
        v.push_back(b);
        return true;
    }
    static bool erase(std::vector<T>& v, T b) {
        for (std::size_t i = 0; i < v.size(); ++i) {
            if (v[i] == b) {
                v.erase(v.begin() + std::ptrdiff_t(i));
                return true;
            }
        }
        return false;
    }
    std::vector<T> pressed_, just_pressed_, just_released_;
    std::vector<T> pending_pressed_, pending_released_;  // since the last tick began
    std::vector<T> tick_pressed_, tick_released_;
};

// Keys by their layout meaning (SDL keycodes); any SDLK_* value converts.
enum class KeyCode : std::int32_t {
    Unknown = SDLK_UNKNOWN,
    Return = SDLK_RETURN,
    Escape = SDLK_ESCAPE,
    Backspace = SDLK_BACKSPACE,
    Tab = SDLK_TAB,
    Space = SDLK_SPACE,
    Delete = SDLK_DELETE,
    Left = SDLK_LEFT,
    Right = SDLK_RIGHT,
    Up = SDLK_UP,
    Down = SDLK_DOWN,
    LShift = SDLK_LSHIFT,
    RShift = SDLK_RSHIFT,
    LCtrl = SDLK_LCTRL,
    RCtrl = SDLK_RCTRL,
    LAlt = SDLK_LALT,
    RAlt = SDLK_RALT,
    F1 = SDLK_F1,
    F2 = SDLK_F2,
    F3 = SDLK_F3,
    F4 = SDLK_F4,
    F5 = SDLK_F5,
    F6 = SDLK_F6,
    F7 = SDLK_F7,
    F8 = SDLK_F8,
    F9 = SDLK_F9,
    F10 = SDLK_F10,
    F11 = SDLK_F11,
    F12 = SDLK_F12,
    Num0 = SDLK_0,
    Num1 = SDLK_1,
    Num2 = SDLK_2,
    Num3 = SDLK_3,
    Num4 = SDLK_4,
    Num5 = SDLK_5,
    Num6 = SDLK_6,
    Num7 = SDLK_7,
    Num8 = SDLK_8,
    Num9 = SDLK_9,
    A = SDLK_a,
    B = SDLK_b,
    C = SDLK_c,
    D = SDLK_d,
    E = SDLK_e,
    F = SDLK_f,
    G = SDLK_g,
    H = SDLK_h,
    I = SDLK_i,
    J = SDLK_j,
    K = SDLK_k,
    L = SDLK_l,
    M = SDLK_m,
    N = SDLK_n,
    O = SDLK_o,
    P = SDLK_p,
    Q = SDLK_q,
    R = SDLK_r,
    S = SDLK_s,
    T = SDLK_t,
    U = SDLK_u,
    V = SDLK_v,
    W = SDLK_w,
    X = SDLK_x,
    Y = SDLK_y,
    Z = SDLK_z,
};
inline KeyCode key_from_sdl(SDL_Keycode k) { return KeyCode(std::int32_t(k)); }

enum class MouseButton : std::uint8_t { Left, Middle, Right, Back, Forward };

// Mouse movement since the previous message (relative, in pixels).
struct MouseMotion {
    glm::vec2 delta{0.0f, 0.0f};
};
struct MouseWheel {
    glm::vec2 delta{0.0f, 0.0f};
};
// Where the pointer is in the window (pixels from the top left); none
// while it is outside.
struct CursorPosition {
    std::optional<glm::vec2> position;
};

// The buttons up to DPadRight are SDL's controller buttons in SDL's order;
// LeftTrigger and RightTrigger are the analogue triggers read as buttons.
enum class GamepadButton : std::uint8_t {
    South,
    East,
    West,
    North,
    Back,
    Guide,
    Start,
    LeftStick,
    RightStick,
    LeftShoulder,
    RightShoulder,
    DPadUp,
    DPadDown,
    DPadLeft,
    DPadRight,
    LeftTrigger,
    RightTrigger,
};
// Sticks in [-1, 1] (down and right positive, as SDL reports), triggers in [0, 1].
enum class GamepadAxis : std::uint8_t { LeftX, LeftY, RightX, RightY, LeftTrigger, RightTrigger };

// A trigger counts as a pressed button from this far down.
inline constexpr float kTriggerPressed = 0.5f;

// A connected gamepad. The entity lives as long as the connection; `id` is
// the connection's id (stable while it stays connected, never reused in a run).
struct Gamepad {
    std::uint32_t id = 0;
    std::string name;
    ButtonInput<GamepadButton> buttons;
    std::array<float, 6> axes{};
    float axis(GamepadAxis a) const { return axes[std::size_t(a)]; }
    // Sets an axis; a trigger crossing kTriggerPressed presses or releases
    // its button, so triggers have "just pressed" like every other button.
    void set_axis(GamepadAxis a, float value);
};

struct GamepadConnection {
    Entity gamepad;
    std::uint32_t id = 0;
    bool connected = true;
};

// Asks a gamepad to rumble: strengths in [0, 1] for the low and high
// frequency motors, for a duration. A later request replaces an earlier one.
struct GamepadRumble {
    Entity gamepad;
    float low = 0.0f;
    float high = 0.0f;
    Duration duration{0};
};

// Gamepad ids to entities, kept by gamepad_connected / gamepad_disconnected.
struct Gamepads {
    std::vector<std::pair<std::uint32_t, Entity>> by_id;
    Entity find(std::uint32_t id) const;
};

// The window asked to close (the user closed it). The runner ends the loop.
struct WindowCloseRequested {};

// Registers the input resources and messages.
struct InputPlugin {
    void build(App& app);
};

// Forgets the "just" states of the previous frame.
void begin_input_frame(World& world);
// Hands the presses and releases since the previous tick to this tick (the
// plug-in runs it first in FixedFirst).
void begin_input_tick(World& world);
// Keyboard, mouse, gamepad button and axis, and window-close events.
void apply_event(World& world, const SDL_Event& event);

Entity gamepad_connected(World& world, std::uint32_t id, std::string name);
void gamepad_disconnected(World& world, std::uint32_t id);

// SDL mappings (none when SDL has a button this engine does not expose).
std::optional<MouseButton> mouse_button_from_sdl(std::uint8_t button);
std::optional<GamepadButton> gamepad_button_from_sdl(std::uint8_t button);
std::optional<GamepadAxis> gamepad_axis_from_sdl(std::uint8_t axis);
// A raw SDL axis value in [-1, 1] ([0, 1] for triggers).
float gamepad_axis_value(std::int16_t raw);

}  // namespace wux::engine
