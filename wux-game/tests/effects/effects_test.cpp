// Blasts over their life, what they strike, the explosions' stages, breaths
// and chops, effect models loaded once per key, and one-shots' lives. The
// figures are worked by hand from the blast rules.
#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>

#include <glm/gtc/matrix_transform.hpp>

#include "engine/engine.hpp"
#include "formats/detmath.hpp"
#include "game/audio/audio.hpp"
#include "../items/fixtures.hpp"
#include "fixtures.hpp"
#include "game/breakables/breakables.hpp"
#include "game/combat/combat.hpp"
#include "game/effects/effects.hpp"
#include "game/effects/rotation.hpp"
#include "game/level/level.hpp"
#include "game/monsters/monsters.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/player/player.hpp"
#include "game/player_state/player_state.hpp"
#include "game/projectiles/projectiles.hpp"
#include "testkit/class_folders.hpp"
#include "testkit/game_copy.hpp"
#include "testkit/temp_dir.hpp"

using namespace wux;
using namespace wux::engine;
using namespace wux::effects;

namespace {

Blast growing(float damage, float reach, float duration) {
    Blast b;
    b.damage = damage;
    b.reach = reach;
    b.duration = duration;
    return b;
}

struct EffectsApp : effects::test::EffectsWorld {
    MessageReader<combat::Hit> hits;
    MessageReader<player_state::HurtHero> hurts;
    MessageReader<play_camera::Shake> shakes;
    MessageReader<NextStage> stages;

    using EffectsWorld::EffectsWorld;

    Entity monster(monsters::Vec3 at) {
        monsters::Monster m;
        m.enemy = 1;
        m.tier = 1;
        m.hit_points = 100.0f;
        m.position = at;
        return world().spawn(m, combat::Targetable{std::nullopt, 1.0f, 2.0f, 2.0f});
    }
    Entity hero(player::Vec3 at, float facing = 0.0f) {
        return world().spawn(player::Player::spawned(0, at, facing, {}));
    }
    std::size_t blasts() { return world().query<Blast>().entities().size(); }
};

}  // namespace

