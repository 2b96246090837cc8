/*
 * Feeds hand-built SDL events to the input plugin and checks what lands in the world: button state
 * for keys, mouse and pads, the cursor position, messages and pad entities. Events go in through
 * apply_event, while begin_input_frame opens a frame by dropping the last one's just-pressed and
 * just-released marks and leaving held buttons held. The fixture gives each test a fresh App, so
 * no state passes between tests. The last test instead builds one App per case, drives it with a
 * manual clock and records from inside the fixed schedule what each tick saw.
 */
#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "engine/input/input.hpp"

using namespace wux::engine;

namespace {

// The repeat field is not set, so a second key-down for a held key can be told from a new press
// only by the state already stored.
SDL_Event key(Uint32 type, SDL_Keycode k) {
    SDL_Event e{};
    e.type = type;
    e.key.keysym.sym = k;
    return e;
}

// `which` is the connection id given to gamepad_connected; it picks the pad that receives the
// event.
SDL_Event pad_button(Uint32 type, SDL_JoystickID which, Uint8 button) {
    SDL_Event e{};
    e.type = type;
    e.cbutton.which = which;
    e.cbutton.button = button;
    return e;
}

struct Input : ::testing::Test {
    // The plugin goes in before the test body runs, because the tests read its resources without
    // inserting them.
    void SetUp() override { app.add_plugin(InputPlugin{}); }
    World& w() { return app.world(); }
    const ButtonInput<KeyCode>& keys() { return w().resource<ButtonInput<KeyCode>>(); }
    App app;
};

}  // namespace

TEST_F(Input, KeysArePressedJustPressedAndJustReleasedByFrame) {
    struct Step {
        std::vector<SDL_Event> events;
        bool pressed, just_pressed, just_released;
    };
    // The rows run in order on one App, each starting from the state the row before left: step 1
    // finds A still held from step 0.
    const Step steps[] = {
        {{key(SDL_KEYDOWN, SDLK_a)}, true, true, false},
        {{key(SDL_KEYDOWN, SDLK_a)}, true, false, false},  // key repeat is not a new press
        {{}, true, false, false},
        {{key(SDL_KEYUP, SDLK_a)}, false, false, true},
        {{key(SDL_KEYDOWN, SDLK_a), key(SDL_KEYUP, SDLK_a)}, false, true, true},  // a tap within one frame
        {{}, false, false, false},
    };
    int n = 0;
    for (const Step& s : steps) {
        // Must come before the row's events: called after them, it would wipe the marks the row is
        // about to check.
        begin_input_frame(w());
        for (const auto& e : s.events) apply_event(w(), e);
        EXPECT_EQ(keys().pressed(KeyCode::A), s.pressed) << "step " << n;
        EXPECT_EQ(keys().just_pressed(KeyCode::A), s.just_pressed) << "step " << n;
        EXPECT_EQ(keys().just_released(KeyCode::A), s.just_released) << "step " << n;
        ++n;
    }
}

TEST_F(Input, FocusLossReleasesEverything) {
    apply_event(w(), key(SDL_KEYDOWN, SDLK_w));
    SDL_Event down{};
    down.type = SDL_MOUSEBUTTONDOWN;
    down.button.button = SDL_BUTTON_RIGHT;
    apply_event(w(), down);
    SDL_Event lost{};
    lost.type = SDL_WINDOWEVENT;
    lost.window.event = SDL_WINDOWEVENT_FOCUS_LOST;
    // Puts the presses in an earlier frame. No up event follows, so the releases seen below can
    // only come from the focus loss.
    begin_input_frame(w());
    apply_event(w(), lost);
    EXPECT_FALSE(keys().pressed(KeyCode::W));
    EXPECT_TRUE(keys().just_released(KeyCode::W));
    EXPECT_TRUE(w().resource<ButtonInput<MouseButton>>().just_released(MouseButton::Right));
}

TEST_F(Input, MouseMotionMovesTheCursorAndIsReportedOnce) {
    SDL_Event m{};
    m.type = SDL_MOUSEMOTION;
    m.motion.x = 40;
    m.motion.y = 30;
    m.motion.xrel = 3;
    m.motion.yrel = -2;
    apply_event(w(), m);
    EXPECT_EQ(w().resource<CursorPosition>().position, glm::vec2(40, 30));
    // Created after the event was applied, yet it still gets the message.
    MessageReader<MouseMotion> reader;
    auto read = reader.read(w());
    ASSERT_EQ(read.size(), 1u);
    // The delta keeps SDL's sign: yrel -2 arrives as -2, with no flip of y.
    EXPECT_EQ(read.begin()->delta, glm::vec2(3, -2));
    SDL_Event leave{};
    leave.type = SDL_WINDOWEVENT;
    leave.window.event = SDL_WINDOWEVENT_LEAVE;
    apply_event(w(), leave);
    // Empty rather than zero once the pointer has left, since (0, 0) is a real place in the
    // window.
    EXPECT_FALSE(w().resource<CursorPosition>().position);
}

