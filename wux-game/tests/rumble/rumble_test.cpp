/*
 * Checks the way from a blow to a shaking pad: damage messages go in, one app update runs the
 * rumble module, and the GamepadRumble messages that come out are compared. The first tests use
 * pads that exist only in the engine and look at the messages alone. The last one attaches virtual
 * SDL pads, passes the messages on to the devices and records what the motors are told. That
 * record is a global shared with SDL's callback, so it is emptied before each blow.
 */
#include <gtest/gtest.h>

#include <SDL.h>

#include <array>
#include <vector>

#include "engine/app.hpp"
#include "engine/input/input.hpp"
#include "engine/window/window.hpp"
#include "game/options/options.hpp"
#include "game/party/party.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/rumble/rumble.hpp"

using namespace wux;
using engine::Entity;
using engine::GamepadRumble;
using player_state::DamagePlayer;
using player_state::HurtHero;

namespace {

// The second control flag is set just when the hero has no pad. A remote hero may still be given
// one, which the spare pad cases rely on.
party::Member hero(std::optional<Entity> pad, bool remote = false) {
    party::Member m;
    m.class_ = "WAR";
    m.controls = party::Controls{pad, !pad, remote};
    return m;
}

// The rumble module with the damage messages and a party; the pads are the
// caller's.
struct Game {
    engine::App app;
    // Kept across frames, so each read returns only the messages written since the last one.
    engine::MessageReader<GamepadRumble> out;

    // Both damage messages are registered by hand, as the test writes them itself. No PlayCamera
    // is inserted, so the module also has to work without one; the cut test adds it later.
    Game() {
        app.add_plugin(engine::InputPlugin{}).add_plugin(rumble::RumblePlugin{});
        engine::register_message<HurtHero>(world());
        engine::register_message<DamagePlayer>(world());
        world().insert_resource(options::GameOptions{});
        world().insert_resource(party::Party{});
    }
    engine::World& world() { return app.world(); }
    party::Party& party() { return world().resource_mut<party::Party>(); }
    void hurt(std::size_t slot, std::uint32_t bits, float amount = 5.0f) {
        engine::MessageWriter<HurtHero>(world()).write({slot, amount, bits, player_state::Cry::Hurt});
    }
    void floor(std::size_t slot, float amount = 5.0f) {
        engine::MessageWriter<DamagePlayer>(world()).write({slot, amount});
    }
    // Blows must be written before this call: the update turns them into rumbles, which are then
    // copied out.
    std::vector<GamepadRumble> frame() {
        app.update();
        std::vector<GamepadRumble> got;
        for (const GamepadRumble& r : out.read(world())) got.push_back(r);
        return got;
    }
};

engine::Duration sixtieths(int n) { return engine::from_secs(double(n) / 60.0); }

}  // namespace

// Several bits at once count as the heaviest of them: 0x90 | 0x20 holds two bits worth 0.4 and one
// worth 0.6, and gives 0.6 for 20 sixtieths. No bits, or only bits without a weight of their own,
// give the weakest shake.
TEST(Rumble, HeavierBlowsShakeHarderAndLonger) {
    struct Case {
        std::uint32_t bits;
        float strength;
        std::uint32_t sixtieths;
    };
    const Case cases[] = {
        {0x40, 0.8f, 30},    {0x10000, 0.8f, 30}, {0x10040 | 0x120, 0.8f, 30}, {0x20, 0.6f, 20}, {0x100, 0.6f, 20},
        {0x10, 0.4f, 15},    {0x80, 0.4f, 15},    {0x90 | 0x20, 0.6f, 20},     {0x0, 0.2f, 10},  {0x800, 0.2f, 10},
        {0x40000, 0.2f, 10},
    };
    for (const Case& c : cases) {
        const rumble::Shake s = rumble::shake_of(c.bits);
        EXPECT_EQ(s.strength, c.strength) << std::hex << c.bits;
        EXPECT_EQ(s.sixtieths, c.sixtieths) << std::hex << c.bits;
    }
}

