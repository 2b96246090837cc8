// The tower's choice of what the wizard announces, its trophy pieces, and
// the trophies set out at a build of the tower.
#include <gtest/gtest.h>

#include "game/quest/quest.hpp"
#include "game/tower/tower.hpp"

using namespace wux;
using namespace wux::tower;
using tower_scenes::Announce;

namespace {

// Bit r of realms beaten gives this boss mark (the trophies' order).
std::uint32_t marks_of(std::uint32_t beaten) { return quest::boss_marks(beaten); }

}  // namespace

TEST(TowerTrophies, TheAnnouncementChosen) {
    struct Case {
        const char* what;
        Progress p;
        std::optional<std::string> came_from;
        std::optional<Announce> want;
    };
    const std::uint32_t realm7 = 1u << 7, realm2 = 1u << 2, realm5 = 1u << 5;
    const std::vector<Case> cases{
        {"nothing held", {}, std::nullopt, std::nullopt},
        {"runes 0 and 5, none announced", {.rune_mask = 0x21}, std::nullopt, Announce::rune(0)},
        {"the lowest new rune", {.runes = 0x1, .rune_mask = 0x21}, std::nullopt, Announce::rune(5)},
        {"rune 12 is a rune too", {.runes = 0xFFF, .rune_mask = 0x1FFF}, std::nullopt, Announce::rune(12)},
        {"runes past 12 are not", {.rune_mask = 1u << 13}, std::nullopt, std::nullopt},
        // Realm 7 is shard place 1, realm 2 place 2.
        {"a new shard", {.marks = marks_of(realm7 | realm2)}, std::nullopt, Announce::shard(1)},
        {"the next shard",
         {.shards = marks_of(realm7), .marks = marks_of(realm7 | realm2)},
         std::nullopt,
         Announce::shard(2)},
        {"a new rune before a shard", {.rune_mask = 0x4, .marks = marks_of(realm7)}, std::nullopt, Announce::rune(2)},
        {"from levelH3 without rune 12",
         {.marks = marks_of(realm7)},
         "LEVELH3",
         Announce::of(Announce::Kind::Rune13No)},
        {"from levelH3 with rune 12 announced", {.runes = 1u << 12}, "levelh3", std::nullopt},
        {"a longer name is not levelH3", {}, "levelh30", std::nullopt},
        {"the underworld over a shard",
         {.runes = 0xFFF, .rune_mask = 0xFFF, .marks = marks_of(realm5 | realm7)},
         std::nullopt,
         Announce::of(Announce::Kind::Underworld)},
        {"the underworld over Rune13No",
         {.runes = 0xFFF, .rune_mask = 0xFFF, .marks = marks_of(realm5)},
         "levelH3",
         Announce::of(Announce::Kind::Underworld)},
        {"the underworld again on every visit",
         {.shards = marks_of(realm5), .runes = 0xFFF, .rune_mask = 0xFFF, .marks = marks_of(realm5)},
         std::nullopt,
         Announce::of(Announce::Kind::Underworld)},
        {"a new rune still wins",
         {.runes = 0xFFF, .rune_mask = 0x1FFF, .marks = marks_of(realm5)},
         std::nullopt,
         Announce::rune(12)},
        {"not all twelve announced",
         {.runes = 0x7FF, .rune_mask = 0x7FF, .marks = marks_of(realm5)},
         std::nullopt,
         std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(announcement(c.p, c.came_from), c.want) << c.what;
}

TEST(TowerTrophies, PiecesAndHolds) {
    EXPECT_EQ(shard_piece(1), (Piece{"SHARD1", "L1WINDOWFRAME"}));
    EXPECT_EQ(shard_piece(8), (Piece{"SHARD8", "L1WINDOWFRAME"}));
    EXPECT_EQ(rune_piece(0), (Piece{"RUNE1", "L1RUNEPLACE"}));
    EXPECT_EQ(rune_piece(11), (Piece{"RUNE12", "L1RUNEPLACE"}));
    EXPECT_EQ(rune_piece(12), (Piece{"RUNE13", "L1RUNE13"}));
    EXPECT_EQ(hold_of(Announce::shard(3), false), 3.0f);
    EXPECT_EQ(hold_of(Announce::rune(3), true), 3.0f);
    EXPECT_EQ(hold_of(Announce::of(Announce::Kind::Rune13No), false), 3.0f);
    EXPECT_EQ(hold_of(Announce::of(Announce::Kind::Underworld), false), 2.0f);
    EXPECT_EQ(hold_of(std::nullopt, true), 0.5f);
    EXPECT_EQ(hold_of(std::nullopt, false), 0.0f);
    EXPECT_EQ(Announce::shard(3).debug(), "Shard(3)");
    EXPECT_EQ((Announce{Announce::Kind::Twelve, 0, true}.debug()), "Twelve { open: true }");
    EXPECT_EQ(tower_scenes::debug(std::optional<Announce>{}), "None");
}
