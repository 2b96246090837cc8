// The monster module's random source, sync hash, level letter, tunings,
// spawning, death looks, screen test, bumps and poses, by cases worked from
// the rules.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/engine.hpp"
#include "engine/transform_walks.hpp"
#include "formats/siphash.hpp"
#include "game/combat/combat.hpp"
#include "game/deaths/deaths.hpp"
#include "game/generators/generators.hpp"
#include "game/monsters/monsters.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/player_state/player_state.hpp"
#include "game/tick/tick.hpp"
#include "game/world/world.hpp"
#include "fixtures.hpp"

using namespace wux;
using namespace wux::monsters;

namespace {

using fixtures::level_with;

// The position, yaw and ai here are the values StartingState checks on the spawned monster:
// frame_ai 7, facing 0.5, and a floor of 2.0 taken from the y of the position.
SpawnRequest request(std::int32_t enemy, std::int32_t tier) {
    SpawnRequest r;
    r.enemy = enemy;
    r.tier = tier;
    r.ai = 7;
    r.position = {1.0f, 2.0f, 3.0f};
    r.yaw = 0.5f;
    return r;
}

}  // namespace

// A draw steps the state first and then returns the new state modulo the bound, so the state left
// behind is the number the result came from.
TEST(MonsterLevel, RandomSourceAndSyncHash) {
    MonsterLevel level;
    EXPECT_EQ(level.rng, 0x12345678u);
    // One xorshift (13, 17, 5) step of 0x12345678 is 0x87985AA5: 5 modulo 8,
    // 7 modulo 10; the next state is 0x155B24A3.
    EXPECT_EQ(level.random(8), 5u);
    EXPECT_EQ(level.rng, 0x87985AA5u);
    EXPECT_EQ(level.random(2), 0x155B24A3u % 2);
    // The bound must not influence the state. Draws below 1000 and 7 leave the same state as draws
    // below 8 and 2, so each draw costs one step whatever is asked for.
    MonsterLevel other;
    other.random(1000);
    other.random(7);
    EXPECT_EQ(other.rng, level.rng);

    auto hash_of = [](std::initializer_list<std::uint8_t> bytes) {
        SyncHasher h;
        const std::vector<std::uint8_t> b(bytes);
        h.write(b.data(), b.size());
        return h.finish();
    };
    // The hash covers 13 bytes, low byte first: the tick in four, the random state in four, the
    // count of created monsters in four and the death_sucking flag in one. A change of order or
    // width here changes every expected value.
    EXPECT_EQ(MonsterLevel{}.sync_hash(), hash_of({0, 0, 0, 0, 0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0, 0}));
    MonsterLevel later;
    later.tick = 1;
    later.created = 2;
    later.death_sucking = true;
    EXPECT_EQ(later.sync_hash(), hash_of({1, 0, 0, 0, 0x78, 0x56, 0x34, 0x12, 2, 0, 0, 0, 1}));
}

TEST(MonsterLevel, LevelLetter) {
    const std::pair<const char*, char> cases[] = {
        {"levelb3", 'B'}, {"levelA1", 'A'}, {"level", '?'}, {"Level2", '?'}, {"tower", '?'}, {"levelk", 'K'},
    };
    // The letter is the one right after "level", raised to upper case. A name that ends there,
    // goes on with a digit or lacks the prefix gives '?'.
    for (auto [name, letter] : cases) EXPECT_EQ(level_letter(name), letter) << name;
}

