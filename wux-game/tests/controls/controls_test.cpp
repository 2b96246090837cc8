// Bindings, control schemes and the device queries.
#include <gtest/gtest.h>

#include <cmath>

#include "game/controls/controls.hpp"

using namespace wux;
using namespace wux::controls;
using engine::KeyCode;

namespace {

// Dereferences without a check, so the name must be one the table knows, spelled exactly; tests
// for unknown names call input_from_name directly.
Input key(std::string_view name) { return *input_from_name(name); }
PadButton pad(std::string_view name) { return *pad_from_name(name); }

// Turns buttons into names so that the tables can list plain text and a failure prints something
// readable.
std::vector<std::string_view> pad_names(const std::vector<PadButton>& buttons) {
    std::vector<std::string_view> out;
    for (PadButton b : buttons) out.push_back(pad_name(b));
    return out;
}

// Indexes by the action's number, so this holds only while the entries of keys stand in the order
// of Action.
const std::vector<Input>& keys_of(const Bindings& b, Action a) { return b.keys[std::size_t(a)].second; }

}  // namespace

// Binding a key replaces the action's whole list and takes the key from its former owner: J was
// one of Attack's defaults, so Attack is left with the mouse button. Binding Walk to Left Shift,
// which it has by default, must neither drop the key nor list it twice.
TEST(Bindings, BindKey) {
    Bindings b = Bindings::defaults();
    b.bind_key(Action::Power, key("J"));
    EXPECT_EQ(keys_of(b, Action::Power), std::vector<Input>{key("J")});
    EXPECT_EQ(keys_of(b, Action::Attack), std::vector<Input>{key("Mouse Left")});
    b.bind_key(Action::Walk, key("Left Shift"));
    EXPECT_EQ(keys_of(b, Action::Walk), std::vector<Input>{key("Left Shift")});
}

// Explicit bindings lie over the defaults of the chosen scheme. A bound button is taken from any
// action that has it by default: B on Attack leaves Magic with nothing, and LB on Combo leaves
// Charge with LT. Moving B on to Magic removes Attack's binding, so Attack falls back to its
// default A. A scheme number past the last, such as 7, acts as scheme 3.
TEST(Bindings, SchemesAndPadBindings) {
    struct Case {
        const char* what;
        std::vector<std::pair<Action, const char*>> bound;
        Action action;
        std::uint8_t scheme;
        std::vector<std::string_view> buttons;
    };
    const Case cases[] = {
        {"default power", {}, Action::Power, 0, {"Y"}},
        {"arcade power", {}, Action::Power, 1, {"X"}},
        {"vexlane power", {}, Action::Power, 2, {"LT", "LB"}},
        {"one handed charge", {}, Action::Charge, 3, {}},
        {"scheme 7 is one handed", {}, Action::Power, 7, {"LT", "LB"}},
        {"movement has none", {}, Action::MoveUp, 0, {}},
        {"menu", {}, Action::MenuLeft, 2, {"DPad Left"}},
        {"explicit binding", {{Action::Power, "X"}}, Action::Power, 0, {"X"}},
        {"rebinding replaces", {{Action::Power, "X"}, {Action::Power, "B"}}, Action::Power, 0, {"B"}},
        {"bound elsewhere is dropped", {{Action::Attack, "B"}}, Action::Magic, 0, {}},
        {"one of two dropped", {{Action::Combo, "LB"}}, Action::Charge, 0, {"LT"}},
        {"a button binds one action", {{Action::Attack, "B"}, {Action::Magic, "B"}}, Action::Attack, 0, {"A"}},
    };
    for (const Case& c : cases) {
        Bindings b = Bindings::defaults();
        // Applied in the order written, which matters for the rows that bind an action or a button
        // twice.
        for (auto [a, name] : c.bound) b.bind_pad(a, pad(name));
        EXPECT_EQ(pad_names(b.pad(c.action, c.scheme)), c.buttons) << c.what;
    }
    Bindings b = Bindings::defaults();
    b.bind_pad(Action::Power, pad("X"));
    // Repeating a binding must replace the entry, not add a second one.
    b.bind_pad(Action::Power, pad("X"));
    EXPECT_EQ(b.pads.size(), 1u);
}

// Lookups are case-sensitive and give nothing for an unknown name, while the way back gives "?"
// for an input without one. Start has no name, so it cannot be bound by name.
TEST(Bindings, Names) {
    EXPECT_EQ(input_from_name("w"), std::nullopt);
    EXPECT_EQ(input_name(key("W")), "W");
    EXPECT_EQ(input_name(key("Mouse Forward")), "Mouse Forward");
    EXPECT_EQ(input_name(Input::mouse(9)), "?");
    EXPECT_EQ(pad_from_name("Start"), std::nullopt);
    EXPECT_EQ(pad_name(PadButton{PadButton::Start}), "?");
    // Every named key has an engine key, and no two share one.
    std::vector<engine::KeyCode> seen;
    for (std::uint16_t k = 0; k < kNamedKeys; ++k) {
        auto e = engine_key(k);
        ASSERT_TRUE(e);
        // Two names on one engine key would make a single press count as both, so each result is
        // checked against those already seen.
        EXPECT_EQ(std::count(seen.begin(), seen.end(), *e), 0) << input_name(Input::key(k));
        seen.push_back(*e);
    }
    // Valid indices run from 0 to kNamedKeys - 1; the first one past them must give nothing.
    EXPECT_EQ(engine_key(kNamedKeys), std::nullopt);
}

