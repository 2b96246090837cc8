// Critter blows: the windows a move opens, melee sweeps and rings with their
// hit cylinders, the grace after a blow, grabs and throws, boss loot, rock
// blows and the turn of a blow's direction.
#include <cmath>

#include <gtest/gtest.h>

#include "machine_fixtures.hpp"
#include "engine/world.hpp"
#include "formats/detmath.hpp"
#include "game/critters/machine.hpp"

using namespace wux;
using namespace wux::critters;
using namespace wux::critters::fixtures;

namespace {

const engine::Entity kHero{1, 0};
const engine::Entity kOther{2, 0};
const engine::Entity kSelf{9, 0};

CritterMove windowed(std::int32_t kind, std::int32_t from0, std::int16_t to0, std::int32_t from1 = -1,
                     std::int16_t to1 = -1) {
    CritterMove m = move(kind, "blow");
    m.blow_from = {from0, from1};
    m.blow_to = {to0, to1};
    m.blows = {0, 0};
    return m;
}

struct Window {
    const char* name;
    CritterMove move;
    std::int32_t frame;
    std::uint8_t dealt;
    std::uint8_t open;
};

}  // namespace

TEST(CritterBlows, Windows) {
    const Window cases[] = {
        {"128 before its window", windowed(128, 10, 12), 9, 0, 0},
        {"128 at the first frame", windowed(128, 10, 12), 10, 0, 1},
        {"128 deals again while open", windowed(128, 10, 12), 12, 1, 1},
        {"128 after its window", windowed(128, 10, 12), 13, 1, 0},
        {"131 and 134 deal on every frame too", windowed(134, 10, 12, 11, 11), 11, 3, 3},
        {"130 deals once from its first frame", windowed(130, 10, 12), 15, 0, 1},
        {"130 once dealt stays shut", windowed(130, 10, 12), 11, 1, 0},
        {"a negative first frame opens nothing", windowed(130, -1, 12, 0, 20), 11, 0, 0},
        {"129: window 1 once from its frame", windowed(129, 0, 5, 8, 9), 20, 0, 2},
        {"129: window 1 dealt", windowed(129, 0, 5, 8, 9), 20, 2, 0},
        {"130: window 1 from its frame", windowed(130, 0, 5, 8, 9), 8, 1, 2},
    };
    for (const Window& w : cases) EXPECT_EQ(blow_bits(w.move, w.frame, w.dealt), w.open) << w.name;
}

namespace {

// A critter at the origin facing +z with one move whose window 0 opens at
// frame 0 and deals damage record 0.
struct Blower {
    engine::World world;
    std::shared_ptr<CritterKind> kind;
    Critter critter;
    CritterLevel level;
    std::vector<HeroBlow> blows;
    std::vector<audio::PlaySoundAt> sounds;

    explicit Blower(const CritterDamage& d, std::int32_t move_kind = 130, std::int16_t class_ = 1) {
        KindSpec spec;
        spec.moves = {windowed(move_kind, 0, 100)};
        spec.damages = {d};
        spec.class_ = class_;
        kind = kind_of(spec);
        critter = critter_of(kind);
        critter.moves.current = 0;
        critter.switched = true;
    }
    void act(std::span<const Hero> heroes) {
        critters::act(critter, kSelf, 0, BlowNode{own_transform(critter), std::nullopt}, heroes, level,
                      BlowOut{blows, sounds, world.commands()});
        critter.switched = false;
    }
};

CritterDamage sweep(float reach, float damage) {
    CritterDamage d;
    d.kind = 0;
    d.reach = reach;
    d.damage = damage;
    d.kinds = 0x10;
    return d;
}

}  // namespace

TEST(CritterBlows, SweepStrikesTheCylinderAndThenPassesTheHeroBy) {
    Blower b(sweep(2.0f, 10.0f), 128);
    // The sweep's point is the critter's own root: a point test, the hero's
    // radius 1 widened by the reach 2 horizontally, the half height 2.5 by 2.
    const Hero heroes[] = {{kHero, {2.9f, 0.0f, 0.0f}, 1.0f, 2.5f, false, false},
                           {kOther, {3.1f, 0.0f, 0.0f}, 1.0f, 2.5f, false, false}};
    b.level.clock = 10.0;
    b.act(heroes);
    ASSERT_EQ(b.blows.size(), 1u);
    EXPECT_EQ(b.blows[0].hero, kHero);
    EXPECT_EQ(b.blows[0].amount, 10.0f);
    EXPECT_EQ(b.blows[0].kinds, 0x10u);
    // Half the unit vector along (2.9, 1, 0), the sweep not having moved.
    const float len = std::sqrt(2.9f * 2.9f + 1.0f);
    EXPECT_NEAR(b.blows[0].push[0], 0.5f * 2.9f / len, 1e-6f);
    EXPECT_NEAR(b.blows[0].push[1], 0.5f / len, 1e-6f);
    EXPECT_EQ(b.level.hero_times.at(kHero), 10.25);
    EXPECT_EQ(b.critter.blows_dealt, 1u);
    // Kind 128 deals every frame, but the hero is passed by for 0.25 s.
    b.level.clock = 10.2;
    b.act(heroes);
    EXPECT_EQ(b.blows.size(), 1u);
    b.level.clock = 10.25;  // not later than the clock: struck again
    b.act(heroes);
    EXPECT_EQ(b.blows.size(), 2u);
}