TEST(LevelTunings, FromWorldData) {
    formats::WorldData data;
    // The levels below name their enemies by index into this list: {0, 1} means the pairs {1, 2}
    // and {5, 0}, and {2, 3, 4} the Death and both records of family 32.
    data.enemies = {
        {1, 2, "TRO", ""}, {5, 0, "KNI", ""}, {30, 1, "DEATH", ""}, {32, 0, "GARGA", ""}, {32, 1, "GARGB", ""}};
    // Boss -1 makes a level without a boss. Each record gets a speed of its own, so the speed
    // found later tells which record an entry came from.
    auto level = [](std::string name, std::int32_t boss, std::vector<std::uint16_t> enemies, float speed) {
        formats::WorldLevel l;
        l.name = std::move(name);
        l.enemies = std::move(enemies);
        l.tuning.boss_enemy = boss;
        l.tuning.monster_speed = speed;
        l.tuning.monster_slots = 9;
        return l;
    };
    data.levels = {level("A1", -1, {0, 1}, 1.0f), level("b2", 34, {0}, 2.0f), level("C1", -1, {2, 3, 4}, 3.0f),
                   level("a1", -1, {1}, 4.0f)};
    LevelTunings t;
    // Records are named without the "level" prefix but looked up with it, and case is ignored on
    // both sides. The four records therefore make three entries, since "A1" and "a1" fall
    // together.
    t.add(data);
    ASSERT_EQ(t.levels.size(), 3u);
    // The later record of the same folder wins, whatever the case of its name.
    const TuningEntry* a1 = t.find("LEVELA1");
    ASSERT_TRUE(a1);
    EXPECT_EQ(a1->tuning.monster_speed, 4.0f);
    // A non-boss level gets the Death appended ...
    EXPECT_EQ(a1->enemies.pairs, (std::vector<formats::EnemyPair>{{5, 0}, {30, 0}}));
    // ... a boss level does not, and neither does a level that has a Death.
    EXPECT_EQ(t.enemies("levelB2")->pairs, (std::vector<formats::EnemyPair>{{1, 2}}));
    // This level already lists the Death at tier 1, so no {30, 0} is added. Two records of family
    // 32 are present and the name comes from the first, GARGA.
    const TuningEntry* c1 = t.find("levelc1");
    EXPECT_EQ(c1->enemies.pairs, (std::vector<formats::EnemyPair>{{30, 1}, {32, 0}, {32, 1}}));
    EXPECT_EQ(c1->enemies.family32_name, "GARGA");
    EXPECT_FALSE(a1->enemies.family32_name);
    EXPECT_FALSE(t.enemies("levelZ9"));
    // Sounds per family: the knight's from its record.
    ASSERT_EQ(a1->sounds.count(5), 1u);
    EXPECT_EQ(*a1->sounds.at(5), *formats::enemy::monster_sounds(5, 0, "KNI", -1, 'A'));
}

// The multipliers must be above 0, and one that is not becomes 1. The experience level, the boss
// and the slot count are not multipliers and pass through unchanged, even at -3 or 0.
TEST(LevelTunings, FixedUp) {
    formats::LevelTuning raw;
    raw.monster_hit_points = 2.5f;
    raw.monster_speed = 0.0f;
    raw.monster_awareness = -1.0f;
    // NaN compares false with everything, so a test for "0 or below" would let it through. Only a
    // test that asks for "above 0" also replaces NaN.
    raw.monster_damage = std::nanf("");
    raw.experience_level = -3.0f;
    raw.generator_max = 0.5f;
    raw.boss_enemy = 35;
    raw.monster_slots = 0;
    const LevelTuning t = fixed_tuning(&raw);
    EXPECT_EQ(t.monster_hit_points, 2.5f);
    EXPECT_EQ(t.monster_speed, 1.0f);
    EXPECT_EQ(t.monster_awareness, 1.0f);
    EXPECT_EQ(t.monster_damage, 1.0f);
    // A small positive multiplier is a valid one: 0.5 stays and is not raised to 1.
    EXPECT_EQ(t.generator_max, 0.5f);
    EXPECT_EQ(t.hazard_damage, 1.0f);
    EXPECT_EQ(t.experience_level, -3.0f);  // kept
    EXPECT_EQ(t.boss_enemy, 35);
    EXPECT_EQ(t.monster_slots, 0);
    // Without a record the defaults apply: multipliers of 1, experience level 0, no boss and 15
    // slots. A record that says 0 slots keeps its 0, as above, and does not get the 15.
    const LevelTuning d = fixed_tuning(nullptr);
    EXPECT_EQ(d.monster_speed, 1.0f);
    EXPECT_EQ(d.experience_scale, 1.0f);
    EXPECT_EQ(d.experience_level, 0.0f);
    EXPECT_EQ(d.boss_enemy, -1);
    EXPECT_EQ(d.monster_slots, 15);
}

TEST(SpawnMonster, RefusalsCountNothing) {
    engine::World world;
    MonsterLevel level = level_with({{1, 1}});
    level.models[{1, 2}] = nullptr;  // failed to build
    // The last two pairs fail on the model of a known enemy: {1, 2} has an entry that holds null,
    // {1, 3} has no entry at all. Both must be refused in the same way.
    for (auto [enemy, tier] : {std::pair{28, 1}, {34, 1}, {-1, 1}, {1, 2}, {1, 3}}) {
        EXPECT_FALSE(spawn_monster(level, request(enemy, tier), world.commands())) << enemy << " " << tier;
        // The count and the random state both enter the sync hash. A refused spawn that had
        // already drawn its number or counted itself would change the hash and shift every later
        // draw, so the checks have to come before either step.
        EXPECT_EQ(level.created, 0u);
        EXPECT_EQ(level.rng, MonsterLevel::kRngSeed);
    }
}

