// Generators and pre-placed monsters: the AI choice, slot claims, the spot
// search on the heroes' course, reading both out of a population, and their
// ticks, by cases worked from the rules.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "engine/engine.hpp"
#include "fixtures.hpp"
#include "game/generators/generators.hpp"
#include "game/online/online.hpp"
#include "game/player_state/player_state.hpp"

using namespace wux;
using namespace wux::generators;
using monsters::Monster;
using monsters::Vec3;
using monsters::fixtures::CourseWorld;
using monsters::fixtures::level_with;

namespace {

constexpr float kPi = 3.14159265f;
// reach x 0.70710677 for a reach of 3.5 (generator radius 2, body radius 1.5).
constexpr float kDiag35 = 3.5f * 0.70710677f;

// A generator at `at` facing +z with radius 2 and a margin of 6.
Generator gen_at(Vec3 at, std::int32_t enemy) {
    Generator g;
    g.enemy = enemy;
    g.tier = 1;
    g.ai = 7;
    g.hit_points = 10.0f;
    g.position = at;
    g.radius = 2.0f;
    g.margin = 6.0f;
    g.max = 10;
    g.rate = 5;
    return g;
}

}  // namespace

TEST(Generators, ChooseAi) {
    struct Case {
        std::int32_t enemy, tier;
        std::int16_t ai;
        std::uint32_t coin;
        std::int16_t want;
    };
    const Case cases[] = {
        {5, 4, 0, 0, 23},  {5, 2, 0, 0, 7},   {0, 1, 7, 1, 4},   {30, 1, 7, 0, 3},  {0, 1, 2, 1, 2},  {0, 1, 7, 0, 2},
        {2, 3, 0, 0, 30},  {1, 3, 0, 0, 7},   {7, 5, 0, 1, 17},  {16, 6, 0, 0, 18}, {7, 4, 9, 0, 9},  {23, 1, 0, 0, 0},
        {27, 1, 5, 0, 31}, {29, 2, 0, 0, 19}, {31, 1, 0, 0, 27}, {34, 1, 5, 1, 5},  {-1, 1, 5, 1, 5}, {28, 2, 6, 0, 6},
    };
    for (const Case& c : cases)
        EXPECT_EQ(choose_ai(c.enemy, c.tier, c.ai, c.coin), c.want) << c.enemy << " " << c.tier << " " << c.ai;
}

TEST(Generators, ClaimSlot) {
    auto m = [](bool placed, bool near, std::optional<float> target, bool dying = false) {
        Monster x;
        x.placed = placed;
        x.near_screen = near;
        if (target) {
            x.target = engine::Entity{9, 0};
            x.target_distance = *target;
        }
        if (dying) x.dying.emplace();
        return x;
    };
    const Monster placed_idle = m(true, false, std::nullopt);       // 100000 x 0.01 = 1000
    const Monster off_idle = m(false, false, std::nullopt);         // 100000 + 10000
    const Monster near_idle = m(false, true, std::nullopt);         // 100000
    const Monster off_hunting = m(false, false, 50.0f);             // 50 + 10000
    const Monster dying_far = m(false, false, std::nullopt, true);  // not counted
    const engine::Entity a{1, 0}, b{2, 0}, c{3, 0};
    using K = Claim::Kind;
    struct Case {
        const char* what;
        std::vector<Slotted> list;
        std::uint64_t slots;
        std::int32_t allow;
        K kind;
        engine::Entity taken{};
    };
    const Case cases[] = {
        {"room", {{a, &near_idle}}, 2, 0, K::Room},
        {"placed loses to an unplaced one off screen", {{a, &placed_idle}, {b, &off_idle}}, 2, 0, K::Take, b},
        {"the first of equals stays", {{a, &off_idle}, {b, &off_idle}}, 2, 0, K::Take, a},
        {"a hunter scores its distance", {{a, &off_hunting}, {b, &placed_idle}}, 2, 0, K::Take, a},
        {"near the screen, generator in view", {{a, &near_idle}, {b, &placed_idle}}, 2, 0, K::NoSlot},
        {"off screen, generator out of view", {{a, &off_idle}}, 1, -1, K::NoSlot},
        {"a waking placed monster takes any", {{a, &near_idle}}, 1, 1, K::Take, a},
        {"only dying ones", {{c, &dying_far}}, 1, 1, K::NoSlot},
    };
    for (const Case& cs : cases) {
        const Claim claim = claim_slot(cs.slots, cs.list, cs.allow);
        EXPECT_EQ(claim.kind, cs.kind) << cs.what;
        if (cs.kind == K::Take) {
            EXPECT_EQ(claim.monster, cs.taken) << cs.what;
        }
    }
}