TEST(CritterBlows, EnemyScaleHalvesOnlyTheSmallCrittersMelee) {
    const Hero heroes[] = {{kHero, {1.0f, 0.0f, 0.0f}, 1.0f, 2.5f, false, false}};
    Blower small(sweep(2.0f, 10.0f), 130, 2);
    small.level.enemy_scale = 0.5f;
    small.level.damage_scale = 1.0f;
    small.act(heroes);
    ASSERT_EQ(small.blows.size(), 1u);
    EXPECT_EQ(small.blows[0].amount, 5.0f);
    Blower boss(sweep(2.0f, 10.0f), 130, kClassBoss);
    boss.level.enemy_scale = 0.5f;
    boss.level.damage_scale = 1.5f;
    boss.act(heroes);
    ASSERT_EQ(boss.blows.size(), 1u);
    EXPECT_EQ(boss.blows[0].amount, 15.0f);
}

TEST(CritterBlows, RingStrikesBetweenItsRadii) {
    CritterDamage d;
    d.kind = 4;
    d.reach = 10.0f;
    d.reach_min = 4.0f;
    d.radius = 1.0f;
    d.damage = 7.0f;
    struct Case {
        float z;
        bool struck;
    };
    // The reach segment runs from the root 10 along +z (the node's third axis).
    const Case cases[] = {{3.0f, false}, {4.0f, true}, {10.0f, true}, {10.5f, false}};
    for (const Case& k : cases) {
        Blower b(d);
        const Hero heroes[] = {{kHero, {0.0f, 0.0f, k.z}, 1.0f, 2.5f, false, false}};
        b.act(heroes);
        EXPECT_EQ(b.blows.size(), k.struck ? 1u : 0u) << k.z;
    }
    Blower side(d);
    const Hero off[] = {{kHero, {5.0f, 0.0f, 0.0f}, 1.0f, 2.5f, false, false}};  // in the ring, off the segment
    side.act(off);
    EXPECT_TRUE(side.blows.empty());
}

TEST(CritterBlows, GrabTheNearestThenThrow) {
    CritterDamage grab;
    grab.kind = 7;
    grab.reach = 3.0f;
    grab.offset = {0.0f, 1.0f, 0.0f};
    grab.speed = 20.0f;
    grab.damage = 8.0f;
    KindSpec spec;
    spec.moves = {windowed(130, 0, 5), windowed(130, 0, 5)};
    spec.moves[1].blow_from = {100, 0};  // window 0 far off, window 1 at once: the throw
    spec.damages = {grab};
    auto kind = kind_of(spec);
    Critter c = critter_of(kind);
    CritterLevel level;
    level.clock = 3.0;
    engine::World world;
    std::vector<HeroBlow> blows;
    std::vector<audio::PlaySoundAt> sounds;
    // Both 2 from the grab point (the root raised by the offset), the first wins.
    const Hero heroes[] = {{kOther, {2.0f, -1.5f, 0.0f}, 0.5f, 2.5f, false, false},
                           {kHero, {-2.0f, -1.5f, 0.0f}, 0.5f, 2.5f, false, false}};
    c.moves.current = 0;
    c.switched = true;
    act(c, kSelf, 0, BlowNode{own_transform(c), std::nullopt}, heroes, level, BlowOut{blows, sounds, world.commands()});
    EXPECT_EQ(c.held, std::optional<engine::Entity>(kOther));
    ASSERT_EQ(level.grabs.size(), 1u);
    EXPECT_EQ(level.grabs[0].hero, kOther);
    EXPECT_EQ(level.grabs[0].holder, kSelf);  // no bone: the critter itself
    EXPECT_EQ(level.grabs[0].offset, (Vec3{0.0f, 1.0f - 4.4f, 0.0f}));
    EXPECT_NEAR(level.grabs[0].position[1], 1.0f - 4.4f, 1e-6f);
    // A second grab while holding does nothing.
    c.switched = true;
    act(c, kSelf, 0, BlowNode{own_transform(c), std::nullopt}, heroes, level, BlowOut{blows, sounds, world.commands()});
    EXPECT_EQ(level.grabs.size(), 1u);
    // The throw: along (0, -0.1, 1) made a unit, times the speed.
    c.moves.current = 1;
    c.switched = true;
    act(c, kSelf, 1, BlowNode{own_transform(c), std::nullopt}, heroes, level, BlowOut{blows, sounds, world.commands()});
    ASSERT_EQ(level.throws.size(), 1u);
    EXPECT_EQ(level.throws[0].hero, kOther);
    EXPECT_EQ(level.throws[0].damage, 8.0f);
    const float len = std::sqrt(1.0f + 0.01f);
    EXPECT_NEAR(level.throws[0].velocity[1], -0.1f / len * 20.0f, 1e-5f);
    EXPECT_NEAR(level.throws[0].velocity[2], 1.0f / len * 20.0f, 1e-5f);
    EXPECT_EQ(c.held, std::nullopt);
    EXPECT_EQ(level.hero_times.at(kOther), 3.25);
    // Throwing with nobody held does nothing.
    c.switched = true;
    act(c, kSelf, 1, BlowNode{own_transform(c), std::nullopt}, heroes, level, BlowOut{blows, sounds, world.commands()});
    EXPECT_EQ(level.throws.size(), 1u);
    EXPECT_TRUE(blows.empty());
    const std::vector<std::string> events{"grab", "throw"};
    EXPECT_EQ(level.events, events);
}