TEST(SpawnMonster, StartingState) {
    engine::World world;
    // Tier 5 is included because it is spawned below as a pair of its own: the model is looked up
    // by the tier asked for, while the strength follows the grade, which is 2.
    MonsterLevel level = level_with({{1, 3}, {1, 5}, {30, 1}, {30, 2}});
    level.tuning.monster_awareness = 2.0f;
    level.tuning.monster_speed = 1.5f;

    const auto first = spawn_monster(level, request(1, 3), world.commands());
    auto zero = request(1, 5);
    // An awareness given in the request wins over the level's tuning, and 0 counts as given: this
    // monster ends with 0, where the first, which asks for nothing, gets 60.
    zero.awareness = 0.0f;
    zero.generator = engine::Entity{77, 0};
    const auto second = spawn_monster(level, zero, world.commands());
    auto death = request(30, 2);
    death.placed = true;
    const auto third = spawn_monster(level, death, world.commands());
    const auto fourth = spawn_monster(level, request(30, 1), world.commands());
    // The spawns return their entities at once, but the components are only queued. Reading a
    // Monster before this call would find nothing.
    world.apply_commands();
    ASSERT_TRUE(first && second && third && fourth);

    const Monster& a = *world.get<Monster>(*first);
    EXPECT_EQ(a.number, 1u);
    EXPECT_EQ(a.throw_state.cooldown, 7.0f);  // 0x87985AA5 modulo 10
    // Hit points grow with the grade: 0.333 x 30 x 3 = 29.97 here, and 19.98 for the second
    // monster at grade 2.
    EXPECT_FLOAT_EQ(a.hit_points, 0.333f * 30.0f * 3.0f);
    EXPECT_EQ(a.max_hit_points, a.hit_points);
    EXPECT_EQ(a.strength, 3);
    EXPECT_EQ(a.damage, 15.0f);
    EXPECT_EQ(a.awareness, 60.0f);  // 2.0 x 30
    // The level's speed tuning of 1.5 multiplies the family's own: 2.0 x 0.1 x 1.5 = 0.3.
    EXPECT_FLOAT_EQ(a.speed, 2.0f * 0.1f * 1.5f);
    EXPECT_FLOAT_EQ(a.turn_rate, 2.0f * 0.049087387f);
    EXPECT_EQ(a.radius, 1.5f);
    EXPECT_EQ(a.body_size, 3.0f);
    EXPECT_EQ(a.grade, 3);
    EXPECT_EQ(a.action, kActionStart);
    EXPECT_EQ(a.frame_ai, 7);
    EXPECT_EQ(a.position, (Vec3{1.0f, 2.0f, 3.0f}));
    // Drawing blends from the previous position to the current one, so both must start equal.
    // Otherwise a new monster would be drawn sliding in from the origin on its first tick.
    EXPECT_EQ(a.previous_position, a.position);
    EXPECT_EQ(a.floor, 2.0f);
    EXPECT_EQ(a.facing, 0.5f);
    // With no target yet the distance is the largest float, so any real distance compares as
    // nearer.
    EXPECT_EQ(a.target_distance, std::numeric_limits<float>::max());
    EXPECT_TRUE(a.near_screen);
    EXPECT_FALSE(a.dying);
    const auto& target = *world.get<combat::Targetable>(*first);
    EXPECT_EQ(target.kind, combat::TargetKind::Monster);
    EXPECT_EQ(target.radius, 1.5f);
    EXPECT_EQ(target.height, 6.0f);
    EXPECT_EQ(target.top, 3.0f);
    EXPECT_TRUE(world.get<world::LevelEntity>(*first));
    EXPECT_FALSE(world.get<DeathMonster>(*first));

    const Monster& b = *world.get<Monster>(*second);
    EXPECT_EQ(b.number, 2u);
    EXPECT_EQ(b.awareness, 0.0f);
    EXPECT_EQ(b.grade, 2);
    EXPECT_FLOAT_EQ(b.hit_points, 0.333f * 30.0f * 2.0f);  // tier 5 plays as tier 2
    EXPECT_EQ(b.generator, (engine::Entity{77, 0}));

    const Monster& c = *world.get<Monster>(*third);
    EXPECT_EQ(c.grade, 2);
    // The third request is a Death placed at tier 2 and starts with a delay of 1. The fourth, not
    // placed and at tier 1, starts with 0.
    EXPECT_EQ(c.death.delay, 1);
    EXPECT_EQ(c.hit_points, 100.0f);
    ASSERT_TRUE(world.get<DeathMonster>(*third));
    EXPECT_TRUE(world.get<DeathMonster>(*third)->tier_two);
    EXPECT_EQ(world.get<Monster>(*fourth)->death.delay, 0);
    EXPECT_FALSE(world.get<DeathMonster>(*fourth)->tier_two);
    EXPECT_EQ(world.get<Monster>(*fourth)->grade, 1);
    // Numbers start at 1 and the count equals the last number given: four spawns, four counted.
    EXPECT_EQ(level.created, 4u);
}