TEST(Generators, SpotSearchWithWallsAndFloors) {
    const auto collision = monsters::fixtures::course();
    struct Case {
        const char* what;
        Vec3 at;
        float heading;
        std::int32_t enemy;
        std::vector<Vec3> heroes;
        std::vector<monsters::Body> bodies;
        std::optional<std::pair<Vec3, float>> spot;  // (position, offset)
    };
    // The level's first draw, 0x87985AA5, starts every search at index 5 (-pi/4).
    const Case cases[] = {
        {"open ground, index 5",
         {-10, 0, 10},
         0.0f,
         1,
         {},
         {},
         std::pair{Vec3{-10 - kDiag35, 0, 10 + kDiag35}, -kPi / 4}},
        // A knight (reach 3.8) may only come out ahead and 45 degrees aside:
        // the wall at z = 20 blocks all three, though behind it is free.
        {"knight against the wall", {-10, 0, 17}, 0.0f, 5, {}, {}, std::nullopt},
        // A scorpion may go anywhere: 5 meets the wall, 6 (3 pi / 4, behind
        // and to the right) is free.
        {"scorpion against the wall",
         {-10, 0, 17},
         0.0f,
         0,
         {},
         {},
         std::pair{Vec3{-10 + kDiag35, 0, 17 - kDiag35}, 3 * kPi / 4}},
        // Facing +x at the ledge: every front spot lies 6 below, 9 under the
        // search height of 3.
        {"troll over the ledge", {18, 0, 10}, kPi / 2, 1, {}, {}, std::nullopt},
        // Onto the step: its floor 1 is 2 under the search height.
        {"troll onto the step",
         {18, 0, -10},
         kPi / 2,
         1,
         {},
         {},
         std::pair{Vec3{18 + kDiag35, 1, -10 + kDiag35}, -kPi / 4}},
        // A hero on the way of 5 and 0 (reach 1.5 + 0.5 + 1.0 = 3); 4 passes 3.54 from him.
        {"a hero in the way",
         {-10, 0, 10},
         0.0f,
         1,
         {{-12.5f, 0, 12.5f}},
         {},
         std::pair{Vec3{-10 + kDiag35, 0, 10 + kDiag35}, kPi / 4}},
        // A body on spot 5 (reach 1.5 + 0.75); 4 above it is within the
        // tolerance of 1.5 + 3. The straight path passes it 2.5 away.
        {"a body on the spot",
         {-10, 0, 10},
         0.0f,
         1,
         {},
         {{engine::Entity{1, 0}, {-12.5f, 4.0f, 12.5f}, 1.5f, 1.5f}},
         std::pair{Vec3{-10, 0, 13.5f}, 0.0f}},
        {"a body above the tolerance",
         {-10, 0, 10},
         0.0f,
         1,
         {},
         {{engine::Entity{1, 0}, {-12.5f, 5.0f, 12.5f}, 1.5f, 1.5f}},
         std::pair{Vec3{-10 - kDiag35, 0, 10 + kDiag35}, -kPi / 4}},
    };
    for (const Case& c : cases) {
        auto level = level_with({});
        Generator g = gen_at(c.at, c.enemy);
        g.heading = c.heading;
        const auto stats = formats::enemy::enemy_stats(c.enemy);
        const auto spot = find_spot(g, *stats, level, *collision, c.heroes, c.bodies);
        EXPECT_EQ(level.rng, 0x87985AA5u) << c.what;  // one draw, whatever the outcome
        ASSERT_EQ(spot.has_value(), c.spot.has_value()) << c.what;
        if (!spot) continue;
        // The reach for the knight differs; these cases all use 3.5.
        for (int k = 0; k < 3; ++k) EXPECT_NEAR(spot->position[k], c.spot->first[k], 1e-4f) << c.what << " " << k;
        EXPECT_FLOAT_EQ(spot->offset, c.spot->second) << c.what;
    }
}

