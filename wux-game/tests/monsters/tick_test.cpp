// The monster tick on the heroes' course, driven through the system with the
// level, the ground, the heroes and the clock in the world: target choice,
// movement against a wall, a step, a ledge and another monster, the knock-back
// slide, the suicide runner's stages and the Death's drain and leaving, by
// tables worked from the rules.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <random>
#include <vector>

#include "engine/engine.hpp"
#include "fixtures.hpp"
#include "game/audio/audio.hpp"
#include "game/character/character.hpp"
#include "game/combat/combat.hpp"
#include "game/effects/effects.hpp"
#include "game/fade/fade.hpp"
#include "game/hints/hints.hpp"
#include "game/locomotion/locomotion.hpp"
#include "game/monsters/tick.hpp"
#include "game/player_state/player_state.hpp"
#include "game/projectiles/projectiles.hpp"
#include "../drain.hpp"

using namespace wux;
using namespace wux::monsters;

namespace {

constexpr float kPi = 3.14159265f;

// Every listed pair with a model that has the walking and running clips (and
// a hit clip): action index = code.
MonsterLevel walking_level(std::initializer_list<std::pair<std::int32_t, std::int32_t>> pairs) {
    MonsterLevel level = fixtures::level_with({});
    auto character = std::make_shared<const character::CharacterModel>();
    MonsterModel model{character, {}, {}};
    for (std::uint8_t code : {kActionReady, kActionWalk, kActionRun, kActionReadytowalk, kActionHit1})
        model.clips[code] = code;
    for (auto p : pairs) level.models[p] = std::make_shared<const MonsterModel>(model);
    return level;
}

struct TickWorld : fixtures::TickingCourse {
    explicit TickWorld(MonsterLevel level) : TickingCourse(std::move(level)) {}
    engine::Entity spawn(std::int32_t enemy, std::int16_t ai, Vec3 at,
                         std::optional<engine::Entity> from = std::nullopt) {
        SpawnRequest r;
        r.enemy = enemy;
        r.tier = 1;
        r.ai = ai;
        r.position = at;
        r.generator = from;
        const auto e = spawn_monster(level(), r, world.commands());
        world.apply_commands();
        return *e;
    }
    // A generator with hit points left and `live` monsters out.
    engine::Entity live_generator(std::uint8_t live) {
        generators::Generator g;
        g.hit_points = 1.0f;
        g.live = live;
        return generator(g);
    }
    Monster& m(engine::Entity e) { return *world.get_mut<Monster>(e); }
    // The body's clips get a HIT1 of 100 frames, playing from its start when asked.
    void give_hit_clip(engine::Entity e, bool playing) {
        auto tree = std::make_shared<formats::Atree>();
        tree->actions.resize(kActionHit1 + 1);
        tree->actions[kActionHit1].frames = 100;
        auto* animator = world.get_mut<character::Animator>(e);
        animator->clips = tree;
        if (playing) {
            animator->clip = kActionHit1;
            m(e).action = kActionHit1;
        }
    }
    bool alive(engine::Entity e) { return world.get<Monster>(e) != nullptr; }
    void step() {
        monsters_tick(world);
        world.apply_commands();
    }
};

}  // namespace

// ---------------------------------------------------------------- target choice

TEST(MonsterTick, NothingWithoutGround) {
    engine::World world;
    world.insert_resource(fixtures::level_with({}));
    TickMonsters tick;
    tick(world);
    EXPECT_EQ(world.resource<MonsterLevel>().tick, 0u);
}

