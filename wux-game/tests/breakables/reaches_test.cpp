// Which level items a blast or missile can strike, case by case from the
// rules: safe rocks while they keep their armour and not for magic, statues
// always, pick-ups and containers only when their type has negative armour,
// armour -1 only for strong or magic kinds; nothing that is not free.
#include <gtest/gtest.h>

#include "../items/fixtures.hpp"
#include "game/breakables/breakables.hpp"

using namespace wux;
using namespace wux::items;
using namespace wux::items::test;

TEST(BlastReaches, Table) {
    enum What { Rock, Statue, Treasure, Chest, Wood };
    struct Case {
        const char* what;
        What item;
        std::int8_t armour;  // the type's (the rock: the item's own copy)
        std::uint32_t kind;
        bool held;
        bool reaches;
    };
    const Case cases[] = {
        {"standing rock", Rock, 0, 0x0, false, true},
        {"standing rock, strong", Rock, 0, 0x400, false, true},
        {"standing rock, magic", Rock, 0, 0x200, false, false},
        {"broken rock", Rock, -1, 0x400, false, false},
        {"statue", Statue, 0, 0x0, false, true},
        {"statue, magic", Statue, 0, 0x200, false, true},
        {"held statue", Statue, 0, 0x0, true, false},
        {"treasure, armour -2", Treasure, -2, 0x0, false, true},
        {"treasure, armour -1", Treasure, -1, 0x0, false, false},
        {"treasure, armour -1, strong", Treasure, -1, 0x400, false, true},
        {"treasure, armour -1, magic", Treasure, -1, 0x200, false, true},
        {"treasure, armour -1, gas", Treasure, -1, 0x800, false, false},
        {"treasure, armour 0", Treasure, 0, 0x600, false, false},
        {"treasure, armour 3", Treasure, 3, 0x600, false, false},
        {"held treasure", Treasure, -2, 0x400, true, false},
        {"chest, armour -2", Chest, -2, 0x0, false, true},
        {"chest, armour -1, strong", Chest, -1, 0x400, false, true},
        {"wooden obstacle, armour -2", Wood, -2, 0x600, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        LevelItems li;
        TypeSpec spec;
        switch (c.item) {
            case Rock: spec = {.kind = ItemClass::Obstacle, .subtype = kSafeRock}; break;
            case Statue: spec = {.kind = ItemClass::EnemyInfo}; break;
            case Treasure: spec = {.kind = ItemClass::Powerup, .subtype = kGold}; break;
            case Chest: spec = {.kind = ItemClass::Container, .subtype = kGoldChest}; break;
            case Wood: spec = {.kind = ItemClass::Obstacle, .subtype = 46}; break;
        }
        Item& item = add(li, 7, spec, {0, 0, 0});
        if (c.item == Rock)
            item.blocking = c.armour;
        else
            item.item_type.raw[0x43] = std::uint8_t(c.armour);
        item.statue = c.item == Statue;
        item.held = c.held;
        EXPECT_EQ(breakables::blast_reaches(LevelItems::view_of(item), c.kind), c.reaches);
    }
}

// An item inside a container, leaving or gone is never struck.
TEST(BlastReaches, OnlyFreeItems) {
    for (int k = 0; k < 3; ++k) {
        LevelItems li;
        Item& item = add(li, 7, {.kind = ItemClass::Powerup, .subtype = kGold}, {0, 0, 0});
        item.item_type.raw[0x43] = 0xFE;
        ASSERT_TRUE(breakables::blast_reaches(LevelItems::view_of(item), 0));
        if (k == 0) item.inside = 3;
        if (k == 1) item.leaving = true;
        if (k == 2) item.gone = true;
        EXPECT_FALSE(breakables::blast_reaches(LevelItems::view_of(item), 0x600)) << k;
    }
}