TEST(Generators, SpawnDirections) {
    for (float h : {0.0f, 0.7f, -2.0f}) {
        for (std::size_t i = 0; i < kSpawnDirections; ++i) {
            const auto [x, z] = spawn_direction(h, i);
            EXPECT_NEAR(x, std::sin(h + spawn_offset(i)), 1e-6f) << h << " " << i;
            EXPECT_NEAR(z, std::cos(h + spawn_offset(i)), 1e-6f) << h << " " << i;
        }
    }
    for (std::int32_t e : {1, 4, 5, 7, 8, 10, 11, 14, 15, 19, 24, 25}) EXPECT_TRUE(front_only(e)) << e;
    for (std::int32_t e : {0, 2, 3, 13, 16, 23, 30}) EXPECT_FALSE(front_only(e)) << e;
}

namespace {

// In-memory population records.
formats::ItemType item_type(formats::ItemClass::Kind kind, std::string name, float radius, float half_height,
                            std::int16_t hit_points = 0, std::int8_t armour = 0, bool keeps_height = false) {
    formats::ItemType t;
    t.item_class = formats::ItemClass{kind, std::int32_t(kind)};
    t.name = std::move(name);
    t.floats = {radius, half_height, 0, 0};
    t.word_b = hit_points;
    t.raw[0x43] = std::uint8_t(armour);
    t.raw[10] = keeps_height ? 1 : 0;
    return t;
}

formats::Placement placement(std::uint16_t type, glm::vec3 at, std::array<std::int16_t, 6> words, float f4 = 0.0f,
                             bool f32_at_4 = false) {
    formats::Placement p;
    p.item_type = type;
    p.position = at;
    for (std::size_t i = 0; i < 6; ++i) {
        const auto v = std::uint16_t(words[i]);
        p.param_bytes[2 * i] = std::uint8_t(v & 0xFF);
        p.param_bytes[2 * i + 1] = std::uint8_t(v >> 8);
    }
    if (f32_at_4) std::memcpy(&p.param_bytes[4], &f4, 4);  // little-endian host
    return p;
}

}  // namespace