TEST(MonsterTick, TargetChoiceCases) {
    const engine::Entity a{1, 0}, b{2, 0}, c{3, 0};
    auto target = [](engine::Entity e, Vec3 at, bool ignored = false, bool haloed = false) {
        return Target{0, e, at, ignored, haloed};
    };
    struct Case {
        const char* what;
        std::int32_t enemy;
        float awareness;
        std::vector<Target> targets;
        std::optional<engine::Entity> want;
        float distance;
        std::optional<engine::Entity> haloed;
    };
    const float far = std::numeric_limits<float>::max();
    const Case cases[] = {
        {"nearest", 1, 30.0f, {target(a, {20, 0, 0}), target(b, {10, 0, 0})}, b, 10.0f, {}},
        {"a tie keeps the first", 1, 30.0f, {target(a, {0, 0, 10}), target(b, {10, 0, 0})}, a, 10.0f, {}},
        {"exactly at awareness", 1, 10.0f, {target(a, {6, 0, 8})}, a, 10.0f, {}},
        {"beyond awareness", 1, 9.99f, {target(a, {6, 0, 8})}, {}, far, {}},
        {"ignored hero", 1, 30.0f, {target(a, {1, 0, 0}, true), target(b, {5, 0, 0})}, b, 5.0f, {}},
        {"halo only matters to the Death", 1, 30.0f, {target(a, {3, 0, 4}, false, true)}, a, 5.0f, {}},
        {"the Death flees the halo",
         30,
         30.0f,
         {target(a, {8, 0, 0}, false, true), target(c, {6, 0, 0}, false, true)},
         {},
         far,
         c},
        {"the Death takes the unhaloed",
         30,
         30.0f,
         {target(a, {2, 0, 0}, false, true), target(b, {20, 0, 0})},
         b,
         20.0f,
         a},
    };
    for (const Case& k : cases) {
        Monster m;
        m.enemy = k.enemy;
        m.awareness = k.awareness;
        m.number = 1;
        select_target(m, k.targets, 0);
        EXPECT_EQ(m.target, k.want) << k.what;
        EXPECT_EQ(m.target_distance, k.distance) << k.what;
        EXPECT_EQ(m.death.haloed, k.haloed) << k.what;
    }
}

// Monster 8 keeps its target until (8 XOR tick) AND 7 is 0: ticks 8 and 16.
TEST(MonsterTick, TargetReChosenOneTickInEight) {
    TickWorld w(fixtures::level_with({{9, 1}}));
    for (int i = 0; i < 7; ++i) w.level().created += 1;  // the next monster is number 8
    const auto monster = w.spawn(9, 9, {-10, 0, 0});
    w.m(monster).awareness = 50.0f;
    const auto near = w.hero({-10, 0, 10});
    const auto other = w.hero({-10, 0, -20});
    ASSERT_EQ(w.m(monster).number, 8u);
    // After tick 2 the first hero walks off to 30 away, beyond the other one.
    const std::optional<engine::Entity> want[] = {near,  near,  near,  near,  near,  near,  near,  other,
                                                  other, other, other, other, other, other, other, other};
    const float distance[] = {10, 10, 30, 30, 30, 30, 30, 20, 20, 20, 20, 20, 20, 20, 20, 20};
    for (std::uint32_t t = 1; t <= 16; ++t) {
        w.step();
        EXPECT_EQ(w.level().tick, t);
        EXPECT_EQ(w.m(monster).target, want[t - 1]) << "tick " << t;
        EXPECT_FLOAT_EQ(w.m(monster).target_distance, distance[t - 1]) << "tick " << t;
        if (t == 2) w.world.get_mut<player::Player>(near)->mover.position = {-10, 0, 30};
    }
    // A target gone from the hero list is replaced on the next tick whatever the tick.
    w.world.despawn(other);
    w.step();
    EXPECT_EQ(w.m(monster).target, near);
}

// ---------------------------------------------------------------- movement

// A chaser (AI 9) of enemy 1 (radius 1.5, body size 3, speed 0.2 a tick) walks
// at a hero behind each obstacle.
TEST(MonsterTick, MovementAgainstTheLevel) {
    struct Case {
        const char* what;
        Vec3 from;
        Vec3 hero;
        Vec3 want;  // where it ends after 60 ticks
        Block blocked;
    };
    const Case cases[] = {
        // Free ground: 60 ticks of 0.2 along +z.
        {"open ground", {10, 0, -10}, {10, 0, 20}, {10, 0, 2}, Block::None},
        // The wall's face toward the monster lies at z = 20.5; the cast's path
        // end keeps 1.5 x 1.5 = 2.25 off it.
        {"a wall", {-10, 0, 10}, {-10, 0, 30}, {-10, 0, 18.25f}, Block::Wall},
        // One unit up at x = 20: taken (1 is within 2 x (0.1 + 1.5 + 0.2)), the
        // monster stands on it at once.
        {"a step", {12, 0, -10}, {40, 1, -10}, {24, 1, -10}, Block::None},
        // The ledge six down at z = 0: the floor probe 1.5 + 0.2 ahead is a
        // sphere of radius 0.75, which finds the top while its centre is
        // within 0.75 of the edge and nothing within reach beyond: from -1.0
        // (probe at 0.7) it steps to -0.8, whose probe at 0.9 finds no floor.
        {"a ledge", {30, 1, -10}, {30, -6, 10}, {30, 1, -0.8f}, Block::None},
    };
    for (const Case& k : cases) {
        TickWorld w(walking_level({{1, 1}}));
        const auto monster = w.spawn(1, 9, k.from);
        w.m(monster).action = kActionWalk;
        w.m(monster).aware = true;
        w.hero(k.hero);
        for (int i = 0; i < 60; ++i) w.step();
        const Monster& m = w.m(monster);
        for (int a = 0; a < 3; ++a) EXPECT_NEAR(m.position[a], k.want[a], 0.01f) << k.what << " axis " << a;
        EXPECT_EQ(m.blocked, k.blocked) << k.what;
        EXPECT_EQ(m.previous_position[1], m.position[1]) << k.what;
    }
}