TEST(Deaths, LooksByBlowKind) {
    struct Case {
        const char* what;
        std::int32_t enemy;
        std::uint32_t flags;
        std::optional<deaths::DeathSet> look;
    };
    using deaths::DeathSet;
    // The kind of a blow sits in the low bits of the flags, below 0x10: 0x23 is kind 3 with 0x20
    // above it, while 0x10 and 0x200 carry kind 0, a plain blow. The family then picks the look
    // for the plain kind: blood for the troll, the alternative set for the knight and the tree.
    const Case cases[] = {
        {"troll, light blow", 1, 0x23, DeathSet::element(3)},
        {"troll, kind 7 is blood", 1, 0x27, DeathSet::element(0)},
        {"troll, plain", 1, 0x10, DeathSet::element(0)},
        {"rat is small", 3, 0x21, std::nullopt},
        {"knight, plain", 5, 0x0, DeathSet::alt()},
        {"knight, electricity", 5, 0x2, DeathSet::element(2)},
        {"tree, plain", 11, 0x200, DeathSet::alt()},
        {"tree, fire", 11, 0x1, DeathSet::element(1)},
        {"Death", 30, 0x1, std::nullopt},
    };
    for (const Case& c : cases) {
        Monster m;
        m.enemy = c.enemy;
        // The size comes from the family's stats because the look depends on it: the rat gets none
        // for a blow that would give a larger body fire.
        m.body_size = formats::enemy::enemy_stats(c.enemy)->step();
        m.position = {1, 2, 3};
        m.die(c.flags, {4, 5, 6});
        ASSERT_TRUE(m.dying) << c.what;
        EXPECT_EQ(m.dying->look, c.look) << c.what;
        // The flags are kept whole, not cut down to the kind, so later dying steps can still read
        // the upper bits.
        EXPECT_EQ(m.dying->flags, c.flags);
        EXPECT_EQ(m.dying->point, (Vec3{4, 5, 6}));
        // The progress starts half a step below 0. The first dying tick adds 0.5 and lands on 0.0,
        // which is frame 0; before that no frame shows.
        EXPECT_EQ(m.dying->progress, -0.5f);
        EXPECT_FALSE(m.dying->started);
        EXPECT_EQ(m.dying->quiet, c.enemy == 30) << c.what;
    }
    // A body needs a size above 2.0 to dissolve: at exactly 2.0 there is no look, at 2.5 there is
    // one.
    EXPECT_EQ(deaths::death_set(1, 2.0f, 1), std::nullopt);
    EXPECT_EQ(deaths::death_set(1, 2.5f, 1), deaths::DeathSet::element(1));
}

