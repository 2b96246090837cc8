// Boss loot: what a spray throws, the pieces' arcs tick by tick, the spray
// and flight systems, and the loot's record in online play.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "../bare_world.hpp"
#include "../items/fixtures.hpp"
#include "engine/engine.hpp"
#include "formats/ron/ron.hpp"
#include "game/effects/effects.hpp"
#include "game/loot/loot.hpp"
#include "game/player/player.hpp"
#include "game/population/population.hpp"
#include "testkit/log_capture.hpp"

namespace wux::loot {
namespace {

using formats::ItemClass;
using items::test::type_of;

constexpr float kTick = 1.0f / 30.0f;

std::vector<std::string> names(const std::vector<Toss>& list) {
    std::vector<std::string> out;
    for (const Toss& t : list) out.push_back(t.name);
    return out;
}

void expect_near(const Vec3& got, const Vec3& want, float tolerance = 1e-4f) {
    for (int c = 0; c < 3; ++c) EXPECT_NEAR(got[c], want[c], tolerance) << "component " << c;
}

// A level whose population knows the loot's item types.
population::LevelPopulation loot_level() {
    population::LevelPopulation level;
    level.name = "levelB1";
    for (std::string_view n :
         {"COIN_BRONZE", "COIN_SILVER", "COIN_GOLD", "BQLMR_IC", "BMASK_IC", "BHORN_IC", "BQLML_IC"})
        level.population.item_types.push_back(
            type_of({ItemClass::Powerup, items::kGold, items::Shape::kSphere, 1.0f, 0.0f, 0, std::string(n)}));
    return level;
}

TEST(LootTosses, CountsPerRealmAndHeroes) {
    struct Case {
        std::uint32_t realm;
        std::uint32_t heroes;
        std::int32_t boss;
        std::size_t bronze, silver, gold, armour;
    };
    const Case cases[] = {
        {2, 3, 7, 0, 15, 0, 0},          // 5 silver a hero
        {5, 4, 7, 0, 0, 0, 0},           // nothing
        {1, 2, 7, 4, 2, 2, 0},           // (2, 1, 1) a hero
        {6, 0, 7, 0, 0, 4, 0},           // no hero counts as one
        {12, 2, 7, 0, 0, 0, 0},          // past the table
        {3, 4, kFinalBoss, 0, 0, 0, 4},  // the final boss throws its armour whatever the party
        {3, 1, kFinalBoss, 0, 0, 0, 4},
    };
    for (const Case& c : cases) {
        BossLoot loot{{0, 0, 0}, {10, 5, 0}, 0.5f, c.boss, c.realm};
        std::uint32_t state = 1;
        const auto list = tosses(loot, c.heroes, state);
        std::size_t bronze = 0, silver = 0, gold = 0, armour = 0;
        for (const Toss& t : list) {
            std::optional<std::int32_t> amount;
            if (t.name == "COIN_BRONZE")
                ++bronze, amount = 500;
            else if (t.name == "COIN_SILVER")
                ++silver, amount = 1000;
            else if (t.name == "COIN_GOLD")
                ++gold, amount = 5000;
            else
                ++armour;
            EXPECT_EQ(t.amount, amount) << t.name;
        }
        EXPECT_EQ(bronze, c.bronze) << "realm " << c.realm;
        EXPECT_EQ(silver, c.silver) << "realm " << c.realm;
        EXPECT_EQ(gold, c.gold) << "realm " << c.realm;
        EXPECT_EQ(armour, c.armour) << "realm " << c.realm;
    }
}

TEST(LootTosses, AnglesAndTheGoldCoinsRandomFactors) {
    // Realm 1, one hero: two bronze at -spread/2 and +spread/2, one silver
    // and one gold straight ahead; the gold coin's three factors come from
    // the spray's state, seeded 12345 (the first spray of a game).
    BossLoot loot{{0, 0, 0}, {10, 5, 0}, 0.5f, 7, 1};
    std::uint32_t state = next_seed(0);
    EXPECT_EQ(state, 12345u);
    const auto list = tosses(loot, 1, state);
    ASSERT_EQ(names(list), (std::vector<std::string>{"COIN_BRONZE", "COIN_BRONZE", "COIN_SILVER", "COIN_GOLD"}));
    // (10 cos a, 5, 10 sin a) at a = -0.25 and 0.25.
    expect_near(list[0].velocity, {9.689124f, 5.0f, -2.474040f});
    expect_near(list[1].velocity, {9.689124f, 5.0f, 2.474040f});
    expect_near(list[2].velocity, {10.0f, 5.0f, 0.0f});
    // xorshift of 12345: 3336926330, 1697253807, 2816511904; low 15 bits
    // 27514, 7860, 8052 -> 0.75 + 0.1 x n / 32767.
    expect_near(list[3].velocity, {10.0f * 0.8410001f, 5.0f * 0.7575655f, 0.0f});
    EXPECT_EQ(state, 2816511904u);

    // The final boss: pieces at i x spread/2 - 0.75 spread.
    const auto armour = tosses(BossLoot{{0, 0, 0}, {0, 4, 10}, 1.0f, kFinalBoss, 3}, 2, state);
    ASSERT_EQ(names(armour), (std::vector<std::string>{"BQLMR_IC", "BMASK_IC", "BHORN_IC", "BQLML_IC"}));
    // (-10 sin a, 4, 10 cos a) at a = -0.75, -0.25, 0.25, 0.75.
    expect_near(armour[0].velocity, {6.816388f, 4.0f, 7.316889f});
    expect_near(armour[1].velocity, {2.474040f, 4.0f, 9.689124f});
    expect_near(armour[2].velocity, {-2.474040f, 4.0f, 9.689124f});
    expect_near(armour[3].velocity, {-6.816388f, 4.0f, 7.316889f});
}

TEST(LootFlight, ArcTickByTickWithoutAFloor) {
    // Gravity 32 a second squared, horizontal damping 0.5 a second.
    Vec3 p{0, 10, 0}, v{3, 0, -3};
    const auto none = [](const Vec3&) -> std::optional<float> { return std::nullopt; };
    struct Row {
        Vec3 p, v;
    };
    const Row rows[] = {
        {{0.1f, 10.0f, -0.1f}, {2.95f, -1.0666667f, -2.95f}},
        {{0.1983333f, 9.9644444f, -0.1983333f}, {2.9008333f, -2.1333333f, -2.9008333f}},
        {{0.2950278f, 9.8933333f, -0.2950278f}, {2.8524861f, -3.2f, -2.8524861f}},
    };
    for (const Row& r : rows) {
        fly(p, v, none, kTick);
        expect_near(p, r.p);
        expect_near(v, r.v);
    }
}

TEST(LootFlight, LandingAndBouncing) {
    const auto floor0 = [](const Vec3&) -> std::optional<float> { return 0.0f; };
    struct Case {
        Vec3 p, v;
        Vec3 want_p, want_v;
    };
    const Case cases[] = {
        // 0.05 above its rest height (floor + 1): stops there; floor damping 4/30 stills 0.1.
        {{0, 1.05f, 0}, {0.1f, 0, 0}, {0.1f / 30.0f, 1.0f, 0}, {0, 0, 0}},
        // Meets the floor at -0.2: -0.2 x -0.4 = 0.08 < 0.1, no bounce.
        {{0, 1.0f, 0}, {0, -0.2f, 0}, {0, 1.0f, 0}, {0, 0, 0}},
        // At -3 it bounces up at 1.2, without gravity on that tick; 1 - 4/30 of 3 kept.
        {{0, 1.05f, 0}, {3, -3, 0}, {0.1f, 1.0f, 0}, {2.6f, 1.2f, 0}},
        // Still 0.2 above its rest height: falls on.
        {{0, 1.2f, 0}, {0, 0, 0}, {0, 1.2f, 0}, {0, -1.0666667f, 0}},
        // Rising over the floor: gravity, the floor not looked at.
        {{0, 1.0f, 0}, {0, 1.2f, 0}, {0, 1.04f, 0}, {0, 0.1333333f, 0}},
    };
    for (const Case& c : cases) {
        Vec3 p = c.p, v = c.v;
        fly(p, v, floor0, kTick);
        expect_near(p, c.want_p);
        expect_near(v, c.want_v);
    }
}

struct LootWorld : ::testing::Test {
    engine::App app;
    engine::MessageReader<effects::SweepItems> sweeps;
    SprayLoot spray_system;