TEST(MonsterTick, AnotherMonsterAndAHeroStopIt) {
    MonsterLevel level = walking_level({{1, 1}});
    level.models[{3, 1}] = fixtures::level_with({{3, 1}}).models.at({3, 1});  // a model without clips
    TickWorld w(std::move(level));
    // A walks +z at the hero; B (a rat with no walking clip) stands in the way.
    const auto a = w.spawn(1, 9, {5, 0, 0});
    const auto b = w.spawn(3, 12, {5, 0, 8});
    w.m(a).action = kActionWalk;
    w.m(a).aware = true;
    const auto hero = w.hero({5, 0, 16});
    for (int i = 0; i < 40; ++i) w.step();
    // The bodies' reach is 1.5 + 1.5: the last free step ends at 5.0.
    EXPECT_NEAR(w.m(a).position[2], 5.0f, 0.01f);
    EXPECT_EQ(w.m(a).blocked, Block::Actor);
    EXPECT_EQ(w.m(a).strike, std::nullopt);
    EXPECT_EQ(w.m(b).position, (Vec3{5, 0, 8}));

    // With the rat gone the hero stops it: reach 1.5 + 0.5 + 1.0 = 3 from the
    // hero at 16, so the last free step ends at 13.0. The bump asks for
    // ATTACK1, whose hand-over to ATTACK1R lands the blow on the hero: a tier 1
    // troll's 15 x 0.333.
    w.world.despawn(b);
    test::drain<MonsterHit>(w.world);
    for (int i = 0; i < 60; ++i) w.step();
    const Monster& m = w.m(a);
    EXPECT_NEAR(m.position[2], 13.0f, 0.01f);
    EXPECT_EQ(m.strike, hero);
    const auto hits = test::drain<MonsterHit>(w.world);
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits.size(), m.attacks);
    EXPECT_EQ(hits[0].monster, a);
    EXPECT_EQ(hits[0].hero, hero);
    EXPECT_FLOAT_EQ(hits[0].amount, 15.0f * 0.333f);
    EXPECT_FALSE(hits[0].strong);
}

// A strong blow (12 damage with the magic bit) on a big monster pushes 20
// times its push: 20 x (0, 0, 5) = 100, held at 40. The monster plays its hit
// clip and, held by it, slides by dt x knock while the knock-back settles
// (x 0.8 a tick): 40/30, then 32/30, then 25.6/30.
TEST(MonsterTick, KnockbackCappedAt40AndSettles) {
    TickWorld w(walking_level({{1, 1}}));
    const auto monster = w.spawn(1, 9, {5, 0, -5});
    w.give_hit_clip(monster, false);
    w.m(monster).pending_blow = {12.0f, 0x200, {0.0f, 0.0f, 5.0f}};
    w.hero({5, 0, 20});
    const float z[] = {-5.0f + 40.0f / 30.0f, -5.0f + 72.0f / 30.0f, -5.0f + 97.6f / 30.0f};
    const float knock[] = {32.0f, 25.6f, 20.48f};
    for (int t = 0; t < 3; ++t) {
        w.step();
        const Monster& m = w.m(monster);
        EXPECT_EQ(m.action, kActionHit1) << t;  // the model has no HIT2: HIT1 stands in
        EXPECT_NEAR(m.position[2], z[t], 1e-4f) << t;
        EXPECT_NEAR(m.knock[2], knock[t], 1e-4f) << t;
        EXPECT_EQ(m.flash_on, t < 2) << t;
    }
}