TEST(Deaths, EffectsAndFrames) {
    struct Case {
        std::uint32_t flags;
        std::int32_t enemy;
        const char* hit;
        const char* die;
    };
    // Kinds without an effect, such as 5 and 15, give no name for either the hit or the death,
    // even for families that have a plain effect. For plain blows enemies 5 and 29 have their own
    // pair, 11 and 21 have none, and the troll bleeds.
    const Case cases[] = {
        {1, 3, "FIREHIT", "FIREDIE"}, {2, 3, "HITCOL", "ELECDIE"},       {3, 3, "HITCOL", "LIGHTDIE"},
        {4, 3, "HITCOL", "ACIDDIE"},  {5, 3, nullptr, nullptr},          {0x1F, 5, nullptr, nullptr},
        {0, 5, "HITCOL", "HITDIE"},   {0, 29, "HITCOL", "HITDIE"},       {0, 11, nullptr, nullptr},
        {0, 21, nullptr, nullptr},    {0x30, 1, "BLOODFX1", "BLOODFX2"},
    };
    for (const Case& c : cases) {
        // A missing name becomes "-", so that an absent effect can be compared with the null in
        // the table and a failure prints readable text.
        auto name = [](std::optional<std::string_view> s) { return s ? std::string(*s) : std::string("-"); };
        EXPECT_EQ(name(deaths::hit_effect(c.flags, c.enemy)), c.hit ? c.hit : "-") << c.flags << " " << c.enemy;
        EXPECT_EQ(name(deaths::die_effect(c.flags, c.enemy)), c.die ? c.die : "-") << c.flags << " " << c.enemy;
    }
    // Enemy 5 has a fixed scale of 1.0. At the same size of 3.0 the troll takes half its body
    // size, 1.5.
    EXPECT_EQ(deaths::die_effect_scale(5, 3.0f), 1.0f);
    EXPECT_EQ(deaths::die_effect_scale(1, 3.0f), 1.5f);
    Monster small;
    small.enemy = 1;
    small.body_size = 3.0f;
    small.position = {1, 2, 3};
    EXPECT_EQ(deaths::effect_origin(small, {9, 9, 9}), (Vec3{1, 5, 3}));  // raised by the centre, 3
    // A larger body shows the effect where the blow landed and not at its centre. At size 3.0 the
    // point {9, 9, 9} was ignored; at 4.0 it is used as it is.
    small.body_size = 4.0f;
    EXPECT_EQ(deaths::effect_origin(small, {9, 9, 9}), (Vec3{9, 9, 9}));

    // The frame is the progress rounded down and held at the last one: 3.5 gives 3, and 9.5 with
    // six frames gives 5. Below 0 there is none, which differs from frame 0.
    EXPECT_EQ(deaths::dissolve_frame(-0.5f, 6), std::nullopt);
    EXPECT_EQ(deaths::dissolve_frame(0.0f, 6), 0u);
    EXPECT_EQ(deaths::dissolve_frame(3.5f, 10), 3u);
    EXPECT_EQ(deaths::dissolve_frame(5.0f, 6), 5u);
    EXPECT_EQ(deaths::dissolve_frame(9.5f, 6), 5u);
    deaths::DeathTextures textures;
    EXPECT_FALSE(textures.frames(deaths::DeathSet::element(0)));  // not loaded
    // This makes the table with empty slots, and only slot 4 is then filled. A lookup has to give
    // nothing both while no table exists and when the table is there but the slot is empty.
    textures.sets.emplace();
    (*textures.sets)[4] = std::make_shared<const deaths::Images>(1);
    EXPECT_TRUE(textures.frames(deaths::DeathSet::element(4)));
    EXPECT_FALSE(textures.frames(deaths::DeathSet::element(5)));
    EXPECT_FALSE(textures.frames(deaths::DeathSet::alt()));
}

TEST(Views, OnScreenAndBumps) {
    // Without a camera there are no views, and without views nothing is on screen, however large
    // the margin.
    EXPECT_TRUE(game_view(nullptr).empty());
    EXPECT_FALSE(on_screen({}, {0, 0, 10}, 100.0f));

    play_camera::PlayCamera camera;
    camera.rig.target = {0.0f, 0.0f, 0.0f};
    camera.rig.distance = 50.0f;  // eye 50 behind the target along -z
    auto views = game_view(&camera);
    ASSERT_EQ(views.size(), 1u);
    EXPECT_EQ(views[0].eye, (Vec3{0, 0, -50}));
    EXPECT_EQ(views[0].forward, (Vec3{0, 0, 1}));
    // At depth 50 the side plane is at x = tan 30 x 50 = 28.8675.
    EXPECT_TRUE(on_screen(views, {28.0f, 0.0f, 0.0f}, 0.0f));
    EXPECT_FALSE(on_screen(views, {30.0f, 0.0f, 0.0f}, 0.0f));
    // 1.1327 outside the plane along x is 1.1327 / 1.1547 = 0.981 from it.
    EXPECT_TRUE(on_screen(views, {30.0f, 0.0f, 0.0f}, 1.0f));
    // This point is the eye itself, at depth 0. A margin of 0.4 does not bring it in, so the near
    // plane lies further ahead than that.
    EXPECT_FALSE(on_screen(views, {0.0f, 0.0f, -50.0f}, 0.4f));   // behind the near plane
    // Depth counts from the eye, not from the target: 1960 + 50 = 2010.
    EXPECT_FALSE(on_screen(views, {0.0f, 0.0f, 1960.0f}, 0.0f));  // past the far plane

    // With the eye on the target there is no direction to look in, and normalizing a zero vector
    // would give NaN. The result is no view at all.
    camera.rig.distance = 0.0f;  // eye on the target
    EXPECT_TRUE(game_view(&camera).empty());
    camera.rig.distance = 20.0f;
    // Looking straight down, the forward direction is parallel to the world's up, and their cross
    // product shrinks to nearly nothing. The side vectors must still come out as numbers.
    camera.rig.angles = {0.0f, -1.5707964f};  // straight down
    views = game_view(&camera);
    ASSERT_EQ(views.size(), 1u);
    for (float v : views[0].right) EXPECT_FALSE(std::isnan(v));
    for (float v : views[0].up) EXPECT_FALSE(std::isnan(v));
    EXPECT_TRUE(on_screen(views, {0.0f, 0.0f, 0.0f}, 0.0f));

    // A body moves from a to b past an obstacle at q. The reach limits the distance across the
    // ground and the tolerance the difference in height.
    struct Bump {
        const char* what;
        Vec3 a, b, q;
        float reach, tolerance;
        bool bumps;
    };
    // Starting outside, the path must come within reach: an obstacle 2 to the side is missed, and
    // a walk ending at 3 stays 2 short of one at 5. Starting inside the reach, only the direction
    // counts, so overlapping bodies can walk apart and do not hold each other fast.
    const Bump cases[] = {
        {"straight into it", {0, 0, 0}, {0, 0, 10}, {0, 0, 5}, 1.0f, 1.0f, true},
        {"passes beside", {0, 0, 0}, {0, 0, 10}, {2, 0, 5}, 1.0f, 1.0f, false},
        {"too high", {0, 0, 0}, {0, 0, 10}, {0, 3, 5}, 1.0f, 1.0f, false},
        {"overlapping, moving toward", {0, 0, 0}, {0, 0, 2}, {0, 0, 0.5f}, 1.0f, 1.0f, true},
        {"overlapping, moving away", {0, 0, 0}, {0, 0, -2}, {0, 0, 0.5f}, 1.0f, 1.0f, false},
        {"overlapping, standing", {0, 0, 0}, {0, 0, 0}, {0, 0, 0.5f}, 1.0f, 1.0f, false},
        {"stops short", {0, 0, 0}, {0, 0, 3}, {0, 0, 5}, 1.0f, 1.0f, false},
    };
    for (const Bump& c : cases) EXPECT_EQ(bumps(c.a, c.b, c.q, c.reach, c.tolerance), c.bumps) << c.what;
}

