// The enemy statistics table and its formulas, by cases worked from the table.
#include <gtest/gtest.h>

#include "formats/tables/enemy.hpp"
#include "formats/world/world_data.hpp"

using namespace wux::formats;

// EXPECT_EQ on floats allows no tolerance, so a table entry has to round to exactly the same float
// as the literal here.
TEST(EnemyStats, RowsOfTheTable) {
    struct Row {
        std::int32_t n;
        float size, radius, extent, centre, speed, damage, hit_points;
        std::int16_t ai;
    };
    const Row rows[] = {
        {0, 3, 1.5f, 2, 1.5f, 0.1f, 12, 21, 2},       {2, 6, 1.8f, 3.8f, 3, 0.12f, 18, 46, 7},
        {3, 3, 1.5f, 2, 1.5f, 0.1f, 12, 21, 2},       {12, 3, 1.5f, 2, 1.5f, 0.1f, 12, 21, 2},
        {21, 3, 0.75f, 0.5f, 1.5f, 0.02f, 12, 21, 7}, {22, 3, 0.75f, 0.5f, 1.5f, 0.05f, 12, 21, 7},
        {24, 6, 2, 3.8f, 3, 0.1f, 15, 46, 7},         {27, 10, 4, 3.8f, 4, 0.1f, 20, 100, 7},
        {29, 12, 3, 5, 4, 0.09f, 20, 200, 19},        {30, 6, 1.5f, 3, 3, 0.125f, 1, 100, 3},
        {31, 5, 1.5f, 3, 3, 0.1f, 0, 9999, 27},       {32, 10, 6, 5, 3, 0.1f, 30, 500, 7},
        {33, 6, 2, 4, 3, 0.09f, 20, 200, 7},
    };
    for (const Row& r : rows) {
        const auto s = enemy::enemy_stats(r.n);
        // This has to be an assertion, because the lines below dereference s and a missing row
        // must end the test first.
        ASSERT_TRUE(s) << r.n;
        EXPECT_EQ(s->number, r.n);
        EXPECT_EQ(s->size, r.size) << r.n;
        EXPECT_EQ(s->radius, r.radius) << r.n;
        EXPECT_EQ(s->extent, r.extent) << r.n;
        EXPECT_EQ(s->centre, r.centre) << r.n;
        EXPECT_EQ(s->speed, r.speed) << r.n;
        EXPECT_EQ(s->damage, r.damage) << r.n;
        EXPECT_EQ(s->hit_points, r.hit_points) << r.n;
        EXPECT_EQ(s->ai, r.ai) << r.n;
        EXPECT_EQ(s->step(), r.size * 0.5f) << r.n;
    }
    // Every present row turns at pi / 64 and carries its own number.
    int present = 0;
    // The loop tries 34 numbers, 0 to 33. Only 28 lacks a row, which leaves the 33 counted below.
    for (std::int32_t n = 0; n < 34; ++n) {
        if (auto s = enemy::enemy_stats(n)) {
            ++present;
            EXPECT_EQ(s->number, n);
            EXPECT_FLOAT_EQ(s->turn, 3.14159265f / 64.0f);
        }
    }
    EXPECT_EQ(present, 33);
    for (std::int32_t n : {28, 34, 44, -1}) EXPECT_FALSE(enemy::enemy_stats(n)) << n;
}

TEST(EnemyStats, HitPointsDamageAndStrength) {
    LevelTuning tuning;
    tuning.monster_hit_points = 1.0f;
    tuning.monster_damage = 1.0f;
    struct Case {
        const char* what;
        std::int32_t enemy, tier;
        std::int16_t ai;
        // This factor goes into tuning.monster_hit_points, and the expected hit_points already
        // include it: the golem's 200 x 1.5 = 300, the general's 200 x 0.5 = 100.
        float hp_scale;
        float hit_points, damage;
        std::uint8_t strength;
    };
    // Damage follows strength: factor 0.333 at strengths 0 and 1, 0.667 at 2, none at 3. The Death
    // is the exception. Its 100 lies between 200 x 0.333 = 66.6 and 200 x 0.667 = 133.4, which
    // gives strength 2, yet its damage stays 1.
    const Case cases[] = {
        // 0.333 x 30 = 9.99 is not above 0.333 x 30: weak, damage 15 x 0.333.
        {"tier 1 troll", 1, 1, 7, 1.0f, 0.333f * 30.0f, 15.0f * 0.333f, 1},
        // 29.97 is above 20.01: strong, full damage.
        {"tier 3 troll", 1, 3, 7, 1.0f, 0.333f * 30.0f * 3.0f, 15.0f, 3},
        // 19.98 is above 9.99 and not above 20.01: medium, damage x 0.667.
        {"tier 2 troll", 1, 2, 7, 1.0f, 0.333f * 30.0f * 2.0f, 15.0f * 0.667f, 2},
        {"tier 5 counts as 2", 1, 5, 7, 1.0f, 0.333f * 30.0f * 2.0f, 15.0f * 0.667f, 2},
        {"suicide runner counts as 1", 1, 3, 18, 1.0f, 0.333f * 30.0f, 15.0f * 0.333f, 1},
        {"tier 0", 0, 0, 2, 1.0f, 0.0f, 12.0f * 0.333f, 0},
        // The Death keeps 100 and full damage; its strength is judged against 200.
        {"Death on a hard level", 30, 1, 3, 2.0f, 100.0f, 1.0f, 2},
        {"golem any tier", 29, 0, 19, 1.5f, 300.0f, 20.0f, 3},
        {"gargoyle tier 3", 32, 3, 7, 1.0f, 500.0f, 30.0f, 3},
        {"general", 33, 1, 7, 0.5f, 100.0f, 20.0f, 3},
    };
    for (const Case& c : cases) {
        // The factor must be set before instance() is called with the tuning. The damage factor
        // stays 1.0 for every case, so differences in damage come from strength alone.
        tuning.monster_hit_points = c.hp_scale;
        const auto s = enemy::enemy_stats(c.enemy);
        ASSERT_TRUE(s) << c.what;
        const auto i = s->instance(c.tier, c.ai, tuning);
        // EXPECT_FLOAT_EQ accepts a difference of up to 4 units in the last place, so the order in
        // which the factors are multiplied may differ from the one in the table.
        EXPECT_FLOAT_EQ(i.hit_points, c.hit_points) << c.what;
        EXPECT_FLOAT_EQ(i.damage, c.damage) << c.what;
        EXPECT_EQ(i.strength, c.strength) << c.what;
    }
    // Zero or negative hit points give strength 0, which is separate from the weak grade 1.
    EXPECT_EQ(enemy::strength_of(0.0f, 30.0f), 0);
    EXPECT_EQ(enemy::strength_of(-1.0f, 30.0f), 0);
    EXPECT_EQ(enemy::generator_wait(5), 30.0f);
}
