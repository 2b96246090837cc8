// The quest's rules and its text form. Expected values are worked by hand
// from the quest's tables (goals, gem kinds, realms, trophy order).
#include <gtest/gtest.h>

#include "formats/ron/ron.hpp"
#include "game/exits/exits.hpp"
#include "game/quest/quest.hpp"

using namespace wux;
using quest::Quest;

TEST(QuestRules, GemsCountTowardsTheirSlotUpToTheGoal) {
    struct Case {
        const char* what;
        std::uint32_t kind;
        std::int16_t before;  // the slot's count
        std::optional<std::size_t> slot;
        std::int16_t after;
    };
    const Case cases[] = {
        {"kind 0 is blue", 0, 3, 4, 4},
        {"kind 4 is orange", 4, 0, 1, 1},
        {"kind 3 is green", 3, 10, 5, 11},
        {"kind 9 is green too", 9, 10, 5, 11},
        {"at the goal: slot, no count", 4, 15, 1, 15},
        {"announced: slot, no count", 1, -1, 2, -1},
        {"kind 8 counts for none", 8, 0, std::nullopt, 0},
        {"kind 10 counts for none", 10, 0, std::nullopt, 0},
    };
    for (const Case& c : cases) {
        Quest q;
        const std::size_t slot = c.slot.value_or(0);
        q.crystals[slot] = c.before;
        EXPECT_EQ(q.add_gem(c.kind), c.slot) << c.what;
        EXPECT_EQ(q.crystals[slot], c.after) << c.what;
    }
    Quest q;
    q.gargoyle = {11, 20, -1};
    for (std::uint32_t s : {0u, 1u, 2u, 3u}) q.add_gargoyle(s);
    EXPECT_EQ(q.gargoyle, (std::array<std::int16_t, 3>{12, 20, -1}));
}

// Sections first, then crystals, then the last gate; a complete crystal
// not yet announced opens the mechanisms' gate but no tower gate.
TEST(QuestRules, TowerGatesOfEverythingAnnounced) {
    Quest all;
    all.crystals.fill(-1);
    all.gargoyle.fill(-1);
    EXPECT_EQ(all.tower_gates(1u << 12),
              (std::vector<std::uint8_t>{101, 102, 103, 104, 199, 1, 2, 3, 4, 5, 6, 7, 8, 255}));
    Quest done;
    done.crystals[4] = 150;
    EXPECT_TRUE(done.crystals_open(4));
    EXPECT_TRUE(done.tower_gates(0).empty());
}

TEST(QuestRules, FinishedLevelsNewlyOpenAndRanks) {
    Quest q;
    q.finish_level(1, 0);
    q.finish_level(1, 7);
    q.finish_level(13, 0);  // the tower's record has a realm 13 entry
    q.finish_level(14, 0);  // past the realms
    q.finish_level(2, 8);   // past the levels counted
    EXPECT_EQ(q.finished[1], 0x81);
    EXPECT_EQ(q.finished[13], 0x01);
    EXPECT_EQ(q.levels_finished(), 3u);

    q.gargoyle = {12, 19, 28};
    q.crystals = {0, 15, 99, 125, 0, 0, 0, 0, -1};
    const auto [sections, slots] = q.newly_open();
    EXPECT_EQ(sections, (std::vector<std::size_t>{0, 2}));
    EXPECT_EQ(slots, (std::vector<std::size_t>{1, 3}));  // slot 0 is never announced
    EXPECT_EQ(q.gargoyle, (std::array<std::int16_t, 3>{-1, 19, -1}));
    EXPECT_TRUE(q.newly_open().first.empty());

    EXPECT_TRUE(quest::rank_changed(19, 20));
    EXPECT_TRUE(quest::rank_changed(95, 99));
    EXPECT_FALSE(quest::rank_changed(20, 29));
    EXPECT_FALSE(quest::rank_changed(99, 99));
    // Trophy order 13, 7, 2, 1, 11, 4, 3, 9, 10, 5, 6, 8.
    EXPECT_EQ(quest::boss_marks(1u << 13), 0x001u);
    EXPECT_EQ(quest::boss_marks((1u << 1) | (1u << 8)), 0x808u);
    EXPECT_EQ(quest::boss_marks(1u << 12), 0u);  // the secret realm has no trophy
}

TEST(QuestRules, MergingKeepsEitherCopysProgress) {
    Quest a, b;
    a.crystals[1] = -1;
    b.crystals[1] = 60;
    a.crystals[2] = 60;
    b.crystals[2] = -1;
    a.crystals[3] = 60;
    b.crystals[3] = 80;
    a.finished[4] = 0x01;
    b.finished[4] = 0x04;
    b.rank_level = 30;
    a.keep_progress(b);
    EXPECT_EQ(a.crystals[1], -1);
    EXPECT_EQ(a.crystals[2], -1);
    EXPECT_EQ(a.crystals[3], 80);
    EXPECT_EQ(a.finished[4], 0x05);
    EXPECT_EQ(a.rank_level, 30u);
    Quest c;
    c.rank_level = 40;
    c.keep_progress(b);
    EXPECT_EQ(c.rank_level, 40u);
}

