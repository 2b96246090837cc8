#include "game/controls/controls.hpp"

#include <algorithm>

namespace wux::controls {
namespace {

constexpr std::array<std::string_view, ACTIONS> ACTION_KEYS = {
    "move_up", "move_down", "move_left", "move_right", "walk",    "attack",    "power",     "turbo",
    "magic",   "charge",    "strafe",    "combo",      "menu_up", "menu_down", "menu_left", "menu_right",
};

constexpr std::array<std::string_view, NAMED_KEYS> KEY_NAMES = {
    "A", "B", "C", "D", "E", "F", "G", "H", "I", "J", "K", "L", "M", "N", "O", "P", "Q", "R", "S", "T", "U", "V",
    "W", "X", "Y", "Z", "0", "1", "2", "3", "4", "5", "6", "7", "8", "9", "Up Arrow", "Down Arrow", "Left Arrow",
    "Right Arrow", "Space", "Tab", "Left Shift", "Right Shift", "Left Ctrl", "Right Ctrl", "Left Alt", "Right Alt",
    "Left Cmd", "Right Cmd", "Caps Lock", "`", "-", "=", "[", "]", "\\", ";", "'", ",", ".", "/", "Num 0", "Num 1",
    "Num 2", "Num 3", "Num 4", "Num 5", "Num 6", "Num 7", "Num 8", "Num 9", "F1", "F2", "F3", "F4", "F5", "F6",
    "F7", "F8", "F9", "F10", "F11", "F12",
};

constexpr std::array<std::string_view, 5> MOUSE_NAMES = {"Mouse Left", "Mouse Right", "Mouse Middle", "Mouse Back",
                                                         "Mouse Forward"};

constexpr std::array<std::string_view, 15> PAD_NAMES = {
    "A", "B", "X", "Y", "LB", "RB", "LT", "RT", "View", "LS", "RS", "DPad Up", "DPad Down", "DPad Left", "DPad Right",
};

Input named_key(std::string_view name) {
    auto it = std::find(KEY_NAMES.begin(), KEY_NAMES.end(), name);
    return Input::key(std::uint16_t(it - KEY_NAMES.begin()));
}

}  // namespace

std::string_view key(Action a) { return ACTION_KEYS[std::size_t(a)]; }

std::optional<Action> action_from_key(std::string_view name) {
    for (std::size_t k = 0; k < ACTIONS; ++k)
        if (ACTION_KEYS[k] == name) return Action(k);
    return std::nullopt;
}

std::string_view input_name(Input in) {
    if (in.kind == Input::Kind::Key) return in.code < NAMED_KEYS ? KEY_NAMES[in.code] : "?";
    return in.code < MOUSE_NAMES.size() ? MOUSE_NAMES[in.code] : "?";
}

std::optional<Input> input_from_name(std::string_view name) {
    for (std::size_t k = 0; k < NAMED_KEYS; ++k)
        if (KEY_NAMES[k] == name) return Input::key(std::uint16_t(k));
    for (std::size_t k = 0; k < MOUSE_NAMES.size(); ++k)
        if (MOUSE_NAMES[k] == name) return Input::mouse(std::uint16_t(k));
    return std::nullopt;
}

std::vector<Input> default_keys(Action a) {
    switch (a) {
    case Action::MoveUp: return {named_key("W")};
    case Action::MoveDown: return {named_key("S")};
    case Action::MoveLeft: return {named_key("A")};
    case Action::MoveRight: return {named_key("D")};
    case Action::Walk: return {named_key("Left Shift"), named_key("Right Shift")};
    case Action::Attack: return {named_key("J"), Input::mouse(0)};
    case Action::Power: return {named_key("L"), Input::mouse(1)};
    case Action::Turbo: return {named_key("H")};
    case Action::Magic: return {named_key("U")};
    case Action::Charge: return {named_key("P")};
    case Action::Strafe: return {named_key("O")};
    case Action::Combo: return {named_key("G")};
    case Action::MenuUp: return {named_key("Up Arrow")};
    case Action::MenuDown: return {named_key("Down Arrow")};
    case Action::MenuLeft: return {named_key("Left Arrow")};
    case Action::MenuRight: return {named_key("Right Arrow")};
    }
    return {};
}

std::string_view pad_name(PadButton b) { return b.kind < PAD_NAMES.size() ? PAD_NAMES[b.kind] : "?"; }

std::optional<PadButton> pad_from_name(std::string_view name) {
    for (std::size_t k = 0; k < PAD_NAMES.size(); ++k)
        if (PAD_NAMES[k] == name) return PadButton{PadButton::Kind(k), 0};
    return std::nullopt;
}

Bindings Bindings::defaults() {
    Bindings b;
    for (std::size_t k = 0; k < ACTIONS; ++k) b.keys.emplace_back(Action(k), default_keys(Action(k)));
    return b;
}

void Bindings::bind_pad(Action a, PadButton b) {
    std::erase_if(pads, [&](const auto& e) { return e.first == a || e.second == b; });
    pads.emplace_back(a, b);
}

}  // namespace wux::controls