TEST_F(Input, GamepadsAreEntitiesKeyedByTheirConnection) {
    Entity first = gamepad_connected(w(), 4, "pad a");
    Entity second = gamepad_connected(w(), 9, "pad b");
    EXPECT_EQ(gamepad_connected(w(), 4, "pad a"), first);  // a repeated notice changes nothing
    apply_event(w(), pad_button(SDL_CONTROLLERBUTTONDOWN, 9, SDL_CONTROLLER_BUTTON_A));
    SDL_Event axis{};
    axis.type = SDL_CONTROLLERAXISMOTION;
    axis.caxis.which = 9;
    axis.caxis.axis = SDL_CONTROLLER_AXIS_LEFTX;
    axis.caxis.value = -32768;
    apply_event(w(), axis);
    apply_event(w(), pad_button(SDL_CONTROLLERBUTTONDOWN, 77, SDL_CONTROLLER_BUTTON_B));  // unknown pad: ignored
    const Gamepad* b = w().get<Gamepad>(second);
    ASSERT_TRUE(b);
    EXPECT_TRUE(b->buttons.just_pressed(GamepadButton::South));
    EXPECT_EQ(b->axis(GamepadAxis::LeftX), -1.0f);
    // Neither pad 9's press nor the one from unknown id 77 may leak into pad 4.
    EXPECT_FALSE(w().get<Gamepad>(first)->buttons.any_pressed());

    gamepad_disconnected(w(), 4);
    EXPECT_FALSE(w().is_alive(first));
    EXPECT_EQ(w().resource<Gamepads>().find(9), second);
    MessageReader<GamepadConnection> reader;
    std::vector<std::pair<std::uint32_t, bool>> seen;
    for (const auto& c : reader.read(w())) seen.push_back({c.id, c.connected});
    // Four calls but three messages, in call order: the repeated connect of id 4 sent none.
    EXPECT_EQ(seen, (std::vector<std::pair<std::uint32_t, bool>>{{4, true}, {9, true}, {4, false}}));
}

TEST_F(Input, TriggersAreButtonsFromHalfTravel) {
    // Frame by frame: the right trigger's travel, then whether its button is
    // pressed and just pressed. The sticks never press anything.
    const Entity e = gamepad_connected(w(), 3, "pad");
    struct Step {
        Sint16 travel;
        bool pressed, just_pressed;
    };
    // Half of 32767 is 16383.5, so 16384 just crosses it and presses. 32767 only holds, 16000
    // (about 0.488) releases, and 20000 is therefore a new press.
    const Step steps[] = {{8000, false, false},  {16384, true, true}, {32767, true, false},
                          {16000, false, false}, {20000, true, true}, {0, false, false}};
    int n = 0;
    for (const Step& s : steps) {
        begin_input_frame(w());
        SDL_Event axis{};
        axis.type = SDL_CONTROLLERAXISMOTION;
        axis.caxis.which = 3;
        axis.caxis.axis = SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
        axis.caxis.value = s.travel;
        apply_event(w(), axis);
        // The same event is reused to push a stick fully over in every frame, whatever the trigger
        // does.
        axis.caxis.axis = SDL_CONTROLLER_AXIS_LEFTY;
        axis.caxis.value = 32767;
        apply_event(w(), axis);
        const Gamepad& g = *w().get<Gamepad>(e);
        EXPECT_EQ(g.buttons.pressed(GamepadButton::RightTrigger), s.pressed) << "step " << n;
        EXPECT_EQ(g.buttons.just_pressed(GamepadButton::RightTrigger), s.just_pressed) << "step " << n;
        EXPECT_FALSE(g.buttons.pressed(GamepadButton::LeftTrigger)) << "step " << n;
        // Counts over the whole pad, so a press caused by the stick shows up under whichever
        // button it lands.
        EXPECT_EQ(g.buttons.get_pressed().size(), s.pressed ? 1u : 0u) << "step " << n;
        ++n;
    }
}

TEST(InputMapping, AxisValuesSpanTheUnitRange) {
    EXPECT_EQ(gamepad_axis_value(32767), 1.0f);
    // The negative side reaches one step further: -32768 / 32767 would be about -1.00003, so plain
    // division by 32767 fails this exact comparison.
    EXPECT_EQ(gamepad_axis_value(-32768), -1.0f);
    EXPECT_EQ(gamepad_axis_value(0), 0.0f);
    // A button with no counterpart gives an empty result, not some default button.
    EXPECT_FALSE(gamepad_button_from_sdl(SDL_CONTROLLER_BUTTON_MISC1));
    EXPECT_EQ(gamepad_button_from_sdl(SDL_CONTROLLER_BUTTON_DPAD_RIGHT), GamepadButton::DPadRight);
    EXPECT_EQ(gamepad_axis_from_sdl(SDL_CONTROLLER_AXIS_TRIGGERRIGHT), GamepadAxis::RightTrigger);
    EXPECT_EQ(mouse_button_from_sdl(SDL_BUTTON_X2), MouseButton::Forward);
}

