/*
 * Checks the lookup tables and rules for enemies: names, folders, experience, generators, damage
 * and sounds, then the way a level's own enemy list replaces one family by another. Most tests run
 * a table of cases through pure functions and compare exact results, with rows placed on both
 * sides of each limit. The family number ties the parts together: it selects the name and stem,
 * indexes the experience arrays and decides the folder. Lookups that can fail return an empty
 * result for unknown input, so tests assert a value before they dereference it repeatedly.
 */
#include <gtest/gtest.h>

#include <limits>

#include "formats/tables/enemy.hpp"

using namespace wux::formats;

TEST(EnemyTables, RowsMatchTheGameTables) {
    struct Row {
        std::int32_t family;
        const char* name;
        const char* stem;
        std::uint32_t a, b;
    };
    for (const Row& r :
         {Row{0, "sco", "SCO", 1, 1}, Row{14, "pla", "PLA", 2, 2}, Row{27, "grm", "GRM", 1, 15},
          Row{29, "golem", "GOLEM", 2, 30}, Row{32, "gar", "GAR", 2, 300}, Row{33, "general", "GEN", 2, 30}}) {
        const enemy::Family* f = enemy::family(r.family);
        ASSERT_NE(f, nullptr) << r.family;
        EXPECT_EQ(f->name, r.name);
        EXPECT_EQ(f->stem, r.stem);
        // The experience arrays are indexed by the family number itself, not by the position of
        // the row in kFamilies. That is why entry 28 must exist, as the 0 checked below, although
        // family 28 has no row.
        EXPECT_EQ(enemy::kExperienceA[std::size_t(r.family)], r.a) << r.family;
        EXPECT_EQ(enemy::kExperienceB[std::size_t(r.family)], r.b) << r.family;
    }
    EXPECT_EQ(enemy::family(35)->stem, "CHIM");
    EXPECT_EQ(enemy::family(43)->stem, "VAKRUN");
    EXPECT_EQ(enemy::family(44)->stem, "GARM1");
    EXPECT_EQ(enemy::kExperienceA[28], 0u);
    EXPECT_EQ(enemy::kExperienceB[31], 2u);
    // Family numbers are unique and 28 has no row.
    for (std::size_t i = 1; i < enemy::kFamilies.size(); ++i)
        EXPECT_LT(enemy::kFamilies[i - 1].number, enemy::kFamilies[i].number);
    // One number for each way to miss: the gap at 28, the first number past the last family 44,
    // and a negative one.
    for (std::int32_t unknown : {28, 45, -1}) {
        EXPECT_FALSE(enemy::enemy_name(unknown)) << unknown;
        EXPECT_FALSE(enemy::folder(unknown, 0)) << unknown;
        EXPECT_FALSE(enemy::atree_name(unknown, 0)) << unknown;
    }
}

TEST(EnemyTables, FolderAndTreeNames) {
    struct Case {
        std::int32_t family;
        std::uint32_t variant;
        const char* folder;
        const char* atree;
    };
    // The folder and the tree name treat the variant differently. Variants from 10 up put only the
    // last digit in the folder, and 10 itself adds none: 12 gives GRU2, 10 gives GRU. The tree
    // name keeps the whole number, GRU12 and GRU10. Family 29 stays in one folder for the variants
    // tried here, and small variants may map to a letter, as 5 to GENERALB.
    for (const Case& c :
         {Case{4, 4, "GRUAUX", "GRUA"}, Case{4, 12, "GRU2", "GRU12"}, Case{4, 10, "GRU", "GRU10"},
          Case{29, 6, "GOLEM", "GOLEMS"}, Case{29, 0, "GOLEM", "GOLEM1"}, Case{29, 9, "GOLEM", "GOLEM9"},
          Case{33, 5, "GENERAL", "GENERALB"}, Case{26, 7, "WIND", "WINDF"}, Case{0, 11, "SCO1", "SCO11"}}) {
        EXPECT_EQ(enemy::folder(c.family, c.variant), c.folder) << c.family << "/" << c.variant;
        EXPECT_EQ(enemy::atree_name(c.family, c.variant), c.atree) << c.family << "/" << c.variant;
    }
}