// Reach and blow over the life of a growing blast and of one that acts at
// once, worked from f = remaining / duration.
TEST(Blasts, FrontOverItsLife) {
    struct Case {
        const char* what;
        BlastAnchor anchor;
        float duration, age;
        std::optional<BlastFront> front;  // for damage 100, reach 10
    };
    const float tick = 1.0f / 30.0f;
    const Case cases[] = {
        // f = 0.96667: r = 10 x 0.36333, d = 100 x 0.63667 x 1.5, g = remaining + 1/15.
        {"fixed, first tick", BlastAnchor::fixed(), 1.0f, tick, BlastFront{3.6333f, 95.5f, 1.0333f}},
        // f = 0.5: r = 10 x 0.83, d = 100 x 0.17 x 1.5, g = 0.6 + 1/15.
        {"fixed, half way", BlastAnchor::fixed(), 1.2f, 0.6f, BlastFront{8.3f, 25.5f, 0.66667f}},
        // f = 0.33 at 0.804 s of 1.2 s: it strikes nothing more.
        {"fixed, faded", BlastAnchor::fixed(), 1.2f, 0.804f, std::nullopt},
        // Not yet begun.
        {"fixed, negative age", BlastAnchor::fixed(), 1.0f, -0.5f, std::nullopt},
        // A blast of one tick's length counts f as 1.
        {"one tick", BlastAnchor::fixed(), tick, 0.0f, BlastFront{10.0f * 0.33f, 100.0f * 0.67f * 1.5f, 0.2f}},
        // Full at once: g = min(1, max(0.2, remaining)).
        {"on hero", BlastAnchor::on_hero(Entity{1, 0}), 3.0f, 0.5f, BlastFront{10.0f, 100.0f, 1.0f}},
        {"attached full, late", BlastAnchor::attached_full(std::nullopt, {}, {}), 1.0f, 0.9f,
         BlastFront{10.0f, 100.0f, 0.2f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Blast b = growing(100.0f, 10.0f, c.duration);
        b.anchor = c.anchor;
        b.age = c.age;
        const auto f = blast_front(b, c.duration - c.age);
        ASSERT_EQ(f.has_value(), c.front.has_value());
        if (!f) continue;
        EXPECT_NEAR(f->radius, c.front->radius, 1e-3f);
        EXPECT_NEAR(f->blow, c.front->blow, 1e-3f);
        EXPECT_NEAR(f->guard, c.front->guard, 1e-3f);
    }
}

// The hammer chop grows to 35 x (1.33 - f) with a blow of 150 x (f - 0.33).
TEST(Blasts, ChopTable) {
    Blast b = growing(kChopDamage, kChopReach, 1.0f);
    b.anchor = BlastAnchor::from_hero(std::nullopt, Entity{1, 0}, false);
    const struct {
        float f, radius, blow;
    } rows[] = {{0.9f, 15.05f, 85.5f}, {0.6f, 25.55f, 40.5f}, {0.34f, 34.65f, 1.5f}};
    for (const auto& r : rows) {
        const auto front = blast_front(b, r.f);
        ASSERT_TRUE(front);
        EXPECT_NEAR(front->radius, r.radius, 1e-3f);
        EXPECT_NEAR(front->blow, r.blow, 1e-3f);
    }
    EXPECT_FALSE(blast_front(b, 0.33f));
}

TEST(Blasts, ElementsConesAndHeroKinds) {
    for (auto [kind, index] : {std::pair{0u, 0}, {1u, 0}, {2u, 1}, {0x23u, 2}, {4u, 3}, {7u, 3}, {0xfu, 3}})
        EXPECT_EQ(colour_index(kind), index) << kind;
    EXPECT_EQ(blast_on_hero(0x10, 4.0f), (1u << 24));
    EXPECT_EQ(blast_on_hero(0x231, 4.0f), 0x201u | (1u << 24));
    EXPECT_EQ(blast_on_hero(0x10, 5.0f), 0x10u);

    Blast b = growing(10.0f, 10.0f, 1.0f);
    b.cone = BlastCone{{0.0f, 1.0f}, kBreathCone};
    EXPECT_TRUE(in_cone(b, {0, 0, 5}, 1.0f, 10.0f));
    EXPECT_FALSE(in_cone(b, {0, 0, -5}, 1.0f, 10.0f));
    EXPECT_FALSE(in_cone(b, {5, 0, 5}, 0.1f, 10.0f));  // 45 degrees off, far out
    // Close in the cone is relaxed to 0.85 x its cosine: 40 degrees off passes.
    EXPECT_TRUE(in_cone(b, {Det::dsin(0.698f), 0, Det::dcos(0.698f)}, 1.0f, 10.0f));
    const auto h = flat_heading(glm::angleAxis(1.5707964f, glm::vec3(0, 1, 0)));
    EXPECT_NEAR(h[0], 1.0f, 1e-6f);
    EXPECT_NEAR(h[1], 0.0f, 1e-6f);
}

// A node's turn without its scale: a stretched or mirrored node turns the
// breath and aims the blast as its rotation alone would.
TEST(Blasts, WorldRotationLeavesTheScaleOut) {
    const float half = 0.35f;  // a turn of 0.7 about the vertical
    const glm::quat turn(Det::dcos(half), 0.0f, Det::dsin(half), 0.0f);
    for (glm::vec3 scale : {glm::vec3(1, 1, 1), glm::vec3(2, 3, 0.5f), glm::vec3(-2, 1, 1)}) {
        SCOPED_TRACE(scale.x * 100 + scale.y * 10 + scale.z);
        const glm::mat4 m = glm::translate(glm::mat4(1.0f), glm::vec3(4, 5, 6)) * glm::mat4_cast(turn) *
                            glm::scale(glm::mat4(1.0f), scale);
        const glm::quat r = effects::detail::world_rotation(m);
        for (glm::vec3 v : {glm::vec3(1, 0, 0), glm::vec3(0, 0, 1)}) {
            const glm::vec3 got = r * v, want = turn * v;
            EXPECT_NEAR(got.x, want.x, 1e-5f);
            EXPECT_NEAR(got.y, want.y, 1e-5f);
            EXPECT_NEAR(got.z, want.z, 1e-5f);
        }
    }
}

// A magic blast in the plug-in's chain: a strong one strikes a monster once,
// a weak one on every tick of its effective life; neither touches its maker
// or a hero.
TEST(Blasts, StrikeOnceOrEveryTick) {
    for (float damage : {10.0f, 1.0f}) {
        SCOPED_TRACE(damage);
        EffectsApp a;
        const Entity m = a.monster({3, 0, 0});
        const Entity maker = a.monster({0, 0, 1});
        a.hero({1, 0, 0});
        a.send(BlastAt{maker, {0, 0, 0}, 0x22, damage, 20.0f});
        std::size_t struck = 0;
        for (int t = 0; t < 60; ++t) {
            a.tick();
            for (const combat::Hit& h : a.all(a.hits)) {
                EXPECT_EQ(h.target, m);
                EXPECT_EQ(h.by, maker);
                EXPECT_EQ(h.flags, 0x22u);
                EXPECT_TRUE(h.missile);
                struck += 1;
            }
        }
        EXPECT_TRUE(a.all(a.hurts).empty());
        EXPECT_EQ(a.blasts(), 0u);  // 1.5 s without a model
        // 1.5 s: strikes while f > 0.33, that is through age 1.0 s; the
        // monster at 3 (radius 1) is in reach once 20 x (1.33 - f) >= 2.
        if (damage > 2.0f) {
            EXPECT_EQ(struck, 1u);
        } else {
            EXPECT_GT(struck, 20u);
        }
    }
}

// A blast's pass over the level items: only those the breakables say a
// blast of its kind reaches, within reach across and up or down; a strong
// blow once per guard time, a weak one on every tick.
TEST(Blasts, StrikeLevelItems) {
    using namespace items::test;
    struct Case {
        std::uint32_t kind;
        float damage;
        std::vector<std::uint64_t> struck;  // in order, each once
        bool every_tick;
    };
    const Case cases[] = {
        {0x400, 10.0f, {1, 3}, false},  // the chest of armour -1 only for a strong kind
        {0x0, 10.0f, {1}, false},
        {0x0, 1.0f, {1}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.damage);
        EffectsApp a;
        MessageReader<breakables::BlastItem> items_struck;
        items::LevelItems li;
        auto put = [&](std::uint64_t n, TypeSpec spec, items::Vec3 at, std::int8_t armour) {
            spec.radius = 0.5f;
            spec.half_height = 0.5f;
            add(li, n, spec, at).item_type.raw[0x43] = std::uint8_t(armour);
        };
        put(1, {.kind = ItemClass::Powerup, .subtype = items::kGold}, {3, 0, 0}, -2);
        put(2, {.kind = ItemClass::Powerup, .subtype = items::kGold}, {60, 0, 0}, -2);  // out of reach
        put(3, {.kind = ItemClass::Container, .subtype = items::kGoldChest}, {0, 0, 3}, -1);
        put(4, {.kind = ItemClass::Powerup, .subtype = items::kGold}, {0, 30, 0}, -2);  // far above
        put(5, {.kind = ItemClass::Obstacle, .subtype = 46}, {-3, 0, 0}, -2);           // not for blasts
        a.world().insert_resource(std::move(li));
        a.send(BlastAt{Entity::PLACEHOLDER, {0, 0, 0}, c.kind, c.damage, 20.0f});
        std::vector<std::uint64_t> first;
        std::map<std::uint64_t, int> times;
        for (int t = 0; t < 60; ++t) {
            a.tick();
            for (const breakables::BlastItem& m : a.all(items_struck)) {
                EXPECT_EQ(m.kind, c.kind);
                EXPECT_GT(m.damage, 0.0f);
                if (times[m.item]++ == 0) first.push_back(m.item);
            }
        }
        EXPECT_EQ(first, c.struck);
        for (auto [n, k] : times) {
            if (c.every_tick)
                EXPECT_GT(k, 10) << n;
            else
                EXPECT_EQ(k, 1) << n;
        }
    }
}

// A blast at full strength from its first tick that stays where it is put.
Blast standing(Vec3 at, float damage, float reach) {
    Blast b;
    b.anchor = BlastAnchor::attached_full(std::nullopt, {}, {});
    b.at = at;
    b.damage = damage;
    b.reach = reach;
    b.duration = 1.0f;
    return b;
}

// Blasts and the heroes' guard: a blow over 2.0 guards the hero for 0.25 s
// from every blast, this tick's others too; a guarded hero is passed over.
TEST(Blasts, HeroGuard) {
    struct Case {
        const char* what;
        std::vector<float> blows;      // blasts over the hero this tick
        std::optional<double> before;  // guard time already held, seconds from now
        std::size_t hurts;
        std::optional<double> after;  // guard time left, seconds from now
    };
    const Case cases[] = {
        {"two strong blasts: the first lands", {10.0f, 10.0f}, std::nullopt, 1, 0.25},
        {"just over 2.0 guards too", {2.5f, 2.5f}, std::nullopt, 1, 0.25},
        {"2.0 or less guards nobody", {2.0f, 2.0f}, std::nullopt, 2, std::nullopt},
        {"still guarded: passed over", {10.0f}, 0.1, 0, 0.1},
        {"guard ends now: struck", {10.0f}, 0.0, 1, 0.25},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EffectsApp a;
        const Entity hero = a.hero({0, 0, 0});
        auto& guard = a.world().init_resource<projectiles::PlayerGuard>();
        // The blasts read the clock after it has stepped into the tick.
        const auto& fixed = a.world().resource<FixedTime>();
        const double now = secs_f64(fixed.elapsed() + fixed.timestep());
        if (c.before) guard.until[hero] = now + *c.before;
        for (float blow : c.blows) {
            Blast b = standing({0, 2.5f, 0}, blow, 3.0f);
            b.heroes = kHurtHeroes;
            b.monsters = false;
            b.items = false;
            a.world().spawn(std::move(b));
        }
        a.tick();
        ASSERT_DOUBLE_EQ(a.world().resource<FixedTime>().elapsed_secs_f64(), now);
        EXPECT_EQ(a.all(a.hurts).size(), c.hurts);
        const auto& until = a.world().resource<projectiles::PlayerGuard>().until;
        if (c.after) {
            ASSERT_TRUE(until.contains(hero));
            EXPECT_DOUBLE_EQ(until.at(hero), now + *c.after);
        } else {
            EXPECT_FALSE(until.contains(hero));
        }
    }
}

// A blast reaches a level item from where the item stands (not its touch
// shape's centre): r + its radius across, r + its whole height up or down.
// Reach 3, radius 0.5, height 2 (half height 1).
TEST(Blasts, ItemReachAtTheEdges) {
    using namespace items::test;
    struct Case {
        std::uint64_t placement;
        items::Vec3 at;
        bool reached;
    };
    const Case cases[] = {
        {1, {0, 5.0f, 0}, true},                                 // above by r + height
        {2, {0, 5.25f, 0}, false},                               // a little more
        {3, {0, -5.0f, 0}, true},                                // below by r + height
        {4, {0, -5.25f, 0}, false}, {5, {3.5f, 0, 0}, true},     // across by r + radius
        {6, {0, 0, -3.75f}, false}, {7, {3.5f, 5.0f, 0}, true},  // both edges at once
    };
    EffectsApp a;
    MessageReader<breakables::BlastItem> struck_reader;
    items::LevelItems li;
    for (const Case& c : cases) {
        items::Item& item =
            add(li, c.placement,
                {.kind = ItemClass::Powerup, .subtype = items::kGold, .radius = 0.5f, .half_height = 1.0f}, c.at);
        item.item_type.raw[0x43] = std::uint8_t(std::int8_t(-2));
        // The touch shape stands on the item, its centre half way up.
        item.shape.centre = {c.at[0], c.at[1] + 1.0f, c.at[2]};
    }
    a.world().insert_resource(std::move(li));
    Blast b = standing({0, 0, 0}, 10.0f, 3.0f);
    b.monsters = false;
    a.world().spawn(std::move(b));
    a.tick();
    std::set<std::uint64_t> struck;
    for (const breakables::BlastItem& m : a.all(struck_reader)) struck.insert(m.item);
    for (const Case& c : cases) EXPECT_EQ(struck.contains(c.placement), c.reached) << c.placement;
}

// A poison barrel's first blast, then its two stages one tick after each
// other ends; the last strikes nothing.
TEST(Explosions, PoisonBarrelStages) {
    EffectsApp a;
    const Entity m = a.monster({2, 0, 0});
    a.send(ExplosionAt{std::nullopt, Exploder::Barrel, Entity::PLACEHOLDER, {0, 0, 0}, 30.0f, true});
    std::vector<std::pair<int, std::size_t>> stage_ticks;  // tick, stages left
    std::size_t hits_late = 0;
    for (int t = 1; t <= 200; ++t) {
        a.tick();
        for (const NextStage& s : a.all(a.stages)) stage_ticks.push_back({t, s.stages.size()});
        for (const combat::Hit& h : a.all(a.hits)) {
            EXPECT_EQ(h.target, m);
            EXPECT_EQ(h.flags, 0x800u);
            if (t > 30 + 1 + 120) hits_late += 1;
        }
    }
    // Without models: 1.0 s, then 4.0 s, then 1.0 s. Thirty steps of 1/30
    // in single precision come to just over 1.0, so the first stage ends on
    // its 30th tick; the next spawns a tick later and lives 120 ticks.
    ASSERT_EQ(stage_ticks.size(), 2u);
    EXPECT_EQ(stage_ticks[0], (std::pair{30, std::size_t(2)}));
    EXPECT_EQ(stage_ticks[1], (std::pair{30 + 1 + 120, std::size_t(1)}));
    EXPECT_EQ(hits_late, 0u);
    EXPECT_EQ(a.blasts(), 0u);
}

TEST(Explosions, Table) {
    const struct {
        bool poison;
        Exploder e;
        std::string_view name;
        float reach, sink;
        std::uint32_t kind;
        std::size_t stages;
    } rows[] = {{true, Exploder::Bomber, "POISONEXP1", 7.5f, 1.0f, 0x800, 2},
                {false, Exploder::Bomber, "EXPLOSION", 6.0f, 0.0f, 0x421, 0},
                {true, Exploder::Barrel, "POISONEXP1", 6.5f, 0.0f, 0x800, 2},
                {false, Exploder::Barrel, "EXPLOSION", 12.0f, -2.0f, 0x421, 0},
                {true, Exploder::Chest, "EXPLOSION", 12.0f, -3.0f, 0x421, 0}};
    for (const auto& r : rows) {
        const ExplosionRow row = explosion_row(r.poison, r.e);
        EXPECT_EQ(row.name, r.name);
        EXPECT_EQ(row.reach, r.reach);
        EXPECT_EQ(row.sink, r.sink);
        EXPECT_EQ(row.kind, r.kind);
        EXPECT_EQ(row.stages.size(), r.stages);
    }
    EXPECT_EQ(explosion_row(true, Exploder::Barrel).stages[0].duration, 4.0f);
    EXPECT_FALSE(explosion_row(true, Exploder::Bomber).stages[0].duration);
}

// A breath aims along the hero's facing and spares heroes; a chop shakes the
// camera and strikes all around but never a hero.
TEST(Breaths, ConeFollowsFacingAndSparesHeroes) {
    EffectsApp a;
    const Entity hero = a.hero({0, 0, 0}, 0.0f);
    const Entity ahead = a.monster({0, 0, 4});
    a.monster({0, 0, -4});  // behind
    a.send(BreathAt{hero, "FIREBREATHE", std::nullopt, std::nullopt, 1, 30.0f, 20.0f, false});
    a.tick();
    const auto blasts = a.world().query<Blast>().entities();
    ASSERT_EQ(blasts.size(), 1u);
    const Blast& b = *a.world().get<Blast>(blasts[0]);
    ASSERT_TRUE(b.cone);
    EXPECT_EQ(b.cone->heading, (std::array{0.0f, 1.0f}));
    EXPECT_EQ(b.heroes, kSpareHeroes);
    std::set<Entity> struck;
    for (int t = 0; t < 40; ++t) {
        for (const combat::Hit& h : a.all(a.hits)) struck.insert(h.target);
        a.tick();
    }
    EXPECT_EQ(struck, (std::set<Entity>{ahead}));
    EXPECT_TRUE(a.all(a.hurts).empty());
}

TEST(Chops, StrikeAroundShakeAndSpareHeroes) {
    EffectsApp a;
    const Entity hero = a.hero({0, 0, 0});
    a.hero({3, 0, 0});
    const Entity m1 = a.monster({5, 0, 0}), m2 = a.monster({-5, 0, 0});
    a.send(ChopAt{hero});
    a.send(ChopAt{hero});
    a.send(ChopAt{Entity{9999, 0}});  // not a hero: dropped
    a.tick();
    EXPECT_EQ(a.blasts(), 2u);
    EXPECT_EQ(a.all(a.shakes), (std::vector{play_camera::Shake{0.3f, 0, 0.0f, 30.0f, 200},
                                            play_camera::Shake{0.3f, 0, 0.0f, 30.0f, 200}}));
    std::map<Entity, int> struck;
    for (int t = 0; t < 40; ++t) {
        for (const combat::Hit& h : a.all(a.hits)) {
            struck[h.target] += 1;
            EXPECT_EQ(h.flags, kChopKind);
        }
        a.tick();
    }
    // Each blast strikes each monster once: the re-strike maps are separate.
    EXPECT_EQ(struck, (std::map<Entity, int>{{m1, 2}, {m2, 2}}));
    EXPECT_TRUE(a.all(a.hurts).empty());
}

// A mechanism's burst hurts heroes in reach, once per guard period.
TEST(OneShots, WorldBurstHurtsHeroes) {
    EffectsApp a;
    const Entity hero = a.hero({1, 0, 0});
    a.send(WorldBurst{"NOSUCHFX", std::nullopt, {0, 0, 0}, 1.0f, 0x1, 20.0f, 10.0f});
    std::vector<player_state::HurtHero> hurts;
    for (int t = 0; t < 40; ++t) {
        a.tick();
        for (const auto& h : a.all(a.hurts)) hurts.push_back(h);
    }
    ASSERT_EQ(hurts.size(), 1u);
    EXPECT_EQ(hurts[0].slot, 0u);
    EXPECT_GT(a.world().get<player::Player>(hero)->pending_blows.damage, 0.0f);
}

// ---------------------------------------------------------------- effect models

namespace {

install::GameInstall weapons_copy(const testkit::TempDir& dir) {
    testkit::GameCopy copy;
    copy.level("levelA1");
    testkit::add_look_banks(copy);
    const auto root = testkit::write_extracted(dir.path(), copy);
    auto game = install::GameInstall::locate(root);
    EXPECT_TRUE(game.ok());
    return std::move(game).value();
}

}  // namespace

TEST(EffectModels, NamesDecideHowTheyDraw) {
    const struct {
        std::string_view name;
        std::int16_t bias;
        bool additive, translucent;
    } rows[] = {{"LEVELUP_BLU", -512, true, false}, {"LEVELUP", -128, false, false},
                {"BLOODHIT", -128, false, true},    {"bloodhit", -128, false, false},
                {"FIREBREATHE", 0, false, false},   {"SUICIDEEXP", -512, false, false},
                {"COMBO_X", -512, false, false},    {"FX", -128, false, false}};
    for (const auto& r : rows) {
        EXPECT_EQ(effect_bias(r.name), r.bias) << r.name;
        EXPECT_EQ(effect_additive(r.name), r.additive) << r.name;
        EXPECT_EQ(effect_translucent(r.name), r.translucent) << r.name;
    }
    formats::Atree tree;
    EXPECT_EQ(effect_life(tree), 1.0f);
    tree.actions.push_back({"A", 0, 0});
    EXPECT_EQ(effect_life(tree), 1.0f);
    tree.actions[0] = {"A", 30, 30};
    EXPECT_EQ(effect_life(tree), 1.0f);
    tree.actions[0] = {"A", 45, 60};
    EXPECT_EQ(effect_life(tree), 3.0f);
}

TEST(EffectModels, LoadedOncePerKeyAbsentResultsToo) {
    testkit::TempDir dir;
    const install::GameInstall game = weapons_copy(dir);
    Assets<Mesh> meshes;
    Assets<level_material::LevelMaterial> materials;
    Assets<Image> images;
    ModelStores stores{meshes, materials, images};
    EffectModels models;
    const auto fire = models.effect("MP_FIRE", game, stores);
    ASSERT_TRUE(fire);
    EXPECT_FLOAT_EQ(fire->life, 1.5f);
    const std::size_t made = materials.len();
    const auto again = models.effect("MP_FIRE", game, stores);
    EXPECT_EQ(again->model, fire->model);
    EXPECT_EQ(materials.len(), made);
    EXPECT_FALSE(models.effect("NOSUCHFX", game, stores));
    EXPECT_FALSE(models.effect("NOSUCHFX", game, stores));
    EXPECT_FALSE(models.effect_from("NOFOLDER", "MP_FIRE", game, stores));
    EXPECT_FALSE(models.effect_from("NOFOLDER", "MP_FIRE", game, stores));
    EXPECT_EQ(models.loads, 3u);
    // The tree is found whatever its case; the name's settings are not.
    const auto lower = models.effect("bloodhit", game, stores);
    ASSERT_TRUE(lower);
    const auto blood = models.effect("BLOODHIT", game, stores);
    ASSERT_TRUE(blood);
    EXPECT_EQ(models.loads, 5u);
    const auto* splash = materials.get(blood->model->node_meshes[0].meshes.at(0).material);
    ASSERT_TRUE(splash);
    EXPECT_FLOAT_EQ(splash->uv_offset.w, 96.0f / 255.0f);
    EXPECT_EQ(splash->alpha.kind, AlphaMode::Kind::Blend);
    EXPECT_FLOAT_EQ(splash->depth_offset.x, 0.0015625f);
    const auto* plain = materials.get(lower->model->node_meshes[0].meshes.at(0).material);
    EXPECT_FLOAT_EQ(plain->uv_offset.w, 0.0f);
}

TEST(EffectModels, SeedsAdvanceByTheGoldenStep) {
    World world;
    Assets<Mesh> meshes;
    std::vector<ParticleSystem> systems(3);
    std::uint32_t counter = 0;
    Commands commands(world);
    spray(commands, systems, glm::vec3(0.0f), 1.0f, counter, meshes, 1.0f);
    EXPECT_EQ(counter, 0xDAA66D2Bu);
    spray(commands, {}, glm::vec3(0.0f), 1.0f, counter, meshes, 1.0f);
    EXPECT_EQ(counter, 0xDAA66D2Bu);
}

// A one-shot of life 1.0 s goes on its 30th tick; 0.5 s on its 16th.
TEST(OneShots, Lives) {
    for (auto [life, ticks] : {std::pair{1.0f, 30}, {0.5f, 16}}) {
        EffectsApp a;
        const Entity e = a.world().spawn(OneShot{life});
        for (int t = 1; t < ticks; ++t) {
            a.tick();
            ASSERT_TRUE(a.world().get<OneShot>(e)) << life << " at " << t;
        }
        a.tick();
        EXPECT_FALSE(a.world().get<OneShot>(e)) << life;
    }
}

// Effects played through the chain with the sample weapons bank: magic with
// its element's model, the explosion model above a barrel, and one cached
// load per key however many plays.
TEST(OneShots, PlayedFromTheWeaponsBank) {
    testkit::TempDir dir;
    EffectsApp a(weapons_copy(dir));
    for (int i = 0; i < 3; ++i) a.send(EffectAt{"BLOODHIT", std::nullopt, {0, 0, 0}, 0.0f, 1.0f});
    a.send(EffectAt{"NOSUCHFX", std::nullopt, {0, 0, 0}, 0.0f, 1.0f});
    a.send(EffectAt{"NOSUCHFX", std::nullopt, {0, 0, 0}, 0.0f, 1.0f});
    a.send(BlastAt{Entity::PLACEHOLDER, {0, 0, 0}, 0x23, 5.0f, 16.0f});
    a.tick();
    EXPECT_EQ(a.world().query<OneShot>().entities().size(), 3u);
    const auto blasts = a.world().query<Blast, BlastColour, Transform>().entities();
    ASSERT_EQ(blasts.size(), 1u);
    const Blast& b = *a.world().get<Blast>(blasts[0]);
    EXPECT_FLOAT_EQ(b.duration, 1.5f);  // MP_LIGHT's life
    EXPECT_EQ(b.scale, (Vec3{0.5f, 0.5f, 0.5f}));
    EXPECT_EQ(*a.world().get<BlastColour>(blasts[0]), (BlastColour{2, true}));
    const auto& models = a.world().resource<EffectModels>();
    EXPECT_EQ(models.weapons.count("BLOODHIT"), 1u);
    EXPECT_FALSE(models.weapons.at("NOSUCHFX"));
}
