// After the critter tick: the boss's loot written out in order, a fallen
// critter's drops, held treasure put down, the leave item let out once per
// number, and the hints that go with them.
#include <gtest/gtest.h>

#include "engine/messages.hpp"
#include "engine/transform.hpp"
#include "game/critters/critters.hpp"
#include "game/hints/hints.hpp"
#include "game/items/items.hpp"
#include "game/population/population.hpp"
#include "testkit/log_capture.hpp"
#include "../items/fixtures.hpp"
#include "../drain.hpp"

using namespace wux;
using namespace wux::critters;

namespace {

// Holds just the resources and message types the tests need, so drop_items can be called directly
// without an app. Tests fill the level's lists, call run and then look at the items, messages and
// hints.
struct DropWorld {
    engine::World world;

    DropWorld() {
        engine::register_message<loot::BossLoot>(world);
        engine::register_message<hints::ShowHint>(world);
        CritterLevel level;
        level.gargoyle_name = "GARGC";
        world.insert_resource(std::move(level));
        world.insert_resource(items::LevelItems{});
        population::LevelPopulation pop;
        pop.name = "levelC1";
        // The order matters: the level asks for "GARGC", but "Gargc" stands before it and matches
        // when letter case is ignored, so that is the type to be found. The gold comes first to
        // show that the name decides and not the position.
        pop.population.item_types = {
            items::test::type_of({formats::ItemClass::Powerup, items::kGold, 2, 0.5f, 0, 0, "gold"}),
            items::test::type_of({formats::ItemClass::Powerup, items::kGargoylePiece, 2, 0.5f, 0, 0, "Gargc"}),
            items::test::type_of({formats::ItemClass::Powerup, items::kGargoylePiece, 2, 0.5f, 0, 0, "GARGC"})};
        world.insert_resource(std::move(pop));
    }
    CritterLevel& level() { return world.resource_mut<CritterLevel>(); }
    items::LevelItems& items() { return world.resource_mut<items::LevelItems>(); }
    // Changes queued as commands take effect only when applied, so this is done before a test
    // looks at the world.
    void run() {
        drop_items(world);
        world.apply_commands();
    }
    // Draining empties the messages, so a second call returns only hints shown since the first.
    // Each hint is also checked for slot 4 on the way.
    std::vector<std::uint8_t> hints() {
        std::vector<std::uint8_t> out;
        for (const hints::ShowHint& h : test::drain<hints::ShowHint>(world)) {
            EXPECT_EQ(h.slot, 4u);
            out.push_back(h.hint);
        }
        return out;
    }
};

// A drop with no item but a number lets a new item out; held, below, names an existing item by its
// placement instead.
CritterDrop leave(std::uint32_t n, std::uint16_t kind, Vec3f at = {1, 2, 3}) { return {std::nullopt, n, at, kind}; }
CritterDrop held(std::uint64_t item, std::uint16_t kind, Vec3f at = {1, 2, 3}) { return {item, 0, at, kind}; }

}  // namespace

TEST(CritterDrops, LootGoesOutInOrder) {
    DropWorld w;
    const BossLoot first{{1, 2, 3}, {0, 6, 8}, 0.6f, 35, 3};
    const BossLoot second{{4, 5, 6}, {0, 6, -8}, 0.2f, 35, 3};
    w.level().boss_loot = {first, second};
    w.run();
    EXPECT_EQ(test::drain<loot::BossLoot>(w.world), (std::vector<loot::BossLoot>{first, second}));
    EXPECT_TRUE(w.level().boss_loot.empty());
    // The second run shows that loot is sent once and not again on later ticks.
    w.run();
    EXPECT_TRUE(test::drain<loot::BossLoot>(w.world).empty());
}