    LootWorld() {
        app.add_plugin(LootPlugin{});
        wux::test::bare_world_messages(app.world());
        engine::FixedTime fixed;
        fixed.set_timestep_seconds(1.0 / 30.0);
        app.world().insert_resource(fixed);
        app.world().insert_resource(items::LevelItems{});
        app.world().insert_resource(loot_level());
    }
    engine::World& world() { return app.world(); }
    Flung& flung() { return world().resource_mut<Flung>(); }
    items::LevelItems& level_items() { return world().resource_mut<items::LevelItems>(); }
    void heroes(int n) {
        for (int i = 0; i < n; ++i) world().spawn(player::Player{});
    }
    void ask(const BossLoot& loot) { engine::MessageWriter<BossLoot>(world()).write(loot); }
    void tick() {
        spray_system(world());
        world().apply_commands();
        fly_loot(world());
    }
};

TEST_F(LootWorld, ASprayLetsItemsOutAndSweeps) {
    heroes(3);
    ask({{1, 2, 3}, {0, 6, 8}, 0.6f, 9, 2});
    spray_system(world());
    world().apply_commands();

    std::vector<effects::SweepItems> got;
    for (const auto& s : sweeps.read(world())) got.push_back(s);
    EXPECT_EQ(got, (std::vector<effects::SweepItems>{{{1, 2, 3}, 1000.0f, 1000.0f, 5.0f}}));
    // Realm 2, three heroes: fifteen silver coins numbered 0x200000 up.
    ASSERT_EQ(flung().flung.size(), 15u);
    ASSERT_EQ(level_items().items.size(), 15u);
    for (std::size_t k = 0; k < 15; ++k) {
        const items::Item& item = level_items().items[k];
        EXPECT_EQ(item.placement, 0x200000u + k);
        EXPECT_EQ(item.name(), "COIN_SILVER");
        EXPECT_EQ(item.amount, 1000);
        EXPECT_EQ(item.delay, 120);
        EXPECT_EQ(flung().flung[k].placement, item.placement);
        EXPECT_FALSE(flung().flung[k].landed);
    }
    EXPECT_EQ(flung().seed, 12345u);
}

TEST_F(LootWorld, EmptyRealmStillSweepsAndAdvancesTheSeed) {
    ask({{0, 0, 0}, {0, 6, 8}, 0.6f, 9, 5});
    spray_system(world());
    EXPECT_TRUE(flung().flung.empty());
    EXPECT_EQ(flung().seed, 12345u);
    std::size_t n = 0;
    for (const auto& s : sweeps.read(world())) (void)s, ++n;
    EXPECT_EQ(n, 1u);
}

TEST_F(LootWorld, AtMostThirtyTwoInFlight) {
    for (std::uint64_t k = 0; k < 30; ++k) flung().flung.push_back({0x280000 + k, {}, {}, true});
    // Keep the thirty in the level so that the flight step keeps them.
    for (std::uint64_t k = 0; k < 30; ++k)
        items::test::add(level_items(), 0x280000 + k, {ItemClass::Powerup, items::kGold}, {0, 0, 0});
    ask({{0, 0, 0}, {0, 6, 8}, 0.6f, 9, 2});
    spray_system(world());
    EXPECT_EQ(flung().flung.size(), 32u);
    EXPECT_EQ(flung().flung[30].placement, 0x200000u);
    EXPECT_EQ(flung().flung[31].placement, 0x200001u);
}

TEST_F(LootWorld, TheSecondSprayOfALevelReusesTheNumbersAndLosesItsLoot) {
    heroes(1);
    ask({{0, 0, 0}, {0, 6, 8}, 0.6f, 9, 2});
    tick();
    ASSERT_EQ(level_items().items.size(), 5u);
    // Every coin of the first spray is taken ...
    for (items::Item& item : level_items().items) item.gone = true;
    tick();
    EXPECT_TRUE(flung().flung.empty());
    // ... and a second boss sprays: its numbers are taken already, so
    // nothing is let out and nothing flies, though the seed moves on.
    ask({{0, 0, 0}, {0, 6, 8}, 0.6f, 9, 2});
    tick();
    EXPECT_EQ(level_items().items.size(), 5u);
    EXPECT_TRUE(flung().flung.empty());
    EXPECT_EQ(flung().seed, 3554416255u);
}

TEST_F(LootWorld, UnknownTypesAreSkippedAndNewGamesRestartTheSeed) {
    world().insert_resource(population::LevelPopulation{});
    flung().seed = 77;
    engine::MessageWriter<online::NewGame>(world()).write({});
    ask({{0, 0, 0}, {0, 6, 8}, 0.6f, 9, 2});
    spray_system(world());
    EXPECT_TRUE(flung().flung.empty());
    EXPECT_EQ(flung().seed, 12345u);
}

TEST_F(LootWorld, PiecesFlyLandAndAreDroppedWhenTaken) {
    heroes(1);
    ask({{0, 10, 0}, {0, 0, 3}, 0.6f, 9, 2});
    tick();
    ASSERT_EQ(flung().flung.size(), 5u);
    // The middle coin (angle 0) after its first tick: 0.1 forward, 10 high.
    const FlungItem middle = flung().flung[2];
    expect_near(middle.position, {0, 10, 0.1f});
    const items::Item* item = level_items().find(middle.placement);
    ASSERT_NE(item, nullptr);
    expect_near(item->position, {0, 10, 0.1f});
    // A piece picked up in flight is dropped on the next tick.
    level_items().find(middle.placement)->leaving = true;
    tick();
    EXPECT_EQ(flung().flung.size(), 4u);
    // Without the level's items nothing flies.
    world().remove_resource<items::LevelItems>();
    tick();
    EXPECT_TRUE(flung().flung.empty());
}

TEST_F(LootWorld, ANewLevelForgetsWhatFlies) {
    flung().flung.push_back({0x200000, {}, {}, false});
    forget_flung(world());
    EXPECT_TRUE(flung().flung.empty());
}

// ---------------------------------------------------------------- sync

TEST(LootSave, RoundTripAndMissingFields) {
    LootSave s;
    s.flung.emplace_back(0x200003, std::array<float, 3>{1.5f, -2.0f, 0.0f}, std::array<float, 3>{0, 0, 0}, true);
    s.seed = 99;
    const auto text = ron::to_text(s);
    ASSERT_TRUE(text);
    const auto back = ron::from_text<LootSave>(*text);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, s);
    EXPECT_TRUE(ron::from_text<LootSave>("(seed: 4, flung: [])"));
    EXPECT_TRUE(ron::from_text<LootSave>("LootSave(flung: [], seed: 4, later: (1, 2))"));
    EXPECT_FALSE(ron::from_text<LootSave>("(flung: [])"));  // no seed: refused, not read as 0
    EXPECT_FALSE(ron::from_text<LootSave>("(seed: 4)"));
    EXPECT_FALSE(ron::from_text<LootSave>("(flung: [], seed: 4, seed: 5)"));
}

TEST(LootSave, KeepProgressMergesToTheUnion) {
    using E = std::tuple<std::uint64_t, std::array<float, 3>, std::array<float, 3>, bool>;
    const E a{0x200000, {}, {}, false}, b{0x200001, {}, {}, true}, c{0x200002, {}, {}, false};
    LootSave mine{{a, b}, 5};
    mine.keep_progress(LootSave{{c, a}, 9});
    EXPECT_EQ(mine, (LootSave{{a, b, c}, 9}));
    LootSave same{{a}, 5};
    same.keep_progress(LootSave{{a}, 9});
    EXPECT_EQ(same, (LootSave{{a}, 5}));  // nothing added: the seed stays
}

TEST(LootSave, KeepProgressIsBoundedByWhatARecordMayHold) {
    using E = std::tuple<std::uint64_t, std::array<float, 3>, std::array<float, 3>, bool>;
    auto pieces = [](std::uint64_t first, std::size_t n) {
        std::vector<E> out;
        for (std::size_t k = 0; k < n; ++k) out.emplace_back(items::kBossLoot | (first + k), Vec3{}, Vec3{}, false);
        return out;
    };
    // A report of more pieces than may fly is left out whole.
    LootSave mine{pieces(0, 3), 5};
    const LootSave before = mine;
    testkit::LogCapture capture;
    EXPECT_FALSE(mine.keep_progress(LootSave{pieces(100, kMostFlung + 1), 9}));
    capture.restore();
    EXPECT_EQ(mine, before);
    EXPECT_EQ(capture.text(),
              "warning loot: sync point: a machine reports 33 pieces of loot in flight; left out of the merge\n");
    // Within the cap, the union stops at kMostFlung pieces: the merged
    // record still loads everywhere.
    EXPECT_TRUE(mine.keep_progress(LootSave{pieces(100, kMostFlung), 9}));
    ASSERT_EQ(mine.flung.size(), kMostFlung);
    EXPECT_EQ(std::get<0>(mine.flung[3]), items::kBossLoot | 100);
    EXPECT_EQ(std::get<0>(mine.flung.back()), items::kBossLoot | (100 + kMostFlung - 4));
    EXPECT_EQ(mine.seed, 9u);
    engine::World world;
    world.insert_resource(Flung{});
    EXPECT_TRUE(load_synced(world, mine));
}

TEST(LootSave, SaveLoadAndHostileRecords) {
    engine::World world;
    world.insert_resource(Flung{{{0x200001, {1, 2, 3}, {0, 0, 0}, true}}, 42});
    const auto saved = save_synced(world);
    ASSERT_TRUE(saved);
    EXPECT_EQ(*saved, (LootSave{{{0x200001, {1, 2, 3}, {0, 0, 0}, true}}, 42}));
    const std::uint64_t hash = sync_hash(world);

    using E = std::tuple<std::uint64_t, std::array<float, 3>, std::array<float, 3>, bool>;
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<E> too_many;
    for (std::uint64_t k = 0; k < 33; ++k)
        too_many.emplace_back(0x200000 + k, std::array<float, 3>{}, std::array<float, 3>{}, false);
    const LootSave hostile[] = {
        {{{0x100001, {0, 0, 0}, {0, 0, 0}, false}}, 1},                                           // not loot
        {{{0x200001, {0, 0, 0}, {0, 0, 0}, false}, {0x200001, {1, 1, 1}, {0, 0, 0}, false}}, 1},  // twice
        {{{0x200002, {0, nan, 0}, {0, 0, 0}, false}}, 1},                                         // nowhere
        {{{0x200002, {0, 0, 0}, {std::numeric_limits<float>::infinity(), 0, 0}, false}}, 1},
        {too_many, 1},
    };
    for (const LootSave& h : hostile) {
        EXPECT_FALSE(load_synced(world, h));
        EXPECT_EQ(*save_synced(world), *saved);  // refused whole
    }
    EXPECT_EQ(sync_hash(world), hash);

    const LootSave host{{{0x200005, {4, 5, 6}, {1, 0, 0}, false}}, 7};
    EXPECT_TRUE(load_synced(world, host));
    EXPECT_EQ(*save_synced(world), host);
    EXPECT_NE(sync_hash(world), hash);

    engine::World empty;
    EXPECT_FALSE(save_synced(empty));
}

}  // namespace
}  // namespace wux::loot