// A monster held in its hit clip only slides on its knock-back; one whose
// floor turns out more than 5 below it falls out of the level and its
// generator may make another.
TEST(MonsterTick, HitReactionSlidesAndFallsOut) {
    TickWorld w(walking_level({{1, 1}}));
    const auto gen = w.live_generator(2);
    auto spawn_held = [&](Vec3 at) {
        const auto e = w.spawn(1, 9, at, gen);
        w.give_hit_clip(e, true);
        return e;
    };
    const auto slides = spawn_held({5, 0, -5});
    w.m(slides).knock = {0.0f, 0.0f, 40.0f};
    // Above the pit's ramp (0 down to -8 over z 25..40), which lies at -6.5
    // at z = 37.1875: the floor probe reaches 2 - 5 - 3 = 6 below the monster
    // at -1 and finds it 5.5 down.
    const auto falls = spawn_held({-35, -1, 37.1875f});
    w.hero({5, 0, 5});
    w.step();
    // Moved by its knock step only, not by its own will: 40/30, then 32/30.
    EXPECT_NEAR(w.m(slides).position[2], -5.0f + 40.0f / 30.0f, 1e-4f);
    EXPECT_EQ(w.m(slides).request, kActionReady);
    EXPECT_FALSE(w.alive(falls));
    EXPECT_EQ(w.gen(gen).live, 1);
    w.step();
    EXPECT_NEAR(w.m(slides).position[2], -5.0f + 40.0f / 30.0f + 32.0f / 30.0f, 1e-4f);
}

// ---------------------------------------------------------------- the suicide runner

TEST(MonsterTick, SuicideRunnerStages) {
    MonsterLevel level = walking_level({{0, 1}});
    level.letter = 'G';
    level.suicide_folder = "SCO";
    TickWorld w(std::move(level));
    const auto runner = w.spawn(0, kAiSuicide, {0, 0, -30});
    w.m(runner).awareness = 40.0f;
    const auto hero = w.hero({0, 0, 0.1f});
    // Tick 1: it sees the hero 30.1 away and works itself up (wait 60).
    w.step();
    EXPECT_EQ(w.m(runner).suicide.stage, 1);
    EXPECT_EQ(w.m(runner).suicide.wait, 60.0f);
    // Ticks 2 to 30 take the wait to 2; on tick 31 it is 0 and it asks to get going.
    for (int t = 2; t <= 30; ++t) w.step();
    EXPECT_EQ(w.m(runner).suicide.wait, 2.0f);
    EXPECT_EQ(w.m(runner).request, kActionReady);
    w.step();
    EXPECT_EQ(w.m(runner).suicide.wait, 0.0f);
    EXPECT_EQ(w.m(runner).request, kActionReadytowalk);
    EXPECT_EQ(w.m(runner).position, (Vec3{0, 0, -30}));
    // Once RUN plays it runs (1.5 x 0.2 a tick) and yells once.
    w.m(runner).action = kActionRun;
    test::drain<audio::PlaySoundAt>(w.world);
    w.step();
    EXPECT_EQ(w.m(runner).suicide.stage, 2);
    EXPECT_EQ(w.m(runner).suicide.running, 2.0f);
    EXPECT_EQ(w.m(runner).request, kActionRun);
    EXPECT_NEAR(w.m(runner).position[2], -30.0f + 0.3f, 1e-4f);
    EXPECT_EQ(w.level().runner, runner);
    const auto yells = test::drain<audio::PlaySoundAt>(w.world);
    ASSERT_EQ(yells.size(), 1u);
    EXPECT_EQ(yells[0].name, "S_SUICIDE_YELL");
    EXPECT_TRUE(yells[0].fade);
    EXPECT_EQ(*yells[0].at, (std::array<float, 3>{0, 1.5f, -30.0f}));  // its centre before the step
    // It reaches the hero at 0.1 (reach 1.5 + 1.5): its 91st running step,
    // from -3.0 to -2.7, bumps and blows it up on that tick.
    int ticks = 1;
    while (!w.m(runner).dying && ticks < 200) {
        w.step();
        ++ticks;
    }
    const Monster& m = w.m(runner);
    ASSERT_TRUE(m.dying);
    EXPECT_EQ(ticks, 91);
    EXPECT_TRUE(m.dying->quiet);
    EXPECT_EQ(m.dying->flags, 1u);
    EXPECT_EQ(m.hit_points, 0.0f);
    EXPECT_FALSE(w.world.has<combat::Targetable>(runner));
    EXPECT_TRUE(test::drain<effects::ExplosionAt>(w.world).empty());
    // Its first dying tick explodes at its centre; the level's letter G sets the flag.
    const Vec3 at = w.m(runner).centre();
    w.step();
    const auto blasts = test::drain<effects::ExplosionAt>(w.world);
    ASSERT_EQ(blasts.size(), 1u);
    EXPECT_EQ(blasts[0], (effects::ExplosionAt{"SCO", effects::Exploder::Bomber, runner, at, 50.0f, true}));
    (void)hero;
}