TEST(Rumble, OneShakePerHeroAndFrameCarriesTheStrongestHit) {
    Game g;
    const Entity pad = engine::gamepad_connected(g.world(), 1, "pad");
    g.party().join(0, hero(pad));

    // The heavier hit comes first, so a module that kept the latest would give 0.6 here instead of
    // 0.8.
    g.hurt(0, 0x40);
    g.hurt(0, 0x100);
    auto got = g.frame();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].gamepad, pad);
    EXPECT_EQ(got[0].low, 0.8f);
    EXPECT_EQ(got[0].high, 0.8f);
    EXPECT_EQ(got[0].duration, sixtieths(30));  // 0.5 s

    // Equal hits don't add up: two of 0.4 stay at 0.4 and 15 sixtieths.
    g.hurt(0, 0x90);
    g.hurt(0, 0x90);
    got = g.frame();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].low, 0.4f);
    EXPECT_EQ(got[0].duration, sixtieths(15));  // 0.25 s

    // Floor damage carries no bits and so shakes like a blow of none, 0.2 for 10 sixtieths.
    g.floor(0);
    got = g.frame();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].low, 0.2f);
    EXPECT_EQ(got[0].duration, sixtieths(10));

    // Blows of nothing, and frames without blows, shake nothing.
    g.hurt(0, 0x40, 0.0f);
    g.floor(0, -1.0f);
    EXPECT_TRUE(g.frame().empty());
    EXPECT_TRUE(g.frame().empty());
}

// Each obstacle is taken away before the next is set up, so every silent frame has a single cause.
TEST(Rumble, NothingShakesForTheFallenTheUnwillingOrDuringACut) {
    Game g;
    const Entity pad = engine::gamepad_connected(g.world(), 1, "pad");
    g.party().join(0, hero(pad));

    g.party().get(0)->record.alive = false;
    g.hurt(0, 0x40);
    EXPECT_TRUE(g.frame().empty());
    g.party().get(0)->record.alive = true;

    g.world().resource_mut<options::GameOptions>().players[0].rumble = false;
    g.hurt(0, 0x40);
    EXPECT_TRUE(g.frame().empty());
    g.world().resource_mut<options::GameOptions>().players[0].rumble = true;

    g.world().insert_resource(play_camera::PlayCamera{}).cut = play_camera::Cut{};
    g.hurt(0, 0x40);
    EXPECT_TRUE(g.frame().empty());
    // The hit during the cut is not kept for after it.
    g.world().resource_mut<play_camera::PlayCamera>().cut.reset();
    EXPECT_TRUE(g.frame().empty());
    // An ordinary blow still shakes the pad, which shows that the silence above came from the cut.
    g.hurt(0, 0x10);
    EXPECT_EQ(g.frame().size(), 1u);
}

// A pad is spare when no member holds it. Alone, the hero shakes all three; a remote second hero
// leaves the first the only local one but still holds pad 2, so just 0 and 1 shake; a second local
// hero ends the sharing.
TEST(Rumble, ALoneLocalHeroAlsoShakesTheSparePads) {
    struct Case {
        const char* what;
        bool second_member;
        bool second_remote;
        std::vector<int> shaken;  // pads 0 (own), 1 (spare), 2 (the second member's, when there is one)
    };
    const Case cases[] = {
        {"alone", false, false, {0, 1, 2}},
        {"a remote second hero does not count", true, true, {0, 1}},
        {"two local heroes", true, false, {0}},
    };
    for (const Case& c : cases) {
        Game g;
        std::array<Entity, 3> pads{};
        for (std::uint32_t i = 0; i < 3; ++i) pads[i] = engine::gamepad_connected(g.world(), i + 1, "pad");
        g.party().join(0, hero(pads[0]));
        if (c.second_member) g.party().join(1, hero(pads[2], c.second_remote));
        g.hurt(0, 0x20);
        std::vector<int> shaken;
        for (const GamepadRumble& r : g.frame()) {
            for (int i = 0; i < 3; ++i)
                if (r.gamepad == pads[std::size_t(i)]) shaken.push_back(i);
            EXPECT_EQ(r.low, 0.6f) << c.what;
        }
        // The comparison includes the order: the hero's own pad first, then the spare ones as they
        // were connected.
        EXPECT_EQ(shaken, c.shaken) << c.what;
    }
}