TEST(EnemyTables, Experience) {
    struct Case {
        std::int32_t family;
        // Selects the array: false reads kExperienceA, true reads kExperienceB. For family 32
        // these hold 2 and 300, so the expected 300 shows that the second was used.
        bool flag;
        std::uint32_t level;
        float threshold, scale;
        std::uint32_t want, want_generator;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    for (const Case& c : {
             Case{4, false, 5, 3, 10, 16, 83},   // 2 x 10 / 1.2; 10 x 10 / 1.2
             Case{4, false, 5, 0, 10, 20, 100},  // no threshold: scale kept
             Case{4, false, 3, 3, 10, 20, 100},  // level not above the threshold
             Case{32, true, 1, 0, 1, 300, 1500},
             Case{34, true, 1, 0, 100, 0, 0},  // above 33: nothing
             Case{-5, false, 1, 0, 7, 7, 35},  // negative families use entry 0
             Case{2, false, 1, 0, -1, 0, 0},   // negative result
             Case{2, false, 1, 0, nan, 0, 0},
             Case{32, true, 1, 0, 1e30f, 4294967295u, 4294967295u},
         }) {
        // Fractions are dropped: 2 x 10 / 1.2 = 16.67 becomes 16. A NaN or negative result becomes
        // 0, and one too large for 32 bits stops at 4294967295.
        EXPECT_EQ(enemy::experience(c.family, c.flag, c.level, c.threshold, c.scale), c.want) << c.family;
        // A generator is worth five times as much, multiplied before the fraction is dropped:
        // 83.33 becomes 83, whereas 5 x 16 would give 80.
        EXPECT_EQ(enemy::generator_experience(c.family, c.flag, c.level, c.threshold, c.scale), c.want_generator)
            << c.family;
    }
}

TEST(EnemyTables, GeneratorRules) {
    using P = std::pair<std::uint16_t, std::uint16_t>;
    // The parentheses around P{10, 5} are needed, because the preprocessor would otherwise split
    // the macro's arguments at the comma inside the braces.
    EXPECT_EQ(enemy::generator_defaults(0), (P{10, 5}));
    EXPECT_EQ(enemy::generator_defaults(1), (P{10, 5}));
    EXPECT_EQ(enemy::generator_defaults(2), (P{5, 10}));
    // The top bit matters only with the low bits at 0: 0x8000 has defaults of its own, while
    // 0x8001 gives the same pair as 1.
    EXPECT_EQ(enemy::generator_defaults(0x8000), (P{2, 15}));
    EXPECT_EQ(enemy::generator_defaults(0x8001), (P{10, 5}));
    // An input of 0 still gives a step of 1, not 0. In both pairs the step times the float is 0.5.
    EXPECT_EQ(enemy::generator_ramp_step(0), (std::pair<std::uint8_t, float>{1, 0.5f}));
    EXPECT_EQ(enemy::generator_ramp_step(4), (std::pair<std::uint8_t, float>{4, 0.125f}));

    using S = enemy::GeneratorSounds;
    // The WAR names need both the letter J and the number 24. J at 23 and A at 24 fall back to
    // names built from the letter.
    EXPECT_EQ(enemy::generator_sounds('J', 24), (S{"S_GENDAMWAR", "S_GENKILLWAR"}));
    EXPECT_EQ(enemy::generator_sounds('J', 23), (S{"S_GENDAMJ", "S_GENKILLJ"}));
    EXPECT_EQ(enemy::generator_sounds('A', 24), (S{"S_GENDAMA", "S_GENKILLA"}));
    // A letter without sounds gives an empty result, and the letter's case counts: 'A' is known,
    // 'a' is not.
    EXPECT_FALSE(enemy::generator_sounds('L', 1));
    EXPECT_FALSE(enemy::generator_sounds('a', 1));
}

TEST(EnemyTables, GeneratorDamage) {
    struct Case {
        float amount, level, experience_level;
        std::int8_t armour;
        std::int32_t want;
    };
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Each level above the experience level adds a tenth and each level below takes off a
    // hundredth: 10 x (1 + 2 x 0.1) = 12. Armour of 0 or more also brings in the floor of 1, which
    // is why -2.5 gives 1 with armour 0 but -3 with armour -1. NaN gives 0, and 1e10 stops at the
    // largest int32.
    for (const Case& c : std::vector<Case>{
             // Below the level's experience level: 3 x (1 - 0.02) = 2.94; armour 5 leaves -2.06, raised to 1.
             {3.0f, 1.0f, 3.0f, 5, 1},
             // Armour below 0 is not taken off: 2.94 rounds to 3.
             {3.0f, 1.0f, 3.0f, -1, 3},
             // Above it: 7 x (1 + 0.5) = 10.5, less armour 2 is 8.5, rounded away from zero to 9.
             {7.0f, 10.0f, 5.0f, 2, 9},
             {10.0f, 5.0f, 3.0f, 0, 12},
             // At the experience level the blow is still at least 1.
             {0.2f, 3.0f, 3.0f, -1, 1},
             // Without an experience level there is no such floor.
             {0.2f, 1.0f, 0.0f, -1, 0},
             {2.5f, 1.0f, 0.0f, -1, 3},
             {-2.5f, 1.0f, 0.0f, -1, -3},
             {-2.5f, 1.0f, 0.0f, 0, 1},
             {nan, 1.0f, 0.0f, -1, 0},
             {1e10f, 1.0f, 0.0f, -1, std::numeric_limits<std::int32_t>::max()},
         }) {
        EXPECT_EQ(enemy::item_damage(c.amount, c.level, c.experience_level, c.armour), c.want)
            << c.amount << " " << c.level << " " << c.experience_level << " " << int(c.armour);
    }
}

TEST(EnemyTables, MonsterSounds) {
    // Two stems with a negative tier: hits on the first stem, deaths on both.
    auto two = enemy::monster_sounds(1, 0, "TRO", -1, 'A');
    ASSERT_TRUE(two);
    EXPECT_EQ(two->close, (MonsterSoundRow{{"S_TRO2HIT1CLOSE", "S_TRO2HIT2CLOSE", "S_TRO1HITCLOSE"},
                                           {"S_TRO1DIECLOSE", "S_TRO2DIECLOSE"}}));
    EXPECT_EQ(two->far,
              (MonsterSoundRow{{"S_TRO2HIT1FAR", "S_TRO2HIT2FAR", "S_TRO1HITFAR"}, {"S_TRO1DIEFAR", "S_TRO2DIEFAR"}}));
    // The same family at tier 36: one stem, the third hit repeats the first, tier letter C.
    auto tier = enemy::monster_sounds(1, 0, "TRO", 36, 'A');
    ASSERT_TRUE(tier);
    // S_TRO2HIT1FARC has 14 characters, so the tier letter fits here without a cut.
    EXPECT_EQ(tier->far, (MonsterSoundRow{{"S_TRO2HIT1FARC", "S_TRO2HIT2FARC", "S_TRO2HIT1FARC"},
                                          {"S_TRO2DIEFARC", "S_TRO2DIEFARC"}}));
    // Names of 16 bytes or more are cut to 15, or 14 plus the tier letter.
    EXPECT_EQ(tier->close.hit[0], "S_TRO2HIT1CLOSC");
    // S_TRO2HIT1CLOSE is 6 + 4 + 5 = 15 characters, the longest name that stays whole. The tier
    // letter would make it 16, so the final E gives way to C.
    EXPECT_EQ(two->close.hit[0].size(), 15u);
    // Golems take their stem from the letter (T becomes G) and die with KILL.
    auto golem = enemy::monster_sounds(29, 0, "GOLEM", -1, 'T');
    ASSERT_TRUE(golem);
    EXPECT_EQ(golem->close, (MonsterSoundRow{{"S_GOLGHITCLOSE", "S_GOLGHITCLOSE", "S_GOLGHITCLOSE"},
                                             {"S_GOLGKILLCLOSE", "S_GOLGKILLCLOSE"}}));
    auto grm = enemy::monster_sounds(27, 0, "GRM", 41, 'A');
    ASSERT_TRUE(grm);
    EXPECT_EQ(grm->far.die[0], "S_GRM1DIEFARB");
    // A family with a single hit sound repeats it in all three columns, so the last column is
    // filled as well.
    EXPECT_EQ(enemy::monster_sounds(0, 0, "SCO", -1, 'A')->far.hit[2], "S_SCOHITFAR");
    EXPECT_FALSE(enemy::monster_sounds(1, 5, "TRO", -1, 'A'));
    EXPECT_FALSE(enemy::monster_sounds(1, 9, "TRO", -1, 'A'));
    EXPECT_FALSE(enemy::monster_sounds(1, 0, "", -1, 'A'));

    // A missile's blow picks the far row; the grade and the hit count the column.
    EXPECT_EQ(two->hit(false, 1, 5), "S_TRO2HIT1CLOSE");
    EXPECT_EQ(two->hit(true, 2, 1), "S_TRO2HIT2FAR");
    EXPECT_EQ(two->hit(false, 3, 2), "S_TRO1HITCLOSE");
    // Deaths have two columns, and grades count from 1: grade 1 reads die[0], grade 2 reads
    // die[1].
    EXPECT_EQ(two->die(false, 1), "S_TRO1DIECLOSE");
    EXPECT_EQ(two->die(true, 2), "S_TRO2DIEFAR");
}

TEST(LevelEnemies, Substitution) {
    struct Case {
        const char* name;
        std::vector<EnemyPair> pairs;
        std::uint32_t family, n, want;
    };
    const std::uint32_t none = LevelEnemies::kNone;
    // Family 5 prefers the family listed with variant 2, then variant 3, then itself. Family 4
    // takes variant 4 once n reaches 4 and otherwise variant 2. Family 3 needs variant 1 and has
    // no fallback to itself, so it yields kNone.
    for (const Case& c : std::vector<Case>{
             {"variant 2 before 3", {{15, 2}, {9, 3}}, 5, 0, 15},
             {"only variant 3", {{9, 3}}, 5, 0, 9},
             {"neither", {{9, 1}}, 5, 0, 5},
             {"variant 4 needs n of 4", {{7, 4}, {15, 2}}, 4, 3, 15},
             {"variant 4 at n 4", {{7, 4}, {15, 2}}, 4, 4, 7},
             {"last pair wins", {{15, 2}, {16, 2}}, 4, 0, 16},
             {"rat without variant 1", {{15, 2}}, 3, 0, none},
             {"rat with variant 1", {{11, 1}, {12, 1}}, 3, 0, 12},
             {"others unchanged", {{11, 1}}, 8, 9, 8},
         }) {
        EXPECT_EQ(LevelEnemies{c.pairs}.substitute(c.family, c.n), c.want) << c.name;
    }
}

TEST(LevelEnemies, HasAndFolders) {
    LevelEnemies l{{{4, 0}, {5, 1}, {4, 4}, {4, 13}, {28, 0}}};
    EXPECT_TRUE(l.has(5));
    EXPECT_FALSE(l.has(6));
    // Only pairs of family 4 contribute, in list order: variant 0 gives GRU, 4 gives GRUAUX and 13
    // gives GRU3.
    EXPECT_EQ(l.folders(4), (std::vector<std::string>{"GRU", "GRUAUX", "GRU3"}));
    // Family 28 is in the list, but it has no name row to build a folder from, so nothing is
    // returned.
    EXPECT_TRUE(l.folders(28).empty());
    EXPECT_TRUE(l.folders(0xFFFFFFFFu).empty());
}
