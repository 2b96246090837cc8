// Powers applied to the bodies, body looks and the pose between ticks.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/engine.hpp"
#include "game/monsters/monsters.hpp"
#include "game/party/party.hpp"
#include "game/player/systems.hpp"
#include "game/tick/tick.hpp"

using namespace wux;
using namespace wux::player;
namespace ps = wux::player_state;

namespace {

// Slots are filled from the first on and the rest stay as fresh() leaves them. The index goes
// unchecked, so a list must not be longer than the record's powers.
ps::PlayerState with(std::vector<ps::Power> slots) {
    ps::PlayerState r = ps::PlayerState::fresh("WAR", {});
    for (std::size_t i = 0; i < slots.size(); ++i) r.powers[i] = slots[i];
    return r;
}
ps::Power on(std::int32_t kind, std::uint32_t value, float t) { return {kind, value, 1.0f, t, ps::SlotState::On}; }

}  // namespace

// longest_power takes the slots that are On, have the asked kind and share the asked value bit,
// and reports the longest time among them, or nothing when no slot matches.
TEST(Pose, LongestPower) {
    struct Case {
        std::vector<ps::Power> slots;
        std::optional<float> t;
    };
    // 0x10001 still contains bit 0x10000, so its 7 beats the 4. A lone negative time comes back as
    // it is, but beside a second match it gives -1. The last row fails on three counts: a Held
    // slot, a value without the bit, and kind 9.
    const Case cases[] = {
        {{}, std::nullopt},
        {{on(6, 0x10000, 4), on(6, 0x10001, 7)}, 7.0f},
        {{on(6, 0x10000, -2)}, -2.0f},
        {{on(6, 0x10000, 4), on(6, 0x10000, -2)}, -1.0f},
        {{ps::Power{6, 0x10000, 1, 9, ps::SlotState::Held}, on(6, 0x20000, 3), on(9, 0x10000, 3)}, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(longest_power(with(c.slots), 6, 0x10000), c.t);
}

TEST(Pose, PowersApplied) {
    struct Case {
        const char* what;
        std::optional<std::size_t> class_index;
        std::uint32_t level;
        ps::PowerBits bits;
        float base_speed, turbo_before;
        float size, speed, turbo;
    };
    // Sums beyond a cap are cut: base speed 10 plus bonus 3 would be 13 but gives 12.5, and turbo
    // 60 plus 100 stops at 100. Growth on top of level 99 moves the size from 1.2 to 1.3, while
    // class index 12 stays at 1.6 with or without it.
    const Case cases[] = {
        {"plain", 0, 1, {}, 8.0f, 0, 1.0f, 8.0f, 0},
        {"ogre", 12, 1, {}, 8.0f, 0, 1.6f, 8.0f, 0},
        {"ogre grown", 12, 99, {0, 0, 0x100, 0, 0, 0}, 8.0f, 0, 1.6f, 8.0f, 0},
        {"growth at 99", 0, 99, {0, 0, 0x100, 0, 0, 0}, 8.0f, 0, 1.3f, 8.0f, 0},
        {"level 99", 0, 99, {}, 8.0f, 0, 1.2f, 8.0f, 0},
        {"speed bonus capped", 0, 1, {0, 0, 0, 3.0f, 0, 0}, 10.0f, 0, 1.0f, 12.5f, 0},
        {"turbo capped", 0, 1, {0, 0, 0, 0, 0, 100.0f}, 8.0f, 60.0f, 1.0f, 8.0f, 100.0f},
    };
    for (const Case& c : cases) {
        Player p = Player::spawned(0, {0, 0, 0}, 0.0f, {c.class_index, std::nullopt, 11, 0, c.base_speed, 1.5f});
        p.turbo = c.turbo_before;
        ps::PlayerState r = ps::PlayerState::fresh("WAR", {});
        r.level = c.level;
        r.bits = c.bits;
        apply_powers(p, r, true);
        EXPECT_EQ(p.size, c.size) << c.what;
        EXPECT_EQ(p.mover.speed, c.speed) << c.what;
        EXPECT_EQ(p.turbo, c.turbo) << c.what;
        EXPECT_TRUE(p.milder_factors) << c.what;
    }
    // The hand flags are worked out again on each call and do not latch: with both bits gone from
    // special, the second call clears the two of them.
    Player p = Player::spawned(0, {0, 0, 0}, 0.0f, {});
    ps::PlayerState r = ps::PlayerState::fresh("WAR", {});
    p.death_hand = {false, true};
    r.bits.special = 0x200000 | 0x400000;
    apply_powers(p, r, false);
    EXPECT_EQ(p.death_hand, (std::array<bool, 2>{true, true}));  // the second keeps its value
    r.bits.special = 0;
    apply_powers(p, r, false);
    EXPECT_EQ(p.death_hand, (std::array<bool, 2>{false, false}));
}

TEST(Pose, MilderFactorsFollowTheLevelTuning) {
    // The system: blows are milder on a level whose tuning value is not
    // negative; without MonsterLevel, or with -1, they are not.
    struct Row {
        const char* what;
        std::optional<std::int32_t> tuning;
        bool milder;
    };
    const Row rows[] = {{"no monster bookkeeping", std::nullopt, false},
                        {"a level without a boss", -1, false},
                        {"a boss level", 37, true},
                        {"tuning value 0", 0, true}};
    for (const Row& r : rows) {
        // A new world per row keeps MonsterLevel out of the first row; a shared world would still
        // hold the resource of an earlier one.
        engine::World world;
        party::Party party;
        party.join(0, party::Member{});
        world.insert_resource(std::move(party));
        if (r.tuning) {
            monsters::MonsterLevel level;
            level.tuning.boss_enemy = *r.tuning;
            world.insert_resource(std::move(level));
        }
        const engine::Entity e = world.spawn(Player::spawned(0, {0, 0, 0}, 0.0f, {}));
        // Starting from the opposite of the expected value makes a row fail if the system leaves
        // the flag untouched.
        world.get_mut<Player>(e)->milder_factors = !r.milder;
        apply_powers(world);
        EXPECT_EQ(world.get<Player>(e)->milder_factors, r.milder) << r.what;
    }
}

TEST(Pose, BodyLooks) {
    // The power record is built anew on each call, but the player is the caller's and remembers
    // the last look, so the order of the steps below matters.
    auto step = [](Player& p, std::vector<ps::Power> slots, std::size_t death = 0,
                   std::array<bool, 2> chrome = {true, true}) {
        return choose_body_look(p, with(std::move(slots)), death, chrome);
    };
    Player p = Player::spawned(0, {0, 0, 0}, 0.0f, {});
    // Time left is counted in whole eighths: 2.9 * 8 = 23.2 gives 23 and 2.8 * 8 = 22.4 gives 22.
    EXPECT_EQ(step(p, {on(6, 0x10000, 2.9f)}).chrome, 0u);  // 23 eighths: on
    EXPECT_EQ(step(p, {on(6, 0x10000, 2.8f)}).chrome, 0u);  // 22: off, but held one more tick
    EXPECT_EQ(step(p, {on(6, 0x10000, 2.8f)}).chrome, std::nullopt);
    // A negative time counts as on, and look 0 needs just the first of the two chrome images.
    EXPECT_EQ(step(p, {on(6, 0x10000, -1.0f)}, 0, {true, false}).chrome, 0u);
    ps::PlayerState gold = with({on(6, 0x10000, -1.0f)});
    // These armour bits move the same power from chrome 0 to chrome 1, which depends on the second
    // image. Without that image there is no fall back to chrome 0.
    gold.bits.armour = 0x110000;
    EXPECT_EQ(choose_body_look(p, gold, 0, {true, true}).chrome, 1u);
    EXPECT_EQ(choose_body_look(p, gold, 0, {true, false}).chrome, std::nullopt);  // no gold image, no chrome

    Player q = Player::spawned(0, {0, 0, 0}, 0.0f, {});
    EXPECT_EQ(step(q, {on(9, 0x4, 5.0f)}).fade, 160.0f / 255.0f);
    // A quarter more time left raises the fade by 16/255, from 160 to 176, while 2.8 gives no fade
    // at all.
    EXPECT_EQ(step(q, {on(9, 0x4, 5.25f)}).fade, 176.0f / 255.0f);
    EXPECT_EQ(step(q, {on(9, 0x4, 2.8f)}).fade, 0.0f);

    // Going out: the death light's frame, and no chrome meanwhile.
    Player d = Player::spawned(0, {0, 0, 0}, 0.0f, {});
    d.light = going_out::DeathLight{};
    d.flash.on = true;
    auto look = step(d, {on(6, 0x10000, -1.0f)}, 8);
    EXPECT_EQ(look.death_frame, 0u);
    EXPECT_EQ(look.chrome, std::nullopt);
    EXPECT_TRUE(look.clear_hit_flash);
    EXPECT_FALSE(d.flash.on);
    // The frame stops at the last one: 9.6 would be frame 9, but with 8 frames it is held at 7.
    // With a count of 0 in the last step there is no frame to show, though the light is still set.
    d.light->counter = 9.6f;
    look = step(d, {}, 8);
    EXPECT_EQ(look.death_frame, 7u);
    EXPECT_FALSE(look.clear_hit_flash);
    EXPECT_EQ(step(d, {}, 0).death_frame, std::nullopt);
}

TEST(Pose, Blending) {
    struct Case {
        float from, to, h, shown;
    };
    const float pi = 3.14159265f;
    // The turn takes the short way round. From 3 to -3 the difference is -6, which becomes 2 pi -
    // 6, about 0.283, so the halfway facing is about 3.14. The result is not wrapped back: pi to 0
    // passes through 1.5 pi.
    const Case cases[] = {
        {3.0f, -3.0f, 0.5f, 3.0f + 0.5f * (2 * pi - 6.0f)},
        {0.0f, pi, 0.5f, pi / 2},
        {pi, 0.0f, 0.5f, pi + pi / 2},  // -pi turns the positive way too
        {1.0f, 2.0f, 0.25f, 1.25f},
    };
    for (const Case& c : cases) {
        // Spawning sets the pose of the previous tick; the writes to the mover below set the
        // current one. At h 0.25 the position is a quarter of the way, (1, 0, -2).
        Player p = Player::spawned(0, {0, 0, 0}, c.from, {});
        p.mover.facing = c.to;
        p.mover.position = {4, 0, -8};
        const Pose pose = blended_pose(p, c.h);
        EXPECT_NEAR(pose.facing, c.shown, 1e-5f) << c.from << " " << c.to;
        EXPECT_EQ(pose.position, (Vec3{4 * c.h, 0, -8 * c.h}));
    }
}

TEST(Pose, InterpolateAndHold) {
    engine::World w;
    // Halfway between ticks, so the walker that moved from x 0 to x 2 is shown at x 1.
    w.insert_resource(tick::Between{0.5f});
    Player walker = Player::spawned(0, {0, 0, 0}, 0.0f, {});
    walker.mover.position = {2, 0, 0};
    walker.size = 1.3f;
    const engine::Entity a = w.spawn(walker, engine::Transform{});

    engine::GlobalTransform hand;
    hand.matrix = glm::translate(glm::mat4(1.0f), glm::vec3(10, 5, 0));
    const engine::Entity monster = w.spawn(hand);
    Player held = Player::spawned(1, {0, 0, 0}, 0.0f, {});
    // The holder's matrix puts the grab's offset (1, 0, 0) at (11, 5, 0). The third value is the
    // spot used when the holder does not serve, as for the lost hero below.
    held.grab = Grab{monster, {1, 0, 0}, {7, 7, 7}};
    const engine::Entity b = w.spawn(held, engine::Transform{});
    Player lost = held;
    lost.grab->holder = a;  // a hero is never a holder
    const engine::Entity c = w.spawn(lost, engine::Transform{});

    interpolate(w);
    EXPECT_EQ(w.get<engine::Transform>(a)->translation, glm::vec3(1, 0, 0));
    EXPECT_EQ(w.get<engine::Transform>(a)->scale, glm::vec3(1.3f));
    EXPECT_EQ(w.get<engine::Transform>(b)->translation, glm::vec3(11, 5, 0));
    EXPECT_EQ(w.get<engine::Transform>(b)->scale, glm::vec3(1.0f));  // a held hero's scale is left alone
    EXPECT_EQ(w.get<engine::Transform>(c)->translation, glm::vec3(7, 7, 7));
}