TEST(Generators, FromPopulation) {
    using K = formats::ItemClass::Kind;
    formats::Population pop;
    pop.item_types = {
        item_type(K::Generator, "tro", 2.0f, 3.0f, 10, 2),       // 0: troll generator, item radius 1.5
        item_type(K::EnemyInfo, "TRO", 1.0f, 1.0f),              // 1: a troll (names match in any case)
        item_type(K::EnemyInfo, "death", 1.0f, 4.0f),            // 2: the Death
        item_type(K::EnemyInfo, "sco", 1.0f, 1.0f),              // 3: a family the level lacks
        item_type(K::EnemyInfo, "golem", 1.0f, 1.0f),            // 4: never from a placement
        item_type(K::Powerup, "gold", 1.0f, 1.0f),               // 5: no enemy
        item_type(K::EnemyInfo, "tro", 1.0f, 1.0f, 0, 0, true),  // 6: keeps its height
    };
    auto enemy_info = [](std::uint16_t type, glm::vec3 at, std::int16_t tier, std::int16_t ai, float awareness,
                         std::int16_t fourth) {
        return placement(type, at, {tier, ai, 0, 0, fourth, 0}, awareness, true);
    };
    pop.placements = {
        placement(0, {-10, 5, 10}, {0, -1, 0, 0, 0, 0}),   // 0: tier 1 with the defaults (10, 5)
        placement(0, {-10, 5, 10}, {3, 4, 4, 300, 0, 0}),  // 1: tier 3, rate held at 255
        placement(0, {-10, 5, 10}, {2, 0, -3, 0, 0, 0}),   // 2: a negative count: max 0
        enemy_info(1, {-5, 5, 5}, 2, -1, 40.0f, 25),       // 3
        enemy_info(2, {-5, 5, 5}, 7, 3, 0.0f, 0),          // 4: Death tier 1
        enemy_info(2, {-5, 5, 5}, 7, 3, 0.0f, 3),          // 5: Death tier 2
        enemy_info(1, {-5, 5, 5}, 1, 2, 0.0f, 1),          // 6: throw 0.0
        enemy_info(1, {-5, 5, 5}, 0, 2, 0.0f, -5),         // 7: throw 1.0
        enemy_info(3, {-5, 5, 5}, 1, 2, 0.0f, 0),          // 8: skipped (not in the level)
        enemy_info(4, {-5, 5, 5}, 1, 2, 0.0f, 0),          // 9: skipped (golem)
        placement(5, {-5, 5, 5}, {}),                      // 10: skipped (gold)
        enemy_info(6, {-5, 5, 5}, 1, 2, 0.0f, 0),          // 11: stays at 5
        enemy_info(1, {-5, 5, 5}, 1, 2, 0.0f, 0),          // 12: only with three heroes
    };
    pop.placements[3].rotation = {0.0f, 0.5f, 0.0f};
    pop.placements[12].players = 3;
    formats::LevelEnemies enemies{{{1, 0}, {29, 0}, {30, 0}}};
    auto tuning = monsters::fixed_tuning(nullptr);
    tuning.generator_max = 1.5f;
    tuning.generator_rate = 2.0f;
    tuning.generator_hit_points = 0.5f;

    const auto found = from_population(pop, 1, 1, *monsters::fixtures::course(), enemies, tuning);
    ASSERT_EQ(found.generators.size(), 3u);
    const Generator& a = found.generators[0];
    EXPECT_EQ(a.placement, 0u);
    EXPECT_EQ(a.enemy, 1);
    EXPECT_EQ(a.tier, 1);
    EXPECT_EQ(a.ai, 7);     // the troll's own
    EXPECT_EQ(a.max, 15);   // 10 x 1.5
    EXPECT_EQ(a.rate, 10);  // 5 x 2.0
    EXPECT_EQ(a.tier_hit_points, 5.0f);
    EXPECT_EQ(a.hit_points, 5.0f);
    EXPECT_EQ(a.armour, 2);
    EXPECT_EQ(a.radius, 2.0f);
    EXPECT_EQ(a.margin, 6.0f);                     // 4 x half of max(2, 3)
    EXPECT_EQ(a.position, (Vec3{-10, 0.1f, 10}));  // onto the ground + 0.1
    EXPECT_EQ(a.wait, 0.0f);
    EXPECT_EQ(a.live, 0);
    const Generator& b = found.generators[1];
    EXPECT_EQ(b.tier, 3);
    EXPECT_EQ(b.ai, 4);
    EXPECT_EQ(b.max, 6);
    EXPECT_EQ(b.rate, 255);
    EXPECT_EQ(b.hit_points, 15.0f);
    EXPECT_EQ(found.generators[2].max, 0);
    EXPECT_EQ(found.generators[2].hit_points, 10.0f);

    ASSERT_EQ(found.placed.size(), 6u);
    const PlacedMonster& t = found.placed[0];
    EXPECT_EQ(t.placement, 3u);
    EXPECT_EQ(t.enemy, 1);
    EXPECT_EQ(t.tier, 2);
    EXPECT_EQ(t.ai, 7);
    EXPECT_EQ(t.awareness, 40.0f);
    EXPECT_FLOAT_EQ(t.throw_rate, 2.5f);
    EXPECT_FLOAT_EQ(t.heading, 0.5f);
    EXPECT_EQ(t.margin, 2.0f);
    EXPECT_FALSE(t.out);
    EXPECT_EQ(found.placed[1].enemy, 30);
    EXPECT_EQ(found.placed[1].tier, 1);
    EXPECT_EQ(found.placed[2].tier, 2);
    EXPECT_EQ(found.placed[1].margin, 8.0f);  // 4 x half of max(1, 4)
    EXPECT_EQ(found.placed[3].throw_rate, 0.0f);
    EXPECT_EQ(found.placed[4].throw_rate, 1.0f);
    EXPECT_EQ(found.placed[4].tier, 0);
    EXPECT_EQ(found.placed[5].placement, 11u);
    EXPECT_EQ(found.placed[5].position[1], 5.0f);

    // The same with three heroes brings placement 12 in; realm 5 makes every
    // generator special.
    const auto special = from_population(pop, 3, 5, *monsters::fixtures::course(), enemies, tuning);
    EXPECT_EQ(special.placed.size(), 7u);
    ASSERT_EQ(special.generators.size(), 3u);
    const Generator& s = special.generators[1];
    EXPECT_EQ(s.enemy, -2);
    EXPECT_EQ(s.tier, 2);
    EXPECT_EQ(s.hit_points, 15.0f);  // with its own tier word, 3
    ASSERT_TRUE(s.special);
    // Its tier first, then every tier a blow can leave it at: strength 15 of
    // tiers of 5 reads as tier 3 after a light blow, 1 near the end.
    EXPECT_EQ(s.makes(), (std::vector<std::pair<std::int32_t, std::int32_t>>{{16, 2},
                                                                             {23, 2},
                                                                             {14, 2},
                                                                             {13, 2},
                                                                             {16, 1},
                                                                             {23, 1},
                                                                             {14, 1},
                                                                             {13, 1},
                                                                             {16, 3},
                                                                             {23, 3},
                                                                             {14, 3},
                                                                             {13, 3}}));
    EXPECT_EQ(a.makes(), (std::vector<std::pair<std::int32_t, std::int32_t>>{{1, 1}}));
}