TEST(MonsterTick, SuicideRunnerBlowsUpAfterRunningLongEnough) {
    TickWorld w(walking_level({{0, 1}}));
    const auto runner = w.spawn(0, kAiSuicide, {0, 0, -30});
    w.m(runner).awareness = 200.0f;
    w.m(runner).suicide = Suicide{2, 0.0f, 0.0f, 0, 0.0f};
    w.m(runner).action = kActionRun;
    w.m(runner).aware = true;
    w.hero({0, 0, 100});
    int ticks = 0;
    while (!w.m(runner).dying && ticks < 200) {
        w.step();
        ++ticks;
    }
    EXPECT_EQ(ticks, 120);  // 240 fields of running
    EXPECT_EQ(w.level().runner, runner);
    w.step();
    EXPECT_EQ(w.level().runner, std::nullopt);  // a dying runner is no runner
    const auto blasts = test::drain<effects::ExplosionAt>(w.world);
    ASSERT_EQ(blasts.size(), 1u);
    EXPECT_FALSE(blasts[0].poison);  // not a G or K level
}

// A monster near the running runner flees it; a placed one does not.
TEST(MonsterTick, OthersFleeTheRunner) {
    TickWorld w(walking_level({{0, 1}, {1, 1}}));
    const auto runner = w.spawn(0, kAiSuicide, {0, 0, 0});
    w.m(runner).suicide = Suicide{2, 0.0f, 0.0f, 0, 0.0f};
    w.m(runner).action = kActionRun;
    w.m(runner).awareness = 5.0f;
    w.m(runner).target_distance = 50.0f;  // as its last tick measured
    const auto near = w.spawn(1, 7, {0, 0, 9.9f});
    const auto placed = w.spawn(1, 7, {9.9f, 0, 0});
    w.m(placed).placed = true;
    const auto far = w.spawn(1, 7, {-10, 0, 0});
    for (auto e : {near, placed, far}) {
        w.m(e).action = kActionRun;
        w.m(e).awareness = 100.0f;
    }
    w.hero({0, 0, -60});
    w.step();
    EXPECT_EQ(w.m(near).frame_ai, kAiFleeing);
    EXPECT_EQ(w.m(near).request, kActionRun);
    EXPECT_NE(w.m(placed).frame_ai, kAiFleeing);
    EXPECT_NE(w.m(far).frame_ai, kAiFleeing);  // exactly 10 away: 100 is not below 100
}

// ---------------------------------------------------------------- the Death

// A tier 1 Death (damage 1) touching a hero drains on three ticks, then two
// of every three; with 4.5 hit points it drains five times, laughs on the
// fifth, dies and then rises for 32 ticks before it leaves with a hint.
TEST(MonsterTick, DeathDrainsAndLeaves) {
    TickWorld w(walking_level({{30, 1}}));
    const auto gen = w.live_generator(1);
    const auto death = w.spawn(30, 3, {0, 0, 0}, gen);
    w.m(death).hit_points = 4.5f;
    w.m(death).awareness = 30.0f;
    w.hero({0, 0, 2});  // within reach: it touches the hero from the first tick
    const bool drains[] = {true, true, true, false, true, true};
    const float timer[] = {1, 2, 3, 1, 2, 3};
    for (int t = 0; t < 6; ++t) {
        w.step();
        const auto d = test::drain<DeathDrain>(w.world);
        EXPECT_EQ(d.size(), drains[t] ? 1u : 0u) << "tick " << t + 1;
        if (!d.empty()) {
            EXPECT_FALSE(d[0].drains_level);
        }
        EXPECT_EQ(w.m(death).death.drain_timer, timer[t]) << "tick " << t + 1;
        const auto loops = test::drain<audio::LoopSoundAt>(w.world);
        // It sucks while its hit points stay 0 or above; the stop follows once.
        const bool sucking = t < 5 && drains[t];
        ASSERT_EQ(loops.size(), t == 3 || t == 5 ? 1u : (sucking ? 1u : 0u)) << "tick " << t + 1;
        if (!loops.empty()) {
            EXPECT_EQ(loops[0].sound.has_value(), sucking) << "tick " << t + 1;
        }
    }
    const auto arcs = test::drain<effects::EffectOn>(w.world);
    ASSERT_EQ(arcs.size(), 1u);  // one touch, one arc
    EXPECT_EQ(arcs[0].name, "DEATH_ARC");
    const Monster& full = w.m(death);
    ASSERT_TRUE(full.dying);
    EXPECT_TRUE(full.death.full);
    EXPECT_EQ(full.hit_points, 0.0f);
    EXPECT_EQ(w.gen(gen).live, 0);
    const auto laughs = test::drain<audio::PlaySoundAt>(w.world);
    ASSERT_EQ(laughs.size(), 1u);
    EXPECT_EQ(laughs[0].name, "S_DEATHLAUGH");
    EXPECT_FALSE(w.world.has<combat::Targetable>(death));

    // 32 dying ticks: it rises 1/3 a tick and fades in steps of 8/255.
    for (int t = 1; t <= 31; ++t) {
        w.step();
        ASSERT_TRUE(w.alive(death)) << t;
        EXPECT_NEAR(w.m(death).position[1], float(t) / 3.0f, 1e-4f);
        EXPECT_FLOAT_EQ(w.world.get<fade::Fade>(death)->amount, float(8 * t) / 255.0f);
        EXPECT_TRUE(test::drain<hints::ShowHint>(w.world).empty());
    }
    w.step();
    EXPECT_FALSE(w.alive(death));
    const auto hint = test::drain<hints::ShowHint>(w.world);
    ASSERT_EQ(hint.size(), 1u);
    EXPECT_EQ(hint[0], (hints::ShowHint{0, hints::kDeathLeavesHealth}));
}