TEST(CritterBlows, LootAndRocks) {
    CritterDamage loot;
    loot.kind = 9;
    loot.speed = 10.0f;
    loot.cone = 0.0f;  // a quarter turn of spread
    loot.turn = 1.5707964f;
    Blower b(loot);
    b.level.boss_enemy = 35;
    b.level.realm = 3;
    b.act({});
    ASSERT_EQ(b.level.boss_loot.size(), 1u);
    const BossLoot& l = b.level.boss_loot[0];
    EXPECT_NEAR(l.velocity[0], 10.0f, 1e-5f);  // yaw 0 turned a quarter: along +x
    EXPECT_NEAR(l.velocity[2], 0.0f, 1e-5f);
    EXPECT_NEAR(l.spread, 1.5707964f, 1e-6f);
    EXPECT_EQ(l.boss_enemy, 35);
    EXPECT_EQ(l.realm, 3u);
    b.act({});  // the window dealt: only once
    EXPECT_EQ(b.level.boss_loot.size(), 1u);

    CritterDamage rocks;
    rocks.kind = 5;
    rocks.reach = 6.0f;
    rocks.damage = 12.0f;
    rocks.kinds = 0x4;
    Blower r(rocks);
    r.kind->effect_clips[0] = {45, 60};
    r.critter.aims.chosen = kHero;
    const Hero heroes[] = {{kHero, {3.0f, 0.0f, 4.0f}, 1.0f, 2.5f, false, false}};
    r.kind->damages[0].effect = 0;
    r.act(heroes);
    ASSERT_EQ(r.level.rock_blows.size(), 1u);
    const RockBlow& rb = r.level.rock_blows[0];
    EXPECT_EQ(rb.target, std::optional<Vec3f>(Vec3f{3.0f, 0.0f, 4.0f}));
    EXPECT_EQ(rb.critter, kSelf);
    EXPECT_EQ(rb.damage, 12.0f);
    EXPECT_EQ(rb.radius, 6.0f);
    EXPECT_EQ(rb.kinds, 0x4u);
    EXPECT_FLOAT_EQ(rb.life, 3.0f);  // 45 frames at 15 a second
    EXPECT_EQ(rb.frames, 45u);
    EXPECT_TRUE(rb.all_rocks);
    EXPECT_TRUE(r.blows.empty());
}

TEST(CritterBlows, TurnDirection) {
    struct Case {
        Vec3 d;
        float turn;
        float tilt;
        Vec3 out;
    };
    const float t = 0.5f;
    const Case cases[] = {
        {{0, 0, 1}, 0.0f, t, {0.0f, -Det::dsin(t), Det::dcos(t)}},  // a positive tilt lowers the heading
        {{0, 0, 1}, 1.5707964f, 0.0f, {1.0f, 0.0f, 0.0f}},
        {{1, 0, 0}, 0.0f, -t, {Det::dcos(t), Det::dsin(t), 0.0f}},
        {{0, 1, 0}, 1.0f, 1.0f, {0.0f, 1.0f, 0.0f}},  // no horizontal part: unchanged
    };
    for (const Case& k : cases) {
        const Vec3 r = turn_dir(k.d, k.turn, k.tilt);
        for (int i = 0; i < 3; ++i) EXPECT_NEAR(r[i], k.out[i], 1e-6f) << i;
    }
}
