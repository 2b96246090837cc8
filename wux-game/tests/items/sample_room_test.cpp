// The sample copy's item room, built as the game builds it, walked by a
// hero from its start through the door its key opens into the exit.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>

#include "formats/models/anim.hpp"
#include "game/items/items.hpp"
#include "game/level/level.hpp"
#include "game/party/party.hpp"
#include "game/player/hero.hpp"
#include "game/population/population.hpp"
#include "install/install.hpp"
#include "testkit/game_copy.hpp"
#include "testkit/sample_game.hpp"
#include "testkit/sample_items.hpp"
#include "testkit/temp_dir.hpp"

using namespace wux;
using namespace wux::items;
using formats::ItemClass;

TEST(SampleItemRoom, EveryClassAndTheWalkFromKeyToDoorToExit) {
    testkit::TempDir dir;
    testkit::write_extracted(dir.path() / "game", testkit::sample_game());
    auto install = install::GameInstall::locate(dir.path() / "game");
    ASSERT_TRUE(install.ok());
    auto data = level::load_level(*install, testkit::kItemRoom);
    ASSERT_TRUE(data.ok()) << data.error();
    formats::LevelOrder order;
    level::each_world_data(*install, "test", [&](const formats::WorldData& d) {
        std::vector<std::string> names;
        for (const auto& l : d.levels) names.push_back(l.name);
        order.add(names);
    });
    population::LevelPopulation level{data->name, data->population, 0, 1};
    party::Party party;
    party.join(0, party::Member{});
    LevelItems li = build(level, &data->collision, party, &order);

    // Every class the tick tells apart is there; the random chain of two
    // links became a potion, the one of seventeen is followed for sixteen
    // links and stays a random pick.
    std::set<ItemClass::Kind> classes;
    std::set<std::int32_t> categories;
    for (const Item& i : li.items) {
        classes.insert(i.item_class());
        if (i.item_class() == ItemClass::Powerup) categories.insert(i.item_type.subtype);
    }
    EXPECT_EQ(classes,
              (std::set<ItemClass::Kind>{ItemClass::Random, ItemClass::Powerup, ItemClass::Container, ItemClass::Trap,
                                         ItemClass::Door, ItemClass::DamageTile, ItemClass::Exit, ItemClass::Obstacle,
                                         ItemClass::Transporter, ItemClass::Sound}));
    EXPECT_EQ(categories, (std::set<std::int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14, 15, 16}));
    const auto& placements = data->population.placements;
    ASSERT_EQ(li.items.size(), placements.size());
    EXPECT_EQ(li.items[li.items.size() - 2].name(), "POTION");
    EXPECT_EQ(li.items.back().item_class(), ItemClass::Random);
    EXPECT_TRUE(std::any_of(li.items.begin(), li.items.end(), [](const Item& i) { return i.name() == "KEYRING"; }));
    EXPECT_EQ(li.ambient.size(), 2u);
    EXPECT_EQ(li.realm, 5u);

    // The exit's clips come with its model from the realm's bank.
    const auto anim = install->read("ITEMS/levelE/ANIM.PS2");
    ASSERT_TRUE(anim.ok());
    auto trees = formats::AnimFile::parse(anim.value());
    ASSERT_TRUE(trees.ok());
    for (Item& i : li.items) {
        for (const formats::Atree& t : trees.value().trees)
            if (t.name == i.name()) i.anim = std::make_shared<const formats::Atree>(t);
    }

    // Straight ahead at a walk from the start: the key, the door, the exit.
    std::array<player::Player, 1> body{};
    std::vector<player::Player*> heroes{&body[0]};
    const auto start = data->population.player_start(0);
    ASSERT_TRUE(start);
    body[0].mover.position = {start->position.x, 0.0f, start->position.z};
    const auto everywhere = [](const Vec3&) { return true; };
    std::vector<exits::ChangeLevelTo> changes;
    bool door_passed = false;
    for (int tick = 0; tick < 400 && changes.empty(); ++tick) {
        if (!li.pending_exit && body[0].mover.position[2] < testkit::kWalkExitZ) body[0].mover.position[2] += 0.2f;
        const TickContext c{.party = &party, .heroes = heroes, .ground = &data->collision, .on_screen = everywhere};
        TickOutput out = tick_items(li, c);
        for (auto& change : out.changes) changes.push_back(change);
        door_passed = door_passed || body[0].mover.position[2] > testkit::kWalkDoorZ;
    }
    EXPECT_TRUE(door_passed);
    EXPECT_EQ(party.get(0)->record.keys, 0u);  // the one key went into the door
    EXPECT_EQ(changes, std::vector<exits::ChangeLevelTo>{exits::ChangeLevelTo::finishing_at(testkit::kItemRoomNext)});
}
