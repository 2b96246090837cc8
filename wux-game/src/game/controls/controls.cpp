/*
 * Translates between device state, bindings and the game's button word, and between bindable
 * inputs and their names. Actions, key numbers and pad buttons are indexes into the constant
 * tables at the top, so the order of each table has to match its enum or its sibling table.
 * stick_keys, held_keys and held_pad read what is held through a Bindings, while
 * just_pressed_input and just_pressed_pad report a fresh press in a form that bind_key and
 * bind_pad accept. Pad bindings hold only explicit choices; where an action has none, the scheme
 * table supplies its buttons.
 */
#include "game/controls/controls.hpp"

#include "game/party/party.hpp"

#include <algorithm>
#include <cmath>

namespace wux::controls {
namespace {

// Indexed by Action, so the order must follow the enum. These are the names in options.txt:
// renaming one makes action_from_key miss it in files already written.
constexpr std::array<std::string_view, kActions> kActionKeys = {
    "move_up", "move_down", "move_left", "move_right", "walk",    "attack",    "power",     "turbo",
    "magic",   "charge",    "strafe",    "combo",      "menu_up", "menu_down", "menu_left", "menu_right",
};

// A key's number is its position here, and kEngineKeys must list the same keys in the same order.
// A key inserted into only one of them would shift every later name onto the wrong engine key.
constexpr std::array<std::string_view, kNamedKeys> kKeyNames = {
    "A",        "B",         "C",          "D",           "E",         "F",          "G",          "H",
    "I",        "J",         "K",          "L",           "M",         "N",          "O",          "P",
    "Q",        "R",         "S",          "T",           "U",         "V",          "W",          "X",
    "Y",        "Z",         "0",          "1",           "2",         "3",          "4",          "5",
    "6",        "7",         "8",          "9",           "Up Arrow",  "Down Arrow", "Left Arrow", "Right Arrow",
    "Space",    "Tab",       "Left Shift", "Right Shift", "Left Ctrl", "Right Ctrl", "Left Alt",   "Right Alt",
    "Left Cmd", "Right Cmd", "Caps Lock",  "`",           "-",         "=",          "[",          "]",
    "\\",       ";",         "'",          ",",           ".",         "/",          "Num 0",      "Num 1",
    "Num 2",    "Num 3",     "Num 4",      "Num 5",       "Num 6",     "Num 7",      "Num 8",      "Num 9",
    "F1",       "F2",        "F3",         "F4",          "F5",        "F6",         "F7",         "F8",
    "F9",       "F10",       "F11",        "F12",
};

// The position is the mouse button number, in step with kEngineMouse.
constexpr std::array<std::string_view, 5> kMouseNames = {"Mouse Left", "Mouse Right", "Mouse Middle", "Mouse Back",
                                                         "Mouse Forward"};

// In the order of PadButton::Kind, which lets pad_from_name cast a position straight to a Kind.
// Start and the kinds after it have no entry.
constexpr std::array<std::string_view, 15> kPadNames = {
    "A", "B", "X", "Y", "LB", "RB", "LT", "RT", "View", "LS", "RS", "DPad Up", "DPad Down", "DPad Left", "DPad Right",
};

// The engine's keys in the order of kKeyNames.
constexpr std::array<SDL_Keycode, kNamedKeys> kEngineKeys = {
    SDLK_a,         SDLK_b,         SDLK_c,         SDLK_d,     SDLK_e,      SDLK_f,           SDLK_g,
    SDLK_h,         SDLK_i,         SDLK_j,         SDLK_k,     SDLK_l,      SDLK_m,           SDLK_n,
    SDLK_o,         SDLK_p,         SDLK_q,         SDLK_r,     SDLK_s,      SDLK_t,           SDLK_u,
    SDLK_v,         SDLK_w,         SDLK_x,         SDLK_y,     SDLK_z,      SDLK_0,           SDLK_1,
    SDLK_2,         SDLK_3,         SDLK_4,         SDLK_5,     SDLK_6,      SDLK_7,           SDLK_8,
    SDLK_9,         SDLK_UP,        SDLK_DOWN,      SDLK_LEFT,  SDLK_RIGHT,  SDLK_SPACE,       SDLK_TAB,
    SDLK_LSHIFT,    SDLK_RSHIFT,    SDLK_LCTRL,     SDLK_RCTRL, SDLK_LALT,   SDLK_RALT,        SDLK_LGUI,
    SDLK_RGUI,      SDLK_CAPSLOCK,  SDLK_BACKQUOTE, SDLK_MINUS, SDLK_EQUALS, SDLK_LEFTBRACKET, SDLK_RIGHTBRACKET,
    SDLK_BACKSLASH, SDLK_SEMICOLON, SDLK_QUOTE,     SDLK_COMMA, SDLK_PERIOD, SDLK_SLASH,       SDLK_KP_0,
    SDLK_KP_1,      SDLK_KP_2,      SDLK_KP_3,      SDLK_KP_4,  SDLK_KP_5,   SDLK_KP_6,        SDLK_KP_7,
    SDLK_KP_8,      SDLK_KP_9,      SDLK_F1,        SDLK_F2,    SDLK_F3,     SDLK_F4,          SDLK_F5,
    SDLK_F6,        SDLK_F7,        SDLK_F8,        SDLK_F9,    SDLK_F10,    SDLK_F11,         SDLK_F12,
};

// Our mouse button numbers (left, right, middle, back, forward) on the engine's.
constexpr std::array<engine::MouseButton, 5> kEngineMouse = {engine::MouseButton::Left, engine::MouseButton::Right,
                                                             engine::MouseButton::Middle, engine::MouseButton::Back,
                                                             engine::MouseButton::Forward};

// The default pad buttons of each action (attack .. menu_right) per scheme.
using P = PadButton;
// The lists are indexed by scheme, 0 to 3. Any one button of a list triggers the action, and an
// empty list means that the scheme has no default for it.
struct SchemeRow {
    std::array<std::vector<PadButton>, 4> by_scheme;
};
const std::array<SchemeRow, kActions>& scheme_table() {
    // Built once, on the first call, and then handed out by reference, so held_pad can walk the
    // lists every tick without allocating.
    static const std::array<SchemeRow, kActions> table = [] {
        std::array<SchemeRow, kActions> t{};
        auto row = [&](Action a, std::vector<PadButton> s0, std::vector<PadButton> s1, std::vector<PadButton> s2,
                       std::vector<PadButton> s3) {
            t[std::size_t(a)].by_scheme = {s0, s1, s2, s3};
        };
        const P A{P::A}, B{P::B}, X{P::X}, Y{P::Y}, LB{P::LB}, RB{P::RB}, LT{P::LT}, RT{P::RT};
        row(Action::Attack, {A}, {A}, {A}, {A});
        row(Action::Power, {Y}, {X}, {LT, LB}, {LT, LB});
        row(Action::Turbo, {X}, {Y}, {RT}, {RT});
        row(Action::Magic, {B}, {B}, {X}, {X});
        // Schemes 2 and 3 give the triggers and LB to Power and Turbo, so Charge moves to Y and B
        // in scheme 2 and has no default button in scheme 3.
        row(Action::Charge, {LT, LB}, {LT, LB}, {Y, B}, {});
        row(Action::Strafe, {RT}, {RT}, {}, {});
        row(Action::Combo, {RB}, {RB}, {RB}, {RB});
        // The menu actions use the directional pad in every scheme. Movement and walk get no row
        // at all, so their lists stay empty.
        for (auto [a, b] : {std::pair{Action::MenuUp, P::DPadUp}, std::pair{Action::MenuDown, P::DPadDown},
                            std::pair{Action::MenuLeft, P::DPadLeft}, std::pair{Action::MenuRight, P::DPadRight}})
            row(a, {P{b}}, {P{b}}, {P{b}}, {P{b}});
        return t;
    }();
    return table;
}

// Mouse inputs count as not held here, so one bound to a movement action has no effect in
// stick_keys.
bool key_held(const Keys& keys, Input in) {
    if (in.kind != Input::Kind::Key) return false;
    auto k = engine_key(in.code);
    return k && down(keys, *k);
}

bool input_held(const Keys& keys, const Mouse& mouse, Input in) {
    if (in.kind == Input::Kind::Key) return key_held(keys, in);
    // Mouse buttons numbered 5 and up have no engine button in the table and are never held.
    return in.code < kEngineMouse.size() && down(mouse, kEngineMouse[in.code]);
}

// Null when the action has no entry; an entry with an empty list means an action that lost its
// keys to others.
const std::vector<Input>* keys_of(const Bindings& b, Action a) {
    for (const auto& [action, inputs] : b.keys)
        if (action == a) return &inputs;
    return nullptr;
}

// Meant for names that are in kKeyNames, as there is no error for others: a misspelt one gives the
// number kNamedKeys, which engine_key refuses, so the key would never be held.
Input named_key(std::string_view name) {
    auto it = std::find(kKeyNames.begin(), kKeyNames.end(), name);
    return Input::key(std::uint16_t(it - kKeyNames.begin()));
}

}  // namespace

std::string_view key(Action a) { return kActionKeys[std::size_t(a)]; }

std::optional<Action> action_from_key(std::string_view name) {
    for (std::size_t k = 0; k < kActions; ++k)
        if (kActionKeys[k] == name) return Action(k);
    return std::nullopt;
}

// The "?" does not survive a round trip: input_from_name finds no such name and returns nothing.
std::string_view input_name(Input in) {
    if (in.kind == Input::Kind::Key) return in.code < kNamedKeys ? kKeyNames[in.code] : "?";
    return in.code < kMouseNames.size() ? kMouseNames[in.code] : "?";
}

// The match is exact, including case and spaces. Keys and mouse buttons share this one lookup, so
// a name must not occur in both tables.
std::optional<Input> input_from_name(std::string_view name) {
    for (std::size_t k = 0; k < kNamedKeys; ++k)
        if (kKeyNames[k] == name) return Input::key(std::uint16_t(k));
    for (std::size_t k = 0; k < kMouseNames.size(); ++k)
        if (kMouseNames[k] == name) return Input::mouse(std::uint16_t(k));
    return std::nullopt;
}

// No input occurs under two actions, which is the state that bind_key preserves.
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

std::string_view pad_name(PadButton b) { return b.kind < kPadNames.size() ? kPadNames[b.kind] : "?"; }

std::optional<PadButton> pad_from_name(std::string_view name) {
    for (std::size_t k = 0; k < kPadNames.size(); ++k)
        if (kPadNames[k] == name) return PadButton{PadButton::Kind(k), 0};
    return std::nullopt;
}

Bindings Bindings::defaults() {
    Bindings b;
    // Each action gets an entry because bind_key only overwrites entries and never adds one.
    for (std::size_t k = 0; k < kActions; ++k) b.keys.emplace_back(Action(k), default_keys(Action(k)));
    return b;
}

void Bindings::bind_key(Action a, Input in) {
    // Removing the input everywhere first keeps it from triggering two actions. With the defaults,
    // binding J to Power leaves Attack with the left mouse button alone, and Power loses both L
    // and the right mouse button. An action can end up with no input.
    for (auto& entry : keys) std::erase(entry.second, in);
    for (auto& entry : keys)
        if (entry.first == a) entry.second = {in};
}

std::vector<PadButton> Bindings::pad(Action a, std::uint8_t scheme) const {
    for (const auto& [action, button] : pads)
        if (action == a) return {button};
    std::vector<PadButton> out = scheme_table()[std::size_t(a)].by_scheme[std::min<std::uint8_t>(scheme, 3)];
    // The action has no entry of its own at this point, so every button in pads belongs to another
    // action. In scheme 0, with LT bound to Magic, Charge keeps only LB.
    std::erase_if(out, [&](PadButton b) {
        return std::any_of(pads.begin(), pads.end(), [&](const auto& e) { return e.second == b; });
    });
    return out;
}

void Bindings::bind_pad(Action a, PadButton b) {
    // Dropping entries by action and by button keeps both unique in pads, so the first match is
    // the only one. An action that loses its button this way falls back to its scheme defaults: if
    // Attack was on X and X goes to Magic, Attack is on A again.
    std::erase_if(pads, [&](const auto& e) { return e.first == a || e.second == b; });
    pads.emplace_back(a, b);
}

std::uint32_t action_bit(Action a) {
    namespace b = party::buttons;
    switch (a) {
        case Action::Attack: return b::kAttack;
        case Action::Power: return b::POWER;
        case Action::Turbo: return b::TURBO;
        case Action::Magic: return b::MAGIC;
        case Action::Charge: return b::kCharge;
        case Action::Strafe: return b::kStrafe;
        case Action::Combo: return b::kCombo;
        case Action::MenuUp: return b::UP;
        case Action::MenuDown: return b::kDown;
        case Action::MenuLeft: return b::kLeft;
        case Action::MenuRight: return b::kRight;
        default: return 0;
    }
}

// The bounds check comes first because the number indexes kEngineKeys directly.
std::optional<engine::KeyCode> engine_key(std::uint16_t key) {
    if (key >= kNamedKeys) return std::nullopt;
    return engine::key_from_sdl(kEngineKeys[key]);
}

// The face buttons go by position: A is the south button, B east, X west and Y north. Extra
// buttons are never held, whatever their number.
bool pad_held(const engine::Gamepad& pad, PadButton b) {
    using G = engine::GamepadButton;
    switch (b.kind) {
        case P::A: return down(pad.buttons, G::South);
        case P::B: return down(pad.buttons, G::East);
        case P::X: return down(pad.buttons, G::West);
        case P::Y: return down(pad.buttons, G::North);
        case P::LB: return down(pad.buttons, G::LeftShoulder);
        case P::RB: return down(pad.buttons, G::RightShoulder);
        case P::LT: return down(pad.buttons, G::LeftTrigger);
        case P::RT: return down(pad.buttons, G::RightTrigger);
        case P::View: return down(pad.buttons, G::Back);
        case P::LS: return down(pad.buttons, G::LeftStick);
        case P::RS: return down(pad.buttons, G::RightStick);
        case P::DPadUp: return down(pad.buttons, G::DPadUp);
        case P::DPadDown: return down(pad.buttons, G::DPadDown);
        case P::DPadLeft: return down(pad.buttons, G::DPadLeft);
        case P::DPadRight: return down(pad.buttons, G::DPadRight);
        case P::Start: return down(pad.buttons, G::Start);
        case P::Guide: return down(pad.buttons, G::Guide);
        case P::Other: return false;
    }
    return false;
}

glm::vec2 stick_keys(const Keys& keys, const Bindings& b) {
    auto on = [&](Action a) {
        const auto* list = keys_of(b, a);
        return list && std::any_of(list->begin(), list->end(), [&](Input in) { return key_held(keys, in); });
    };
    // Opposite keys cancel out, so left and right together give 0 on that axis.
    glm::vec2 v(float(on(Action::MoveRight)) - float(on(Action::MoveLeft)),
                float(on(Action::MoveUp)) - float(on(Action::MoveDown)));
    // Without this a diagonal would be faster than a straight line: (1, 1) becomes about (0.71,
    // 0.71). The test avoids dividing by zero when nothing is held or the keys cancel.
    if (v.x != 0.0f || v.y != 0.0f) v /= std::sqrt(v.x * v.x + v.y * v.y);
    if (on(Action::Walk)) v *= 0.5f;
    return v;
}

std::uint32_t held_keys(const Keys& keys, const Mouse& mouse, const Bindings& b) {
    std::uint32_t word = 0;
    for (const auto& [action, inputs] : b.keys) {
        // Relies on the enum order: the movement actions and Walk come before Attack and have no
        // bit in the word.
        if (action < Action::Attack) continue;
        if (std::any_of(inputs.begin(), inputs.end(), [&](Input in) { return input_held(keys, mouse, in); }))
            word |= action_bit(action);
    }
    return word;
}

// Must agree with Bindings::pad; a change to the rules of one belongs in the other as well.
std::uint32_t held_pad(const engine::Gamepad& pad, std::uint8_t scheme, const Bindings& b) {
    // Bindings::pad without building lists: this runs for every pad every tick.
    auto bound_elsewhere = [&](Action a, PadButton button) {
        return std::any_of(b.pads.begin(), b.pads.end(),
                           [&](const auto& e) { return e.first != a && e.second == button; });
    };
    std::uint32_t word = 0;
    for (std::size_t k = std::size_t(Action::Attack); k < kActions; ++k) {
        const Action a = Action(k);
        auto own = std::find_if(b.pads.begin(), b.pads.end(), [&](const auto& e) { return e.first == a; });
        bool held = false;
        // An explicit binding replaces the scheme defaults entirely instead of adding to them.
        if (own != b.pads.end()) {
            held = pad_held(pad, own->second);
        } else {
            for (PadButton button : scheme_table()[k].by_scheme[std::min<std::uint8_t>(scheme, 3)])
                if (!bound_elsewhere(a, button) && pad_held(pad, button)) held = true;
        }
        if (held) word |= action_bit(a);
    }
    return word;
}

std::optional<Input> just_pressed_input(const Keys& keys, const Mouse& mouse) {
    // Keys are tried in number order and before the mouse, so A and the left button going down in
    // the same frame give A. Each number below kNamedKeys must have an engine key, as the result
    // is dereferenced directly.
    for (std::uint16_t k = 0; k < kNamedKeys; ++k)
        if (keys.just_pressed(*engine_key(k))) return Input::key(k);
    for (std::uint16_t m = 0; m < kEngineMouse.size(); ++m)
        if (mouse.just_pressed(kEngineMouse[m])) return Input::mouse(m);
    return std::nullopt;
}

std::optional<PadButton> just_pressed_pad(std::span<const engine::Gamepad* const> pads) {
    using G = engine::GamepadButton;
    // Holds just the 15 buttons that have a name, so whatever is returned can be shown by pad_name
    // and read back by pad_from_name. Start and the guide button are never reported.
    constexpr std::pair<P::Kind, G> kButtons[] = {
        {P::A, G::South},
        {P::B, G::East},
        {P::X, G::West},
        {P::Y, G::North},
        {P::LB, G::LeftShoulder},
        {P::RB, G::RightShoulder},
        {P::LT, G::LeftTrigger},
        {P::RT, G::RightTrigger},
        {P::View, G::Back},
        {P::LS, G::LeftStick},
        {P::RS, G::RightStick},
        {P::DPadUp, G::DPadUp},
        {P::DPadDown, G::DPadDown},
        {P::DPadLeft, G::DPadLeft},
        {P::DPadRight, G::DPadRight},
    };
    for (const engine::Gamepad* pad : pads)
        for (auto [ours, theirs] : kButtons)
            if (pad->buttons.just_pressed(theirs)) return PadButton{ours, 0};
    return std::nullopt;
}

}  // namespace wux::controls