TEST(GeneratorTick, TimingAndCaps) {
    CourseWorld w(level_with({{3, 1}}));
    w.hero({-30, 0, -30});
    const auto g = w.generator(gen_at({-10, 0, 10}, 3));  // rate 5, max 10: ramp step 1 / 20
    // (tick, live, wait, ramp) worked from the rules: a monster sets the wait to
    // 5 x 6 x (ramp + 1); active ticks take 2 off it; the tick that finds it at
    // 0 or below makes the next.
    struct Row {
        int tick;
        std::uint8_t live;
        float wait, ramp;
    };
    const Row rows[] = {{1, 1, 30.0f, 0.05f}, {2, 1, 28.0f, 0.05f}, {16, 1, 0.0f, 0.05f}, {17, 2, 31.5f, 0.1f}};
    int tick = 0;
    for (const Row& r : rows) {
        while (tick < r.tick) {
            w.tick();
            ++tick;
        }
        EXPECT_EQ(w.gen(g).live, r.live) << r.tick;
        EXPECT_FLOAT_EQ(w.gen(g).wait, r.wait) << r.tick;
        EXPECT_FLOAT_EQ(w.gen(g).ramp, r.ramp) << r.tick;
    }
    const auto made = w.monsters();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_EQ(made[0]->generator, g);
    // A rat's AI 7 becomes 2 + 2 x the coin, the second draw: 0x155B24A3 is odd.
    EXPECT_EQ(made[0]->ai, 4);
    EXPECT_EQ(made[0]->throw_state.rate, 1.0f);
    EXPECT_EQ(made[0]->freeze, 0.0f);
    EXPECT_FALSE(made[0]->placed);
    EXPECT_EQ(w.level().created, 2u);

    struct Case {
        const char* what;
        Vec3 at;
        bool off_screen;
        float wait, ramp;
        std::uint8_t max, live;
        Vec3 hero;
        std::uint8_t live_after;
        float wait_after, ramp_after;
    };
    const Case cases[] = {
        {"wait 1.0 makes nothing", {-10, 0, 10}, false, 1.0f, 0.0f, 10, 0, {-30, 0, -30}, 0, -1.0f, 0.0f},
        {"ramp 0.5 lengthens the wait", {-10, 0, 10}, false, 0.0f, 0.5f, 10, 0, {-30, 0, -30}, 1, 45.0f, 0.55f},
        {"ramp past 1.0 starts again", {-10, 0, 10}, false, 0.0f, 0.98f, 10, 0, {-30, 0, -30}, 1, 59.4f, 0.0f},
        {"at its cap the wait stands", {-10, 0, 10}, false, 0.0f, 0.0f, 2, 2, {-30, 0, -30}, 2, 0.0f, 0.0f},
        {"out of view it waits", {-10, 0, -70}, false, 10.0f, 0.0f, 10, 0, {-30, 0, -30}, 0, 10.0f, 0.0f},
        {"off-screen generators count down", {-10, 0, -70}, true, 10.0f, 0.0f, 10, 0, {-30, 0, -30}, 0, 8.0f, 0.0f},
        {"a hero 1000 away", {-10, 0, 10}, false, 0.0f, 0.0f, 10, 0, {-10, 0, -990}, 1, 30.0f, 0.05f},
        {"a hero 1000.01 away", {-10, 0, 10}, false, 0.0f, 0.0f, 10, 0, {-10, 0, -990.01f}, 0, 0.0f, 0.0f},
    };
    for (const Case& c : cases) {
        CourseWorld v(level_with({{3, 1}}));
        v.hero(c.hero);
        Generator gen = gen_at(c.at, 3);
        gen.off_screen = c.off_screen;
        gen.wait = c.wait;
        gen.ramp = c.ramp;
        gen.max = c.max;
        gen.live = c.live;
        const auto e = v.generator(gen);
        v.tick();
        EXPECT_EQ(v.gen(e).live, c.live_after) << c.what;
        EXPECT_FLOAT_EQ(v.gen(e).wait, c.wait_after) << c.what;
        EXPECT_FLOAT_EQ(v.gen(e).ramp, c.ramp_after) << c.what;
    }

    // A time stop holds every generator.
    CourseWorld stopped(level_with({{3, 1}}));
    stopped.hero({-30, 0, -30});
    stopped.world.insert_resource(player_state::TimeStop{true});
    const auto held = stopped.generator(gen_at({-10, 0, 10}, 3));
    stopped.tick();
    EXPECT_EQ(stopped.gen(held).live, 0);
    EXPECT_EQ(stopped.level().rng, monsters::MonsterLevel::kRngSeed);
}