TEST(MonsterTick, FrozenDeathNeitherDrainsNorCounts) {
    TickWorld w(walking_level({{30, 1}}));
    const auto death = w.spawn(30, 3, {0, 0, 0});
    w.m(death).freeze = 30.0f;
    w.hero({0, 0, 2});
    w.step();
    EXPECT_TRUE(test::drain<DeathDrain>(w.world).empty());
    EXPECT_EQ(w.m(death).death.drain_timer, 0.0f);
    EXPECT_EQ(w.m(death).freeze, 28.0f);
}

// With only a haloed hero near, the Death walks straight away from it.
TEST(MonsterTick, DeathFleesTheHalo) {
    TickWorld w(walking_level({{30, 1}}));
    const auto death = w.spawn(30, 3, {0, 0, 0});
    const auto hero = w.hero({0, 0, -5});
    w.world.get_mut<player::Player>(hero)->armour_bits = kHaloPower;
    w.step();
    const Monster& m = w.m(death);
    EXPECT_EQ(m.target, std::nullopt);
    EXPECT_EQ(m.death.haloed, hero);
    EXPECT_NEAR(m.heading, 0.0f, 1e-6f);
    // 0.9 x its speed (2 x 0.125) along +z.
    EXPECT_NEAR(m.position[2], 0.225f, 1e-5f);
}

// During time stop nothing moves and no target is chosen.
TEST(MonsterTick, TimeStopHolds) {
    TickWorld w(walking_level({{1, 1}}));
    const auto monster = w.spawn(1, 9, {10, 0, -10});
    w.m(monster).action = kActionWalk;
    w.m(monster).flash_ticks = 2;
    w.hero({10, 0, 0});
    w.world.insert_resource(player_state::TimeStop{true});
    w.step();
    const Monster& m = w.m(monster);
    EXPECT_EQ(m.position, (Vec3{10, 0, -10}));
    EXPECT_EQ(m.target, std::nullopt);
    EXPECT_TRUE(m.flash_on);
    EXPECT_TRUE(w.world.get<character::Animator>(monster)->held);
}

// ---------------------------------------------------------------- behaviours and blocks

TEST(MonsterTick, StandersWalkersAndTheMovingTest) {
    TickWorld w(walking_level({{1, 1}}));
    // No hero to target: 12 stands; 13 walks as 5 (even number) or 6 (odd).
    const auto stands = w.spawn(1, 12, {-10, 0, -10});
    const auto two = w.spawn(1, 13, {0, 0, -10});
    const auto three = w.spawn(1, 13, {10, 0, -10});
    // An aware chaser still in READY asks to walk but does not move yet.
    const auto ready = w.spawn(1, 9, {-10, 0, 0});
    for (auto e : {stands, two, three}) w.m(e).action = kActionWalk;
    w.m(ready).aware = true;
    w.m(ready).action = kActionReady;
    const auto hero = w.hero({-10, 0, 10});
    w.step();
    EXPECT_EQ(w.m(stands).target, hero);
    EXPECT_EQ(w.m(stands).request, kActionWalk);
    // The hero sinks out of the level: no longer anyone's target.
    w.world.get_mut<player::Player>(hero)->going_out.emplace();
    w.level().tick = 7;  // the next tick, 8, is a re-choice tick for monster 8 only
    for (auto e : {stands, two, three, ready}) w.m(e).target.reset();
    const Vec3 before[] = {w.m(stands).position, w.m(two).position, w.m(three).position};
    w.step();
    EXPECT_EQ(w.m(stands).target, std::nullopt);
    EXPECT_EQ(w.m(stands).request, kActionReady);
    EXPECT_EQ(w.m(stands).position, before[0]);
    EXPECT_EQ(w.m(two).frame_ai, kAiUnawareRight);
    EXPECT_EQ(w.m(three).frame_ai, kAiUnawareLeft);
    for (auto e : {two, three}) EXPECT_EQ(w.m(e).request, kActionWalk);
    // Each walks its speed of 0.2 along its heading.
    for (auto [e, from] : {std::pair{two, before[1]}, std::pair{three, before[2]}}) {
        const Vec3& p = w.m(e).position;
        EXPECT_NEAR(std::hypot(p[0] - from[0], p[2] - from[2]), 0.2f, 1e-5f);
    }
    EXPECT_EQ(w.m(ready).position, (Vec3{-10, 0, 0}));
}