TEST(CritterDrops, WithoutTheLevelsItemsEverythingWaits) {
    DropWorld w;
    // Without this resource drop_items must leave all three lists untouched, even the boss's loot,
    // which needs no item to be sent.
    w.world.remove_resource<items::LevelItems>();
    w.level().boss_loot = {BossLoot{}};
    w.level().drops = {leave(1, kDropLeaves)};
    // Kind 7 makes a fallen critter leave a piece, here numbered 3.
    w.level().fallen = {Fallen{std::nullopt, 3, {0, 0, 0}, 7}};
    w.run();
    EXPECT_TRUE(test::drain<loot::BossLoot>(w.world).empty());
    EXPECT_EQ(w.level().boss_loot.size(), 1u);
    EXPECT_EQ(w.level().drops.size(), 1u);
    EXPECT_EQ(w.level().fallen.size(), 1u);
    EXPECT_TRUE(w.hints().empty());
    // And go out once the items are there.
    w.world.insert_resource(items::LevelItems{});
    w.run();
    EXPECT_EQ(test::drain<loot::BossLoot>(w.world).size(), 1u);
    // The drop gives 0x300000 + 1 and the fallen critter 0x300000 + 3, both let out in the same
    // run.
    EXPECT_EQ(w.items().items.size(), 2u);  // placements 0x300001 and 0x300003
    EXPECT_TRUE(w.level().drops.empty() && w.level().fallen.empty());
}

TEST(CritterDrops, AHeldItemIsPutDownWhereTheCritterIs) {
    DropWorld w;
    items::Item& gold = items::test::add(w.items(), 5, {formats::ItemClass::Powerup, items::kGold}, {9, 0, 9});
    gold.held = true;
    // The model starts where the item does, so the check below can tell whether it moved along
    // with it.
    const engine::Entity model = w.world.spawn(engine::Transform::from_translation({9, 0, 9}));
    gold.model = model;
    // Placement 5 has an item and kind 1, which shows no hint; placement 99 has no item but a kind
    // that does, so the single hint 20 comes from it.
    w.level().drops = {held(5, 1, {2, 0, -3}), held(99, kDropHinted, {4, 0, 4})};
    testkit::LogCapture log;
    w.run();
    const items::Item& after = *w.items().find(5);
    EXPECT_FALSE(after.held);
    EXPECT_EQ(after.delay, 30);
    EXPECT_EQ(after.position, (items::Vec3{2, 0, -3}));
    EXPECT_EQ(w.world.get<engine::Transform>(model)->translation, glm::vec3(2, 0, -3));
    // A placement no item has moves nothing but is still told, and its hint shows.
    EXPECT_NE(log.text().find("a critter drops item 5 at [2, 0, -3]"), std::string::npos) << log.text();
    EXPECT_NE(log.text().find("a critter drops item 99 at [4, 0, 4]"), std::string::npos) << log.text();
    // The unknown placement must not bring a new item into being.
    EXPECT_EQ(w.items().items.size(), 1u);
    EXPECT_EQ(w.hints(), std::vector<std::uint8_t>{20});
    EXPECT_TRUE(w.level().drops.empty());
}