// Each row presses its inputs and reads both the movement and the button mask. Movement keys add
// no button bits, and an action may set more than one: turbo on H is 0x1800. The menu directions
// have bits of their own high in the mask.
TEST(Bindings, KeyboardQueries) {
    struct Case {
        const char* what;
        std::vector<KeyCode> keys;
        std::vector<engine::MouseButton> mouse;
        glm::vec2 move;
        std::uint32_t buttons;
    };
    // Two keys at right angles are scaled to length 1, so each part is about 0.707; walking then
    // halves both. Opposite keys cancel first, so A, D and S leave a full -1 on y.
    const float d = 1.0f / std::sqrt(2.0f);
    const Case cases[] = {
        {"nothing", {}, {}, {0, 0}, 0},
        {"diagonal", {KeyCode::W, KeyCode::D}, {}, {d, d}, 0},
        {"walking", {KeyCode::W, KeyCode::D, KeyCode::LShift}, {}, {d / 2, d / 2}, 0},
        {"opposite keys cancel", {KeyCode::A, KeyCode::D, KeyCode::S}, {}, {0, -1}, 0},
        {"attack and turbo", {KeyCode::J, KeyCode::H}, {}, {0, 0}, 0x200 | 0x1800},
        {"mouse power", {}, {engine::MouseButton::Right}, {0, 0}, 0x400},
        {"menu", {KeyCode::Up, KeyCode::Left}, {}, {0, 0}, (1u << 30) | (1u << 28)},
    };
    const Bindings b = Bindings::defaults();
    for (const Case& c : cases) {
        Keys keys;
        Mouse mouse;
        for (KeyCode k : c.keys) keys.press(k);
        for (auto m : c.mouse) mouse.press(m);
        const glm::vec2 move = stick_keys(keys, b);
        EXPECT_NEAR(move.x, c.move.x, 1e-6f) << c.what;
        EXPECT_NEAR(move.y, c.move.y, 1e-6f) << c.what;
        EXPECT_EQ(held_keys(keys, mouse, b), c.buttons) << c.what;
    }
    // A mouse button bound to movement moves nothing.
    Bindings m = Bindings::defaults();
    // Replaces MoveUp's keys with a mouse button; stick_keys gets only the keyboard, so it has to
    // pass over such an input.
    m.bind_key(Action::MoveUp, key("Mouse Left"));
    Keys keys;
    Mouse mouse;
    mouse.press(engine::MouseButton::Left);
    EXPECT_EQ(stick_keys(keys, m), glm::vec2(0.0f));
}

// Covers the buttons held under each scheme first, then the button just pressed on a set of pads,
// which is what a binding screen needs, and last the same for keyboard and mouse.
TEST(Bindings, PadQueries) {
    using G = engine::GamepadButton;
    engine::Gamepad g;
    g.buttons.press(G::North);
    // The trigger is analogue and counts as held past a limit between 0.4 and 0.6; the second
    // reading below falls short of it and drops the strafe bit.
    g.set_axis(engine::GamepadAxis::RightTrigger, 0.6f);
    const Bindings b = Bindings::defaults();
    EXPECT_EQ(held_pad(g, 0, b), 0x400u | 0x4000u);   // Y power, RT strafe
    EXPECT_EQ(held_pad(g, 1, b), 0x1800u | 0x4000u);  // Y turbo, RT strafe
    EXPECT_EQ(held_pad(g, 2, b), 0x2000u | 0x1800u);  // Y charge, RT turbo
    g.set_axis(engine::GamepadAxis::RightTrigger, 0.4f);
    EXPECT_EQ(held_pad(g, 0, b), 0x400u);

    engine::Gamepad first, second;
    second.buttons.press(G::DPadDown);
    second.buttons.press(G::East);
    const engine::Gamepad* pads[] = {&first, &second};
    // The whole list of pads is searched: the first is idle, so B comes from the second, ahead of
    // the DPad Down pressed with it.
    EXPECT_EQ(just_pressed_pad(pads), pad("B"));
    // Clearing ends the frame's new presses, after which nothing is reported.
    second.buttons.clear();
    EXPECT_EQ(just_pressed_pad(pads), std::nullopt);
    // The triggers are named buttons too: LT and RT come after RB and before View.
    second.buttons.press(G::Back);
    second.set_axis(engine::GamepadAxis::RightTrigger, 0.7f);
    EXPECT_EQ(just_pressed_pad(pads), pad("RT"));
    first.set_axis(engine::GamepadAxis::LeftTrigger, 1.0f);
    EXPECT_EQ(just_pressed_pad(pads), pad("LT"));
    first.buttons.clear();
    second.buttons.clear();
    // A trigger is pressed at the moment it crosses the limit. It was at 1.0 and the clear took
    // that press away, so moving to 0.9 stays on the same side and adds none.
    first.set_axis(engine::GamepadAxis::LeftTrigger, 0.9f);  // still down: no new press
    EXPECT_EQ(just_pressed_pad(pads), std::nullopt);

    Keys keys;
    Mouse mouse;
    // F12 is pressed as well but is passed over in favour of Z. The keyboard also goes before the
    // mouse, whose button is reported only once the keys are cleared.
    keys.press(KeyCode::F12);
    keys.press(KeyCode::Z);
    mouse.press(engine::MouseButton::Left);
    EXPECT_EQ(just_pressed_input(keys, mouse), key("Z"));
    keys.clear();
    EXPECT_EQ(just_pressed_input(keys, mouse), key("Mouse Left"));
}
