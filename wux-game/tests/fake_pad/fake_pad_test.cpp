// The scripted virtual gamepad through the engine's gamepad input.
#include <gtest/gtest.h>

#include "engine/engine.hpp"
#include "game/fake_pad/fake_pad.hpp"
#include "game/player/systems.hpp"
#include "game/player_state/player_state.hpp"
#include "testkit/log_capture.hpp"
#include "testkit/scoped_env.hpp"

using namespace wux;
using namespace wux::fake_pad;
using engine::GamepadAxis;
using engine::GamepadButton;

// Entries are parsed one by one, and a bad one is dropped without losing those after it.
TEST(FakePad, Script) {
    testkit::LogCapture log("%v");
    auto script = parse_script(
        "a@20-25, lstick=0:1@30-90, start@100, A@20, a20, rstick=0.5@40, rstick=1:-1@ 5 - 6 ,"
        "x@-1, lt@+7, left=0.5:x@3");
    // Five entries survive. A single frame becomes a range with equal ends, as start@100 gives 100
    // to 100. Spaces around the numbers and a leading plus are accepted. Dropped are A (names are
    // case-sensitive), a20 (no @), rstick=0.5 (one axis value), x@-1 (negative frame) and
    // left=0.5:x.
    EXPECT_EQ(script, (std::vector<Item>{{Button::South, 20, 25},
                                         {Stick{false, 0.0f, 1.0f}, 30, 90},
                                         {Button::Start, 100, 100},
                                         {Stick{true, 1.0f, -1.0f}, 5, 6},
                                         {Button::LT, 7, 7}}));
    EXPECT_NE(log.text().find("WUX_FAKE_PAD: unknown A"), std::string::npos);
    EXPECT_EQ(log.text().find("unknown a20"), std::string::npos);
    EXPECT_EQ(parse_at("+12"), 12u);
    // Text that is not wholly a number gives 10, not the 12 it starts with.
    EXPECT_EQ(parse_at("12x"), 10u);
}

namespace {

struct PadRun {
    engine::App app;
    explicit PadRun(bool with_party = true) {
        app.add_plugin(engine::InputPlugin{});
        if (with_party) app.add_plugin(player_state::PlayerStatePlugin{});
        app.add_plugin(FakePadPlugin{});
    }
    // Null until the plugin has connected its pad, so callers have to check it before reading
    // buttons.
    const engine::Gamepad* pad() {
        const auto& f = app.world().resource<FakePad>();
        return f.pad ? app.world().get<engine::Gamepad>(*f.pad) : nullptr;
    }
};

}  // namespace

TEST(FakePad, PlaysThroughTheEngine) {
    // The variables have to be set before PadRun is built, since the plugin looks at the script
    // when it is added.
    testkit::ScopedEnv script("WUX_FAKE_PAD", "a@20-25, lstick=0:1@30-90, start@100, b@3-10, rt@12");
    testkit::ScopedEnv at("WUX_FAKE_PAD_AT", "10");
    testkit::ScopedEnv player("WUX_FAKE_PAD_PLAYER", nullptr);
    PadRun run;
    struct Seen {
        bool connected, south, east, start;
        float left_y, right_trigger;
    };
    std::vector<Seen> frames(1);  // frames counted from 1
    glm::vec2 move_at_50(0.0f);
    // Runs past frame 100, the last scripted press, so that its release can be seen in frame 101.
    for (int f = 1; f <= 102; ++f) {
        run.app.update();
        if (f == 50) {
            // The game reads it as any connected pad: the stick pushes its hero away from the player.
            party::Party party;
            const party::Controls owner{run.app.world().resource<FakePad>().pad, false, false};
            // The hero's controls name the scripted pad and have both other flags off, so the
            // movement read below comes from the stick.
            party.join(0, party::Member{"WAR", "BLU", "H", {}, owner});
            const auto bindings = controls::Bindings::defaults();
            const auto devices = player::Devices::of(run.app.world(), bindings);
            move_at_50 = player::read_devices(owner, false, {}, devices, {0, 0}, party).move;
        }
        const engine::Gamepad* g = run.pad();
        // Frames without a pad still get an entry, which keeps frames[n] the state after update n.
        frames.push_back(g ? Seen{true, g->buttons.pressed(GamepadButton::South),
                                  g->buttons.pressed(GamepadButton::East), g->buttons.pressed(GamepadButton::Start),
                                  g->axis(GamepadAxis::LeftY), g->axis(GamepadAxis::RightTrigger)}
                           : Seen{false, false, false, false, 0.0f, 0.0f});
    }
    // With the start set to 10 the pad is there after the tenth update and not after the ninth.
    EXPECT_FALSE(frames[9].connected);
    EXPECT_TRUE(frames[10].connected);
    EXPECT_EQ(run.pad()->name, "Scripted pad");
    EXPECT_FALSE(frames[11].east);  // its press came before the pad
    // Both ends of a range count: a@20-25 is up in 19, down from 20 to 25 and up again in 26.
    EXPECT_FALSE(frames[19].south);
    EXPECT_TRUE(frames[20].south);
    EXPECT_TRUE(frames[25].south);
    EXPECT_FALSE(frames[26].south);
    // rt@12 names one frame, so the trigger is fully pulled in 12 and back at rest in 13.
    EXPECT_EQ(frames[12].right_trigger, 1.0f);
    EXPECT_EQ(frames[13].right_trigger, 0.0f);
    EXPECT_EQ(frames[29].left_y, 0.0f);
    EXPECT_EQ(frames[30].left_y, -1.0f);  // the engine's sticks grow downward
    EXPECT_EQ(frames[90].left_y, -1.0f);
    EXPECT_EQ(frames[91].left_y, 0.0f);
    EXPECT_TRUE(frames[100].start);
    EXPECT_FALSE(frames[101].start);
    // The sign turns twice: the script's 1 is -1 on the engine's axis and 1 again in the hero's
    // movement.
    EXPECT_EQ(move_at_50, glm::vec2(0.0f, 1.0f));
}