// Through SDL: two virtual pads, each played by its own hero; the hurt
// hero's pad gets both motors at the blow's strength and stops once the
// blow's length has passed, the other pad feels nothing.
namespace {

struct Felt {
    Uint16 low = 0, high = 0;
    Uint32 at = 0;
};
std::array<std::vector<Felt>, 2> felt;

// SDL hands back the userdata of the pad, which is its index dressed as a pointer and is never
// dereferenced. Returning 0 reports success.
int SDLCALL feel(void* which, Uint16 low, Uint16 high) {
    felt[reinterpret_cast<std::uintptr_t>(which)].push_back({low, high, SDL_GetTicks()});
    return 0;
}

class VirtualPads : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER), 0) << SDL_GetError();
        for (std::uintptr_t i = 0; i < 2; ++i) {
            SDL_VirtualJoystickDesc desc{};
            desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
            desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
            desc.naxes = SDL_CONTROLLER_AXIS_MAX;
            desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
            desc.name = i == 0 ? "first pad" : "second pad";
            desc.userdata = reinterpret_cast<void*>(i);
            desc.Rumble = &feel;
            const int index = SDL_JoystickAttachVirtualEx(&desc);
            ASSERT_GE(index, 0) << SDL_GetError();
            indices.push_back(index);
        }
        felt = {};
    }
    // The devices go while SDL and the pads are still there. Detaching from the last index down
    // keeps the remaining ones valid, because removing a joystick moves those after it down by
    // one.
    void TearDown() override {
        devices.reset();
        for (auto it = indices.rbegin(); it != indices.rend(); ++it) SDL_JoystickDetachVirtual(*it);
        SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
    }
    // SDL's events into the engine's pads, as the runner hands them.
    void pump(engine::World& world) {
        SDL_Event ev;
        while (SDL_PollEvent(&ev)) {
            devices->handle(world, ev);
            engine::apply_event(world, ev);
        }
    }
    std::vector<int> indices;
    // Optional so that TearDown can destroy it before the subsystem quits, ahead of the fixture's
    // own end.
    std::optional<engine::GamepadDevices> devices{std::in_place};
};

}  // namespace

TEST_F(VirtualPads, TheHurtHerosPadFeelsTheBlowForItsLength) {
    Game g;
    // Attaching the pads only queued SDL events; the Gamepad entities queried below appear once
    // these are handled.
    pump(g.world());
    std::vector<Entity> pads;
    g.world().query<const engine::Gamepad>().each([&](Entity e, const engine::Gamepad&) { pads.push_back(e); });
    ASSERT_EQ(pads.size(), 2u);
    g.party().join(0, hero(pads[0]));
    // With two local heroes no pad is spare, so anything felt on the first pad would be an error.
    g.party().join(1, hero(pads[1]));

    // The length is in whole milliseconds, rounded down: 20 sixtieths are 333.3 ms and count as
    // 333.
    struct Blow {
        std::uint32_t bits;
        bool floor;
        Uint16 strength;
        Uint32 ms;
    };
    // 0.8, 0.6, 0.4 and 0.2 of the motors' full 65535; 30, 20, 15 and 10 sixtieths.
    const Blow blows[] = {
        {0x40, false, 52428, 500}, {0x100, false, 39321, 333}, {0x10, false, 26214, 250}, {0, true, 13107, 166}};
    for (const Blow& b : blows) {
        felt = {};
        if (b.floor)
            g.floor(1);
        else
            g.hurt(1, b.bits);
        for (const GamepadRumble& r : g.frame()) devices->rumble(g.world(), r);
        ASSERT_EQ(felt[1].size(), 1u) << b.bits;
        EXPECT_EQ(felt[1][0].low, b.strength);
        EXPECT_EQ(felt[1][0].high, b.strength);
        // SDL stops the motors once the length has passed.
        for (int i = 0; i < 300 && felt[1].size() < 2; ++i) {
            SDL_Delay(10);
            // SDL ends a rumble from within its update, so it has to be called while waiting. 300
            // rounds of 10 ms give about 3 s, well past the longest blow's 500 ms.
            SDL_GameControllerUpdate();
        }
        ASSERT_EQ(felt[1].size(), 2u) << "the rumble of " << b.ms << " ms never stopped";
        EXPECT_EQ(felt[1][1].low, 0);
        EXPECT_EQ(felt[1][1].high, 0);
        // Only a lower bound, as the stop is noticed at the next update after the length has run
        // out.
        EXPECT_GE(felt[1][1].at - felt[1][0].at, b.ms);
        EXPECT_TRUE(felt[0].empty());
    }
}