namespace {

SDL_Event mouse_button(Uint32 type, Uint8 button) {
    SDL_Event e{};
    e.type = type;
    e.button.button = button;
    return e;
}

// What each fixed tick saw of the A key, the left mouse button and the pad's
// South button: "p" just pressed, "r" just released, one string per tick.
struct TickSeen {
    std::vector<std::string> keys, mouse, pad;
};

template <class T>
std::string seen(const ButtonInput<T>& b, T button) {
    // Asks for the tick marks, not the frame marks: a frame may hold no tick or several. "pr"
    // means both happened, and an empty string neither.
    return std::string(b.tick_just_pressed(button) ? "p" : "") + (b.tick_just_released(button) ? "r" : "");
}

void record_tick(World& w) {
    auto& s = w.resource_mut<TickSeen>();
    s.keys.push_back(seen(w.resource<ButtonInput<KeyCode>>(), KeyCode::A));
    s.mouse.push_back(seen(w.resource<ButtonInput<MouseButton>>(), MouseButton::Left));
    // Adds one entry per pad, so this list lines up with the other two only while exactly one pad
    // is connected.
    w.query<const Gamepad>().each([&](const Gamepad& g) { s.pad.push_back(seen(g.buttons, GamepadButton::South)); });
}

}  // namespace

TEST_F(Input, EachPressBetweenTicksIsSeenByExactlyOneTick) {
    // Frames at three rates against a 40 ms tick: a press or release lands
    // before a frame; each is seen by the first tick after it, and only by it.
    struct Frame {
        std::chrono::milliseconds dt;
        std::vector<std::string> events;  // "down" / "up" for all three devices
    };
    struct Case {
        std::vector<Frame> frames;
        std::vector<std::string> ticks;
    };
    using namespace std::chrono_literals;
    // Ticks fall where the summed times reach multiples of 40 ms. In the first case 10 + 10 + 20
    // gives the first tick, 10 + 30 the second and 40 the third.
    const Case cases[] = {
        // Fast frames: the press lands two frames before the next tick.
        {{{10ms, {"down"}}, {10ms, {}}, {20ms, {}}, {10ms, {"up"}}, {30ms, {}}, {40ms, {}}}, {"p", "r", ""}},
        // A tap inside one frame, and a tap spread over two tickless frames.
        {{{40ms, {"down", "up"}}, {10ms, {"down"}}, {10ms, {"up"}}, {20ms, {}}}, {"pr", "pr"}},
        // Slow frames: three ticks in one frame see the press once.
        {{{120ms, {"down"}}, {120ms, {"up"}}}, {"p", "", "", "r", "", ""}},
    };
    for (const Case& c : cases) {
        // Hides the fixture's app, so that leftover time, held buttons and recorded ticks start
        // afresh for each case.
        App app;
        app.add_plugin(InputPlugin{});
        auto& clock = app.use_manual_clock();
        app.world().resource_mut<FixedTime>().set_timestep(40ms);
        app.init_resource<TickSeen>();
        app.add_systems(FixedUpdate, system<record_tick>());
        gamepad_connected(app.world(), 3, "pad");
        // Runs before the clock has moved and must add no tick, as the whole record is compared at
        // the end.
        app.update();
        for (const Frame& f : c.frames) {
            // Ends the frame marks but must keep the tick marks: in the first case the press waits
            // through two more of these calls before a tick sees it.
            begin_input_frame(app.world());
            for (const std::string& ev : f.events) {
                const bool down = ev == "down";
                apply_event(app.world(), key(down ? SDL_KEYDOWN : SDL_KEYUP, SDLK_a));
                apply_event(app.world(), mouse_button(down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP, SDL_BUTTON_LEFT));
                apply_event(app.world(), pad_button(down ? SDL_CONTROLLERBUTTONDOWN : SDL_CONTROLLERBUTTONUP, 3,
                                                    SDL_CONTROLLER_BUTTON_A));
            }
            // Time moves after the events and before the update, so the ticks this update runs
            // already see them.
            clock.advance(f.dt);
            app.update();
        }
        const TickSeen& s = app.world().resource<TickSeen>();
        EXPECT_EQ(s.keys, c.ticks);
        EXPECT_EQ(s.mouse, c.ticks);
        EXPECT_EQ(s.pad, c.ticks);
    }
}