TEST(FakePad, JoinsTheParty) {
    struct Case {
        const char* player;
        std::size_t taken;
        std::optional<std::size_t> joins;
        const char* cls;
    };
    // In the first case slot 0 is taken, so the pad's hero gets slot 1, and the lower-case class
    // is stored as ARC. In the second all four slots are taken. In the third there is room, but
    // the text names no class.
    for (const Case& c :
         {Case{"arc", 1, 1, "ARC"}, Case{"WAR", 4, std::nullopt, ""}, Case{"../x", 0, std::nullopt, ""}}) {
        testkit::ScopedEnv script("WUX_FAKE_PAD", "a@5");
        testkit::ScopedEnv at("WUX_FAKE_PAD_AT", "2");
        testkit::ScopedEnv player("WUX_FAKE_PAD_PLAYER", c.player);
        testkit::LogCapture log("%v");
        PadRun run;
        auto& party = run.app.world().resource_mut<party::Party>();
        for (std::size_t s = 0; s < c.taken; ++s) party.join(s, party::Member{"KNI", "RED", "P", {}, {}});
        // The pad connects in frame 2, so four updates leave time for the join to happen.
        for (int f = 0; f < 4; ++f) run.app.update();
        const auto& after = run.app.world().resource<party::Party>();
        // The pad connects in all three cases, even when no hero joins with it.
        ASSERT_TRUE(run.pad()) << c.player;
        if (c.joins) {
            const party::Member* m = after.get(*c.joins);
            ASSERT_NE(m, nullptr) << c.player;
            EXPECT_EQ(m->class_, c.cls);
            // The variable gives only the class; the variant and the name are set by the plugin.
            EXPECT_EQ(m->variant, "BLU");
            EXPECT_EQ(m->name, "GIMO");
            EXPECT_EQ(m->controls.pad, run.app.world().resource<FakePad>().pad);
            EXPECT_FALSE(m->controls.keyboard);
            // The log counts players from 1, so slot 1 is player 2.
            EXPECT_NE(log.text().find("WUX_FAKE_PAD: joins as player 2"), std::string::npos);
        } else {
            EXPECT_EQ(after.members().size(), c.taken) << c.player;
            EXPECT_EQ(log.text().find("joins as"), std::string::npos);
        }
    }
}

TEST(FakePad, OffWithoutTheVariable) {
    testkit::ScopedEnv script("WUX_FAKE_PAD", nullptr);
    engine::App app;
    app.add_plugin(FakePadPlugin{});
    // No update is run: without a script the plugin has already decided, when added, not to create
    // its resource.
    EXPECT_FALSE(app.world().has_resource<FakePad>());
}