TEST(GeneratorTick, FullLevels) {
    struct Case {
        const char* what;
        bool in_view;
        bool monster_near_screen;
        bool taken;
    };
    const Case cases[] = {
        {"in view, the monster near the screen", true, true, false},
        {"out of view, any monster", false, false, false},
        {"in view, the monster off screen", true, false, true},
    };
    for (const Case& c : cases) {
        auto level = level_with({{3, 1}});
        level.slots = 1;
        CourseWorld w(std::move(level));
        w.hero({-30, 0, -30});
        Generator other = gen_at({-30, 0, 30}, 3);
        other.live = 3;
        other.max = 3;  // at its cap: it only owns the monster
        const auto owner = w.generator(other);
        Monster old;
        old.near_screen = c.monster_near_screen;
        old.generator = owner;
        old.position = {-30, 0, 25};
        const auto first = w.world.spawn(old);
        Generator g = gen_at(c.in_view ? Vec3{-10, 0, 10} : Vec3{-10, 0, -70}, 3);
        g.off_screen = true;
        const auto e = w.generator(g);
        w.tick();
        EXPECT_EQ(w.world.is_alive(first), !c.taken) << c.what;
        EXPECT_EQ(w.gen(owner).live, c.taken ? 2 : 3) << c.what;
        EXPECT_EQ(w.gen(e).live, c.taken ? 1 : 0) << c.what;
        EXPECT_EQ(w.monsters().size(), 1u) << c.what;
    }
}