TEST(Monsters, InterpolateBetweenTicks) {
    engine::World world;
    world.insert_resource(tick::Between{1.0f});
    world.insert_resource(player_state::EnemyScale{1.0f});
    Monster m;
    m.previous_position = {0, 0, 0};
    m.position = {2, 4, 6};
    m.previous_facing = 3.0f;
    m.facing = -3.0f;
    const auto e = world.spawn(m, engine::Transform{});
    // The rotation is about the y axis only, so its y and w hold the sine and cosine of half the
    // yaw.
    auto yaw_of = [&] {
        const glm::quat q = world.get<engine::Transform>(e)->rotation;
        return 2.0f * std::atan2(q.y, q.w);
    };
    interpolate(world);
    EXPECT_EQ(world.get<engine::Transform>(e)->translation, glm::vec3(2, 4, 6));
    // A quaternion and its negative are the same rotation, so the yaw read back may be a full turn
    // away. The remainder compares the angles modulo two pi.
    EXPECT_NEAR(std::remainder(yaw_of() - (-3.0f), 6.2831853f), 0.0f, 1e-5f);
    world.resource_mut<tick::Between>().value = 0.0f;
    interpolate(world);
    EXPECT_EQ(world.get<engine::Transform>(e)->translation, glm::vec3(0, 0, 0));
    EXPECT_NEAR(yaw_of(), 3.0f, 1e-5f);
    // Half way turns the short way, through pi: 3 + 0.1416.
    world.resource_mut<tick::Between>().value = 0.5f;
    // The scale is changed in the same pass as the blend: the half size must appear on the
    // transform without moving the interpolated position.
    world.resource_mut<player_state::EnemyScale>().value = 0.5f;
    interpolate(world);
    EXPECT_EQ(world.get<engine::Transform>(e)->translation, glm::vec3(1, 2, 3));
    EXPECT_NEAR(std::remainder(yaw_of() - 3.14159265f, 6.2831853f), 0.0f, 1e-4f);
    EXPECT_EQ(world.get<engine::Transform>(e)->scale, glm::vec3(0.5f));
    EXPECT_EQ(world.get<Monster>(e)->radius, 0.0f);
}

