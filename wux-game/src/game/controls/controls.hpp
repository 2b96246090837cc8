#pragma once
// The vocabulary of the controls: bindable actions, keyboard keys and mouse
// buttons with their display names, gamepad buttons with theirs, the key and
// pad bindings kept in the options, the four gamepad control schemes, and the
// queries that turn device state into a movement vector and a button word.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/input/input.hpp"

namespace wux::controls {

enum class Action : std::uint8_t {
    MoveUp,
    MoveDown,
    MoveLeft,
    MoveRight,
    Walk,
    Attack,
    Power,
    Turbo,
    Magic,
    Charge,
    Strafe,
    Combo,
    MenuUp,
    MenuDown,
    MenuLeft,
    MenuRight,
};
inline constexpr std::size_t kActions = 16;
// The action's name in options.txt.
std::string_view key(Action a);
std::optional<Action> action_from_key(std::string_view name);

// A keyboard key or a mouse button. Keys are numbered in the order of their
// names (A..Z, 0..9, arrows, ... F12); the engine's key codes map onto them.
struct Input {
    enum class Kind : std::uint8_t { Key, Mouse };
    Kind kind = Kind::Key;
    std::uint16_t code =
        0;  // key number, or mouse button: 0 left, 1 right, 2 middle, 3 back, 4 forward, more by number

    static constexpr Input key(std::uint16_t k) { return {Kind::Key, k}; }
    static constexpr Input mouse(std::uint16_t b) { return {Kind::Mouse, b}; }
    bool operator==(const Input&) const = default;
};
inline constexpr std::size_t kNamedKeys = 84;

std::string_view input_name(Input in);  // "?" when unnamed
std::optional<Input> input_from_name(std::string_view name);
std::vector<Input> default_keys(Action a);

// A gamepad button: the 15 named ones in their name order, then Start, the
// guide button and extra buttons by number.
struct PadButton {
    enum Kind : std::uint8_t {
        A,
        B,
        X,
        Y,
        LB,
        RB,
        LT,
        RT,
        View,
        LS,
        RS,
        DPadUp,
        DPadDown,
        DPadLeft,
        DPadRight,
        Start,
        Guide,
        Other,
    };
    Kind kind = A;
    std::uint8_t number = 0;  // for Other

    bool operator==(const PadButton&) const = default;
};
std::string_view pad_name(PadButton b);  // "?" for Start, the guide and extra buttons
std::optional<PadButton> pad_from_name(std::string_view name);

struct Bindings {
    std::vector<std::pair<Action, std::vector<Input>>> keys;
    std::vector<std::pair<Action, PadButton>> pads;

    // Every action in order with its default keys; no pad entries.
    static Bindings defaults();
    // The input becomes the action's only one, and no other action's.
    void bind_key(Action a, Input in);
    // Binds the button to the action, first taking it off every other action.
    void bind_pad(Action a, PadButton b);
    // The buttons that trigger the action for a player of that scheme: its
    // explicit binding, else the scheme's defaults less the buttons bound to
    // other actions. Schemes above 3 count as 3.
    std::vector<PadButton> pad(Action a, std::uint8_t scheme) const;

    bool operator==(const Bindings&) const = default;
};

// The control schemes' names, as the front end shows them.
inline constexpr std::array<std::string_view, 4> kSchemeNames = {"Default", "Arcade", "Vexlane", "One Handed"};

// The button word bit of an action; 0 for movement and walk.
std::uint32_t action_bit(Action a);

// The engine's key for a named key number; none for other numbers.
std::optional<engine::KeyCode> engine_key(std::uint16_t key);
// A trigger is held from the engine's kTriggerPressed down.
bool pad_held(const engine::Gamepad& pad, PadButton b);

using Keys = engine::ButtonInput<engine::KeyCode>;
using Mouse = engine::ButtonInput<engine::MouseButton>;

// Held for this tick: held now, or pressed since the previous tick began (a
// tap between two ticks counts for exactly one tick).
template <class T>
bool down(const engine::ButtonInput<T>& input, T b) {
    return input.pressed(b) || input.tick_just_pressed(b);
}

// The queries below count a button as held when it is `down`.
// The keyboard movement: x right, y up; length 1, halved while walking.
glm::vec2 stick_keys(const Keys& keys, const Bindings& b);
// The button word of the held keys and mouse buttons.
std::uint32_t held_keys(const Keys& keys, const Mouse& mouse, const Bindings& b);
// The button word of a gamepad's held buttons.
std::uint32_t held_pad(const engine::Gamepad& pad, std::uint8_t scheme, const Bindings& b);
// The first named key, then mouse button, that went down this frame.
std::optional<Input> just_pressed_input(const Keys& keys, const Mouse& mouse);
// The first named button that went down this frame, over the pads in order.
std::optional<PadButton> just_pressed_pad(std::span<const engine::Gamepad* const> pads);

}  // namespace wux::controls
