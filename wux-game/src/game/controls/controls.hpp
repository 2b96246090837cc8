#pragma once
// The vocabulary of the controls: bindable actions, keyboard keys and mouse
// buttons with their display names, gamepad buttons with theirs, and the key
// and pad bindings kept in the options. (The device queries come with input
// gathering.)
#include <array>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace wux::controls {

enum class Action : std::uint8_t {
    MoveUp, MoveDown, MoveLeft, MoveRight, Walk, Attack, Power, Turbo, Magic, Charge, Strafe, Combo,
    MenuUp, MenuDown, MenuLeft, MenuRight,
};
inline constexpr std::size_t ACTIONS = 16;
// The action's name in options.txt.
std::string_view key(Action a);
std::optional<Action> action_from_key(std::string_view name);

// A keyboard key or a mouse button. Keys are numbered in the order of their
// names (A..Z, 0..9, arrows, ... F12); the engine's key codes map onto them.
struct Input {
    enum class Kind : std::uint8_t { Key, Mouse };
    Kind kind = Kind::Key;
    std::uint16_t code = 0;  // key number, or mouse button: 0 left, 1 right, 2 middle, 3 back, 4 forward, more by number

    static constexpr Input key(std::uint16_t k) { return {Kind::Key, k}; }
    static constexpr Input mouse(std::uint16_t b) { return {Kind::Mouse, b}; }
    bool operator==(const Input&) const = default;
};
inline constexpr std::size_t NAMED_KEYS = 84;

std::string_view input_name(Input in);  // "?" when unnamed
std::optional<Input> input_from_name(std::string_view name);
std::vector<Input> default_keys(Action a);

// A gamepad button: the 15 named ones in their name order, then Start, the
// guide button and extra buttons by number.
struct PadButton {
    enum Kind : std::uint8_t {
        A, B, X, Y, LB, RB, LT, RT, View, LS, RS, DPadUp, DPadDown, DPadLeft, DPadRight, Start, Guide, Other,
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
    // Binds the button to the action, first taking it off every other action.
    void bind_pad(Action a, PadButton b);

    bool operator==(const Bindings&) const = default;
};

}  // namespace wux::controls