TEST(CritterDrops, LeaveDrops) {
    struct Case {
        const char* what;
        std::vector<CritterDrop> drops;
        bool population;
        std::string leave_item;
        std::vector<std::uint64_t> placements;  // of the items let out, in order
        std::vector<std::uint8_t> hints;
    };
    // The placement is 0x300000 plus the low 20 bits of the number: 0x100005 keeps only 5 and so
    // lands on 0x300005 again. No second item is made, yet its hint still shows, so hints and
    // placements can differ in count. When the type or the population is not found, there is
    // neither item nor hint.
    const Case cases[] = {
        {"one piece, numbered from 0x300000", {leave(5, kDropLeaves)}, true, "GARGC", {0x300005}, {24}},
        {"the low 20 bits only: the second finds its place taken",
         {leave(5, kDropLeaves), leave(0x100005, kDropLeaves)},
         true,
         "GARGC",
         {0x300005},
         {24, 24}},
        {"two numbers, two pieces",
         {leave(5, kDropLeaves), leave(6, kDropLeaves)},
         true,
         "GARGC",
         {0x300005, 0x300006},
         {24, 24}},
        {"another kind makes nothing and shows nothing", {leave(5, kDropHinted), leave(5, 1)}, true, "GARGC", {}, {}},
        {"an item type the population lacks", {leave(5, kDropLeaves)}, true, "GARGX", {}, {}},
        {"no population", {leave(5, kDropLeaves)}, false, "GARGC", {}, {}},
    };
    for (const Case& c : cases) {
        DropWorld w;
        // Removed before the run, so the name has no list of types to be looked up in.
        if (!c.population) w.world.remove_resource<population::LevelPopulation>();
        w.level().gargoyle_name = c.leave_item;
        w.level().drops = c.drops;
        testkit::LogCapture log;
        w.run();
        std::vector<std::uint64_t> placements;
        for (const items::Item& i : w.items().items) {
            placements.push_back(i.placement);
            // The first type of that name, letter case aside; its own amount, delay 30.
            EXPECT_EQ(i.name(), "Gargc") << c.what;
            EXPECT_EQ(i.position, (items::Vec3{1, 2, 3})) << c.what;
            EXPECT_EQ(i.delay, 30) << c.what;
            EXPECT_FALSE(i.held) << c.what;
        }
        EXPECT_EQ(placements, c.placements) << c.what;
        EXPECT_EQ(w.hints(), c.hints) << c.what;
        const auto said = log.text().find("the gargoyle leaves Gargc at [1, 2, 3]");
        // The log line must appear exactly when an item was let out, so rows that make nothing
        // also check that nothing is claimed.
        EXPECT_EQ(said != std::string::npos, !c.placements.empty()) << c.what;
        // The drops are used up even when they made nothing; unlike missing level items, a missing
        // type or population does not keep them for later.
        EXPECT_TRUE(w.level().drops.empty()) << c.what;
    }
}

// Checks drops_of on its own first, then the same rule through the whole of drop_items.
TEST(CritterDrops, WhatAFallenCritterDrops) {
    struct Case {
        const char* what;
        Fallen fallen;
        std::vector<CritterDrop> drops;
    };
    // The treasure comes before the piece, and both take the critter's place and kind. The number
    // is cut to its low 20 bits here too: 0x123456 becomes 0x23456. With neither treasure nor
    // statue number the list is empty.
    const Case cases[] = {
        {"a statue's critter with its treasure",
         {7, 12, {1, 0, 2}, 1},
         {held(7, 1, {1, 0, 2}), leave(12, 1, {1, 0, 2})}},
        {"a statue's critter without treasure", {std::nullopt, 0x123456, {1, 0, 2}, 7}, {leave(0x23456, 7, {1, 0, 2})}},
        {"no statue at all", {std::nullopt, std::nullopt, {1, 0, 2}, 2}, {}},
    };
    for (const Case& c : cases) EXPECT_EQ(drops_of(c.fallen), c.drops) << c.what;

    // In the level: a gargoyle that came out of statue 12 holding the gold
    // of placement 3 puts the gold down and leaves its piece.
    DropWorld w;
    // Marked as held, since the critter is carrying it when it falls.
    items::test::add(w.items(), 3, {formats::ItemClass::Powerup, items::kGold}, {0, 0, 0}).held = true;
    w.level().fallen = {Fallen{3, 12, {6, 0, 6}, 7}};
    w.run();
    // The gold is the same item moved, not a copy, so only the piece adds to the count.
    ASSERT_EQ(w.items().items.size(), 2u);
    EXPECT_FALSE(w.items().items[0].held);
    EXPECT_EQ(w.items().items[0].position, (items::Vec3{6, 0, 6}));
    // Statue 12 is 0xC, added to 0x300000.
    EXPECT_EQ(w.items().items[1].placement, 0x30000Cu);
    // Two hints for one critter: the gold's drop carries kind 7 as well, so it shows the same hint
    // 24 as the piece.
    EXPECT_EQ(w.hints(), (std::vector<std::uint8_t>{24, 24}));
    EXPECT_TRUE(w.level().fallen.empty());
}