// The text characters.ron holds: records from before the newer fields load
// with their defaults; a damaged record is the reader's error.
TEST(QuestRules, TextFormRoundTripsOldAndDamagedRecords) {
    Quest q;
    q.crystals = {0, 15, -1, 3, 0, 0, 0, 0, 250};
    q.gargoyle = {1, -1, 28};
    q.legendary = 0x8001;
    q.finished[13] = 1;
    q.shards_announced = 6;
    q.rank_level = 20;
    const auto text = ron::to_text(q);
    ASSERT_TRUE(text);
    EXPECT_EQ(ron::from_text<Quest>(*text).value(), q);

    const auto old =
        ron::from_text<Quest>("(crystals: (0, 1, 2, 3, 4, 5, 6, 7, 8), gargoyle: (1, 2, 3), legendary: 4)");
    ASSERT_TRUE(old);
    EXPECT_EQ(old->finished, (std::array<std::uint8_t, 14>{}));
    EXPECT_EQ(old->shards_announced, 0u);
    EXPECT_EQ(old->runes_announced, 0u);
    EXPECT_EQ(old->rank_level, std::nullopt);
    EXPECT_EQ(old->crystals[8], 8);

    struct Damaged {
        const char* text;
        ron::Code code;
        const char* detail;
    };
    const Damaged damaged[] = {
        {"(gargoyle: (1, 2, 3), legendary: 4)", ron::Code::MissingField, "crystals"},
        {"(crystals: (0, 1, 2, 3, 4, 5, 6, 7, 8), gargoyle: (1, 2, 3), legendary: 4, legendary: 5)",
         ron::Code::DuplicateField, "legendary"},
        {"(crystals: (0, 1, 2), gargoyle: (1, 2, 3), legendary: 4)", ron::Code::WrongLength, "9"},
        {"[1, 2]", ron::Code::Expected, nullptr},  // the reader names the bracket it wants
    };
    for (const Damaged& d : damaged) {
        const auto r = ron::from_text<Quest>(d.text);
        ASSERT_FALSE(r) << d.text;
        EXPECT_EQ(r.error().code, d.code) << d.text << ": " << r.error().text();
        if (d.detail) {
            EXPECT_EQ(r.error().detail, d.detail) << d.text;
        }
    }
    // Unknown fields are passed over.
    EXPECT_TRUE(
        ron::from_text<Quest>("(crystals: (0, 0, 0, 0, 0, 0, 0, 0, 0), gargoyle: (0, 0, 0), legendary: 0, "
                              "later: [1])"));
}

// The two parsers of level names, each where its rule is used: the level
// order looks names up in the realms' lists, the quest reads the number.
TEST(LevelOrderLookups, TheTwoParsersAndTheRealmLetters) {
    exits::LevelIds ids;
    const std::vector<std::string> names{"A1", "A3", "E2", "E1", "L1"};
    ids.order.add(names);
    using Id = std::optional<std::pair<std::uint32_t, std::uint32_t>>;
    using Q = std::optional<std::pair<std::uint8_t, std::uint32_t>>;
    struct Case {
        const char* name;
        Id ids;
        Q quest;
    };
    const Case cases[] = {
        {"levelA1", Id{{1, 0}}, Q{{1, 0}}},
        {"levelA3", Id{{1, 1}}, Q{{1, 2}}},       // second in realm 1's list, number 3
        {"levelE1", Id{{5, 1}}, Q{{5, 0}}},       // the list's order, not the number
        {"LEVELa1", Id{{1, 0}}, std::nullopt},    // "level" in any case for the order only
        {"levelA2", std::nullopt, Q{{1, 1}}},     // not in the list
        {"levelB4", Id{{2, 3}}, Q{{2, 3}}},       // a realm without a list: its number
        {"levelB0", std::nullopt, std::nullopt},  // no level 0
        {"levelK1", Id{{11, 0}}, Q{{11, 0}}},
        {"levelL1", Id{{13, 0}}, Q{{13, 0}}},
        {"levelS2", Id{{12, 1}}, Q{{12, 1}}},
        {"levelT1", Id{{0, 0}}, Q{{0, 0}}},
        {"levelM1", std::nullopt, std::nullopt},
        {"levelB-1", std::nullopt, std::nullopt},
        {"leve", std::nullopt, std::nullopt},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ids.id(c.name), c.ids) << c.name;
        EXPECT_EQ(quest::level_of(c.name), c.quest) << c.name;
    }
}