TEST(GeneratorTick, SideBySideAndSpecials) {
    // The first generator's monster comes out at index 5; the second starts at
    // index 0 (the fourth draw, 0x81B3AC98, is 0 modulo 8), where that monster
    // stands, and goes on to index 1, behind it.
    CourseWorld w(level_with({{3, 1}}));
    w.hero({-30, 0, -30});
    w.generator(gen_at({-5, 0, 0}, 3));
    w.generator(gen_at({-5 - kDiag35, 0, kDiag35 - 3.5f}, 3));
    w.tick();
    const auto made = w.monsters();
    ASSERT_EQ(made.size(), 2u);
    EXPECT_NEAR(made[0]->position[0], -5 - kDiag35, 1e-4f);
    EXPECT_NEAR(made[0]->position[2], kDiag35, 1e-4f);
    EXPECT_NEAR(made[0]->facing, -kPi / 4, 1e-6f);
    EXPECT_NEAR(made[1]->position[0], -5 - kDiag35, 1e-4f);
    EXPECT_NEAR(made[1]->position[2], kDiag35 - 7.0f, 1e-4f);
    EXPECT_NEAR(made[1]->facing, kPi, 1e-6f);

    // Realm 5's special generator makes 16, 23, 14, 13, 16 ... at tier 2; the
    // level lacks 23, so that attempt makes nothing but still counts.
    auto level = level_with({{16, 2}, {14, 2}, {13, 2}});
    level.enemies.pairs = {{16, 0}, {14, 0}, {13, 0}};
    CourseWorld s(std::move(level));
    s.hero({-30, 0, -30});
    s.world.insert_resource(engine::Messages<online::NewGame>{});
    Generator special = gen_at({-10, 0, 10}, -2);
    special.tier = 2;
    special.special = special_generators(5)->pairs;
    special.rate = 0;
    const auto e = s.generator(special);
    std::vector<std::int32_t> enemies;
    auto run = [&](int ticks) {
        for (int i = 0; i < ticks; ++i) {
            s.tick();
            s.world.query<const Monster>().each([&](engine::Entity m, const Monster& x) {
                enemies.push_back(x.enemy);
                EXPECT_EQ(x.tier, 2);
                s.world.commands().despawn(m);
            });
            s.world.apply_commands();
        }
    };
    run(5);
    EXPECT_EQ(enemies, (std::vector<std::int32_t>{16, 14, 13, 16}));
    EXPECT_EQ(s.world.resource<SpecialPick>().next, 5u);
    EXPECT_EQ(s.gen(e).live, 4);
    // A new game starts the counter again.
    engine::MessageWriter<online::NewGame>(s.world).write({});
    enemies.clear();
    run(1);
    EXPECT_EQ(enemies, (std::vector<std::int32_t>{16}));
}