TEST(MonsterLevel, ChecksumPart) {
    engine::World world;
    // The checksum is a sum of parts, so a world without a level, monsters or generators gives 0.
    EXPECT_EQ(sync_hash(world), 0u);  // no level, no monsters
    auto digest = [](std::vector<std::uint8_t> bytes) {
        SyncHasher h;
        h.write(bytes.data(), bytes.size());
        return h.finish();
    };
    world.insert_resource(MonsterLevel{});
    const std::uint64_t level = digest({0, 0, 0, 0, 0x78, 0x56, 0x34, 0x12, 0, 0, 0, 0, 0});
    EXPECT_EQ(sync_hash(world), level);

    Monster m;
    m.enemy = 5;
    // -0.0 equals 0.0 but has the bits 0x80000000. Hashing the raw bits would tell two equal
    // states apart.
    m.position = {1.0f, -0.0f, 2.0f};  // -0.0 folds to 0
    m.facing = 0.5f;
    m.hit_points = 10.0f;
    // 5 (4 bytes), 3 (8 bytes), then 1.0 = 0x3F800000, 0, 2.0 = 0x40000000, 0.5 = 0x3F000000, 10.0 = 0x41200000.
    const std::uint64_t monster = digest({5, 0, 0, 0, 3, 0, 0, 0,    0, 0, 0, 0,    0, 0, 0x80, 0x3F,
                                          0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0, 0x3F, 0, 0, 0x20, 0x41});
    generators::Generator g;
    g.placement = 7;
    g.tier = 2;
    g.hit_points = 2.0f;
    g.live = 3;
    g.wait = std::nanf("");  // every NaN folds to 0x7FC00000
    g.ramp = 0.5f;
    // The 25 bytes are the placement in eight, the tier in four, 2.0 hit points in four, the live
    // count in one, the folded NaN in four and the ramp of 0.5 in four.
    const std::uint64_t generator =
        digest({7, 0, 0, 0, 0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0x40, 3, 0, 0, 0xC0, 0x7F, 0, 0, 0, 0x3F});
    const auto second = world.spawn(m);
    world.spawn(g);
    m.enemy = 6;
    world.spawn(m);
    const std::uint64_t six_digest = digest({6, 0, 0, 0, 3, 0, 0, 0,    0, 0, 0, 0,    0, 0, 0x80, 0x3F,
                                             0, 0, 0, 0, 0, 0, 0, 0x40, 0, 0, 0, 0x3F, 0, 0, 0x20, 0x41});
    // The digests are added and wrap at 64 bits. Adding keeps two identical monsters visible,
    // where combining them with exclusive or would cancel them out.
    EXPECT_EQ(sync_hash(world), level + monster + generator + six_digest);
    // The order of the entities does not matter: the sums agree after a respawn.
    world.despawn(second);
    // The variable still holds enemy 6 from the spawn above. Set back to 5 it equals the monster
    // just removed, now spawned after the 6, so only the order has changed.
    m.enemy = 5;
    world.spawn(m);
    EXPECT_EQ(sync_hash(world), level + monster + generator + six_digest);
}

TEST(SpawnMonster, TheLevelsRoomTakesAMonsterInEverySlotWithoutAStorageGrowing) {
    // The level's set-up makes room for as many bodies as it has slots, as
    // large as its model: spawning them moves none of the storages they
    // fill (a body count reaching a new high in play allocates nothing).
    engine::World world;
    for (int k = 0; k < 40; ++k) world.spawn(engine::Transform{});  // the level's own entities
    MonsterLevel level = level_with({{1, 1}});
    auto model = std::make_shared<character::CharacterModel>();
    for (std::size_t node = 0; node < 100; ++node) {
        // The nodes form one chain: the first has no parent and each later one hangs on the node
        // before it.
        model->rest.push_back({glm::vec3(0.0f), node ? std::optional<std::size_t>(node - 1) : std::nullopt});
        model->node_meshes.push_back({{character::MeshPair{}, character::MeshPair{}}, std::nullopt});
    }
    model->shadow.push_back(character::MeshPair{});
    level.models[{1, 1}] = std::make_shared<const MonsterModel>(MonsterModel{model, {}, {}});
    level.slots = 20;
    // The level has been moved into the world, so the spawns below must go through the returned
    // reference and no longer through the local variable.
    MonsterLevel& held = world.insert_resource(std::move(level));
    // The room is worked out from the level's models and slots, so the level must already be in
    // the world, and the call must come before the addresses are taken.
    make_room_for_bodies(world);

    auto arrays = [&] {
        std::vector<const void*> at;
        auto add = [&](const auto* s) {
            // A storage must exist before the first body is spawned. The assertion leaves only
            // this inner function, so a missing storage also shows as a shorter list of addresses.
            ASSERT_NE(s, nullptr);
            at.insert(at.end(), {s->ents.data(), s->sparse.data(), static_cast<const void*>(&s->data[0])});
        };
        add(world.find_storage<engine::Transform>());
        add(world.find_storage<engine::GlobalTransform>());
        add(world.find_storage<engine::Parent>());
        add(world.find_storage<engine::Children>());
        add(world.find_storage<engine::Mesh3d>());
        add(world.find_storage<character::Animator>());
        add(world.find_storage<Monster>());
        add(world.find_storage<combat::Targetable>());
        add(world.find_storage<engine::TransformWalkStop>());
        return at;
    };
    const auto before = arrays();
    // Each body takes 1 + 100 + 200 + 2 = 303 entities, so twenty bring 6060 new ones. The arrays
    // looked up by entity need room for those indices as well as for the values.
    for (int k = 0; k < 20; ++k) ASSERT_TRUE(spawn_monster(held, request(1, 1), world.commands()));
    world.apply_commands();
    EXPECT_EQ(world.query<const Monster>().count(), 20u);
    // Each body: root, 100 nodes, 200 meshes, the shadow and its mesh.
    EXPECT_EQ(world.query<const engine::Mesh3d>().count(), 20u * 201u);
    // A growing array moves to new memory, so equal addresses mean that none of them had to grow.
    EXPECT_EQ(arrays(), before);
}