// A wanderer turns only once a block has set its timer: +pi/4 on the tenth
// tick after a timer of 20; after its fourth turn its AI is 4.
TEST(MonsterTick, WandererTurns) {
    TickWorld w(walking_level({{3, 1}}));
    const auto m = w.spawn(3, kAiWanderLeft, {10, 0, -10});
    w.hero({10, 0, 25});
    for (int t = 0; t < 5; ++t) w.step();
    EXPECT_EQ(w.m(m).heading, 0.0f);
    w.m(m).avoid.timer = 20.0f;
    for (int t = 1; t <= 10; ++t) {
        w.step();
        EXPECT_NEAR(w.m(m).heading, t < 10 ? 0.0f : kPi / 4.0f, 1e-6f) << t;
    }
    for (int turn = 2; turn <= 4; ++turn) {
        w.m(m).avoid.timer = 2.0f;
        w.step();
        EXPECT_NEAR(locomotion::wrap(w.m(m).heading - float(turn) * kPi / 4.0f), 0.0f, 1e-5f);
        EXPECT_EQ(w.m(m).ai, turn < 4 ? kAiWanderLeft : kAiWanderRight);
    }
    EXPECT_EQ(w.m(m).wander_turns, 0);
}

// Thrower 16 (awareness 30) starts retreating at 18 and stops beyond 24;
// thrower 17 stands when its kept target is 31 away, where 16 throws.
TEST(MonsterTick, Throwers) {
    struct Case {
        std::int16_t ai;
        float distance;
        bool retreat_before;
        bool retreat;
        std::uint8_t request;
    };
    const Case cases[] = {
        {16, 18.1f, false, false, kActionThrow1},   {16, 18.0f, false, true, kActionRunattack1},
        {16, 24.0f, true, true, kActionRunattack1}, {16, 24.1f, true, false, kActionThrow1},
        {16, 31.0f, false, false, kActionThrow1},   {17, 31.0f, false, false, kActionReady},
        {17, 30.0f, false, false, kActionThrow1},
    };
    for (const Case& k : cases) {
        Monster m;
        m.ai = m.frame_ai = k.ai;
        m.awareness = 30.0f;
        m.target_distance = k.distance;
        m.retreat = k.retreat_before;
        m.near_screen = true;
        Step step(engine::Entity{1, 0}, m);
        step.target = Vec3{0, 0, k.distance};
        throw_ai(step);
        EXPECT_EQ(m.retreat, k.retreat) << k.ai << " at " << k.distance;
        EXPECT_EQ(m.request, k.request) << k.ai << " at " << k.distance;
    }
    // Off screen neither throws; a cooldown of 1 or more counts down by 2.
    Monster m;
    m.ai = 16;
    m.awareness = 30.0f;
    m.target_distance = 10.0f;
    m.throw_state.cooldown = 3.0f;
    m.near_screen = false;
    Step step(engine::Entity{1, 0}, m);
    step.target = Vec3{0, 0, 10};
    throw_ai(step);
    EXPECT_EQ(m.request, kActionReady);
    EXPECT_EQ(m.throw_state.cooldown, 3.0f);
    m.near_screen = true;
    throw_ai(step);
    EXPECT_EQ(m.throw_state.cooldown, 1.0f);
    EXPECT_EQ(m.request, kActionReady);
}