TEST(PlacedTick, WakeRadiusViewAndSlots) {
    struct Case {
        const char* what;
        Vec3 at;
        Vec3 hero;
        bool out;
    };
    const Case cases[] = {
        {"a hero exactly 50 away", {-10, 0, 10}, {-10, 0, -40}, true},
        {"a hero 50.01 away", {-10, 0, 10}, {-10, 0, -40.01f}, false},
        {"out of view with a hero beside it", {-10, 0, -70}, {-10, 0, -69}, false},
    };
    for (const Case& c : cases) {
        CourseWorld w(level_with({{1, 1}}));
        w.world.insert_resource(player_state::TimeStop{true});  // holds nothing back here
        w.hero(c.hero);
        PlacedMonster p;
        p.enemy = 1;
        p.tier = 1;
        p.position = c.at;
        p.margin = 2.0f;
        w.world.insert_resource(PlacedMonsters{{p}});
        w.tick_placed();
        EXPECT_EQ(w.world.resource<PlacedMonsters>().list[0].out, c.out) << c.what;
        EXPECT_EQ(w.monsters().size(), c.out ? 1u : 0u) << c.what;
    }

    // What comes out: (enemy, tier as stored, ai, awareness) -> (tier, ai, freeze,
    // awareness); the level default is 2.0 x 30.
    struct Out {
        const char* what;
        std::int32_t enemy, tier;
        std::int16_t ai;
        float awareness;
        std::int32_t spawn_tier;
        std::int16_t spawn_ai;
        float freeze, spawn_awareness;
    };
    const Out outs[] = {
        {"tier 0 spawns at 1, its AI chosen at tier 0", 1, 0, 0, 0.0f, 1, 7, 30.0f, 60.0f},
        {"tier 4 without the freeze", 1, 4, 0, 0.0f, 4, 23, 0.0f, 60.0f},
        {"its awareness times the level's", 1, 2, 9, 20.0f, 2, 9, 30.0f, 40.0f},
        {"the Death sees from afar", 30, 2, 0, 5.0f, 2, 3, 30.0f, 1000.0f},
    };
    for (const Out& o : outs) {
        auto level = level_with({{o.enemy, o.spawn_tier}});
        level.tuning.monster_awareness = 2.0f;
        CourseWorld w(std::move(level));
        w.hero({-10, 0, 0});
        PlacedMonster p;
        p.enemy = o.enemy;
        p.tier = o.tier;
        p.ai = o.ai;
        p.awareness = o.awareness;
        p.position = {-10, 0, 10};
        p.heading = 1.0f;
        p.margin = 2.0f;
        p.throw_rate = 2.5f;
        w.world.insert_resource(PlacedMonsters{{p}});
        w.tick_placed();
        const auto made = w.monsters();
        ASSERT_EQ(made.size(), 1u) << o.what;
        EXPECT_EQ(made[0]->tier, o.spawn_tier) << o.what;
        EXPECT_EQ(made[0]->ai, o.spawn_ai) << o.what;
        EXPECT_EQ(made[0]->freeze, o.freeze) << o.what;
        EXPECT_EQ(made[0]->awareness, o.spawn_awareness) << o.what;
        EXPECT_TRUE(made[0]->placed) << o.what;
        EXPECT_EQ(made[0]->facing, 1.0f) << o.what;
        EXPECT_EQ(made[0]->throw_state.rate, 2.5f) << o.what;
        EXPECT_EQ(made[0]->generator, std::nullopt) << o.what;
    }

    // A full level: the waking monster takes the best-scored slot, even near the
    // screen, and that monster's generator loses it at once. A record without
    // a model comes out empty and is not tried again.
    auto level = level_with({{1, 1}});
    level.slots = 1;
    CourseWorld w(std::move(level));
    w.hero({-10, 0, 0});
    Generator owner = gen_at({-30, 0, 30}, 1);
    owner.live = 2;
    const auto g = w.generator(owner);
    Monster old;
    old.generator = g;
    const auto taken = w.world.spawn(old);
    PlacedMonster p;
    p.enemy = 1;
    p.tier = 1;
    p.position = {-10, 0, 10};
    p.margin = 2.0f;
    PlacedMonster no_model = p;
    no_model.tier = 3;
    w.world.insert_resource(PlacedMonsters{{no_model, p}});
    w.tick_placed();
    EXPECT_FALSE(w.world.is_alive(taken));
    EXPECT_EQ(w.gen(g).live, 1);
    EXPECT_TRUE(w.world.resource<PlacedMonsters>().list[0].out);
    EXPECT_TRUE(w.world.resource<PlacedMonsters>().list[1].out);
    ASSERT_EQ(w.monsters().size(), 1u);
    EXPECT_EQ(w.monsters()[0]->tier, 1);
}