TEST(SpawnMonster, TheLevelsRoomGivesABodysParentWithManyChildrenItsList) {
    // Eight nodes and the shadow hang on the root: a list kept at the set-up
    // with room for nine serves it, where a first list of four would grow.
    engine::World world;
    MonsterLevel level = level_with({{1, 1}});
    auto model = std::make_shared<character::CharacterModel>();
    for (std::size_t node = 0; node < 8; ++node) {
        // No node has a parent here, so all eight hang directly on the root. This is the opposite
        // of the chain in the test before, where a parent had few children.
        model->rest.push_back({glm::vec3(0.0f), std::nullopt});
        model->node_meshes.push_back({{character::MeshPair{}}, std::nullopt});
    }
    level.models[{1, 1}] = std::make_shared<const MonsterModel>(MonsterModel{model, {}, {}});
    level.slots = 4;
    MonsterLevel& held = world.insert_resource(std::move(level));
    make_room_for_bodies(world);
    std::vector<engine::Entity> roots;
    // All four slots are filled, so every root needs a prepared list of its own, not just the
    // first.
    for (int k = 0; k < 4; ++k) {
        auto root = spawn_monster(held, request(1, 1), world.commands());
        ASSERT_TRUE(root);
        roots.push_back(*root);
    }
    world.apply_commands();
    for (engine::Entity root : roots) {
        const auto* children = world.get<engine::Children>(root);
        ASSERT_NE(children, nullptr);
        EXPECT_EQ(children->list.size(), 9u);
        // The exact capacity shows where the list came from: one that started at four and doubled
        // would end at 16, not 9.
        EXPECT_EQ(children->list.capacity(), 9u);
    }
}

TEST(SpawnMonster, TheLevelsSetUpGivesTheDeathsRoomForTheirDissolves) {
    // Once a level is set up, as many bodies as the deaths keep dissolve at
    // once, at indices past the level's own, without their storage growing.
    engine::App app;
    app.use_manual_clock();
    app.add_plugin(deaths::DeathsPlugin{});
    engine::World& world = app.world();
    for (int k = 0; k < 40; ++k) world.spawn(engine::Transform{});  // the level's own entities
    world.reserve_entities(200);                                    // the room the level makes for its bodies
    world.insert_resource(level_with({{1, 1}}));
    // The plugin makes its room during an update, so the level must be inserted before this call
    // and the storage looked up after it.
    app.update();

    const auto* s = world.find_storage<deaths::Dissolve>();
    ASSERT_NE(s, nullptr);
    auto arrays = [&] { return std::vector<const void*>{s->ents.data(), s->sparse.data()}; };
    const auto before = arrays();
    // The values are checked by capacity, the two index arrays by address. Both are noted before
    // the first dissolve is added.
    const std::size_t values = s->data.capacity();
    EXPECT_GE(values, 32u);
    for (int k = 0; k < 32; ++k) {
        // Five other entities come before each dissolving one, so 32 bodies use 192 new entities.
        // The dissolving ones lie spread over these indices, and the room must reach the last of
        // them, not just 32 in a row.
        for (int n = 0; n < 5; ++n) world.spawn(engine::Transform{});  // a body's nodes
        world.insert(world.spawn(engine::Transform{}), deaths::Dissolve{});
    }
    EXPECT_EQ(s->live(), 32u);
    EXPECT_EQ(arrays(), before);
    EXPECT_EQ(s->data.capacity(), values);
}