TEST(MonsterTick, BlocksAndSideSteps) {
    const Vec3 o{0, 0, 0};
    EXPECT_EQ(side_of(o, {1, 0, 2}), -1);
    EXPECT_EQ(side_of(o, {-1, 0, 2}), 1);
    EXPECT_EQ(side_of(o, {2, 0, 1}), 1);
    EXPECT_EQ(side_of(o, {2, 0, -2}), -1);

    // Frame AI 7 against a wall: count rule (6, 10, 60). The seventh block in
    // a row tries the other side, seven more give side 4, the next gives up.
    Monster m;
    m.frame_ai = kAiSidestepper;
    m.avoid.side = 1;
    const Vec3 target{0, 0, -10};
    std::int32_t sides[15];
    for (int i = 0; i < 15; ++i) {
        blocked(m, std::nullopt, target);
        sides[i] = m.avoid.side;
        if (i == 0) {
            EXPECT_EQ(m.avoid.timer, 10.0f);
        }
    }
    for (int i = 0; i < 6; ++i) EXPECT_EQ(sides[i], 1) << i;
    for (int i = 6; i < 13; ++i) EXPECT_EQ(sides[i], -2) << i;
    EXPECT_EQ(sides[13], 4);
    EXPECT_EQ(m.blocked, Block::Wall);
    EXPECT_EQ(m.avoid.count, 0u);
    EXPECT_EQ(sides[14], 0);
    EXPECT_EQ(m.avoid.timer, 60.0f);
    EXPECT_NEAR(m.heading, kPi, 1e-6f);

    // Against monsters a side beyond 2 is chosen afresh.
    m.avoid = {4, 3, 0.0f};
    blocked(m, Vec3{2, 0, 1}, target);
    EXPECT_EQ(m.blocked, Block::Actor);
    EXPECT_EQ(m.avoid.side, 1);
    EXPECT_EQ(m.avoid.count, 1u);
    EXPECT_EQ(m.avoid.timer, 15.0f);

    // Other frame AIs take the timer rule: 20, only when it ran out.
    Monster t;
    t.frame_ai = 9;
    blocked(t, std::nullopt, std::nullopt);
    EXPECT_EQ(t.avoid.timer, 20.0f);
    t.avoid.timer = 5.0f;
    blocked(t, Vec3{1, 0, 0}, std::nullopt);
    EXPECT_EQ(t.avoid.timer, 5.0f);
    t.frame_ai = kAiChaser;
    t.avoid.timer = 0.5f;
    blocked(t, Vec3{1, 0, 0}, std::nullopt);
    EXPECT_EQ(t.avoid.timer, 60.0f);
}

// ---------------------------------------------------------------- the body grid

// The grid finds the same first bump as a walk down the whole list: crowds of
// narrow and wide bodies, some off the plane or of no finite width, and paths
// still, short and long, inside the crowd and beyond it.
TEST(MonsterTick, BodyGridFindsTheListsFirstBump) {
    std::mt19937 rng(7);
    auto in = [&](float lo, float hi) { return std::uniform_real_distribution<float>(lo, hi)(rng); };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    for (int layout = 0; layout < 24; ++layout) {
        std::vector<Body> bodies;
        const std::uint32_t n = 1 + std::uint32_t(layout) * 17;
        for (std::uint32_t i = 0; i < n; ++i)
            bodies.push_back({engine::Entity{i, 0},
                              {in(-20.0f, 20.0f), in(-1.0f, 1.0f), in(-20.0f, 20.0f)},
                              in(0.2f, layout % 3 == 0 ? 12.0f : 2.0f),
                              in(0.5f, 3.0f)});
        if (layout % 4 == 1) {
            bodies.front().radius = inf;
            bodies[n / 2].position[0] = nan;
            bodies.back().radius = nan;
        }
        BodyIndex index;
        index.build(bodies);
        for (int path = 0; path < 300; ++path) {
            const float step = std::array{0.0f, 0.5f, 3.0f, 30.0f}[path % 4];
            const Vec3 a{in(-26.0f, 26.0f), in(-1.0f, 1.0f), in(-26.0f, 26.0f)};
            const Vec3 b{a[0] + in(-step, step), a[1] + in(-0.5f, 0.5f), a[2] + in(-step, step)};
            const float reach = in(0.2f, 2.0f);
            const engine::Entity self = bodies[std::size_t(path) % bodies.size()].entity;
            auto bumped = [&](const Body& x) { return bumps(a, b, x.position, x.radius + reach, x.size + 1.0f); };
            const Body* plain = nullptr;
            for (const Body& x : bodies) {
                if (x.entity != self && bumped(x)) {
                    plain = &x;
                    break;
                }
            }
            EXPECT_EQ(index.first(a, b, reach, self, bumped), plain) << "layout " << layout << ", path " << path;
        }
    }
}
