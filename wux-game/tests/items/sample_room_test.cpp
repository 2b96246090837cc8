// The sample copy's item room, built as the game builds it, walked by a
// hero from its start through the door its key opens into the exit, and
// left through its secret exit and come back to.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <set>

#include "../bare_world.hpp"
#include "engine/app.hpp"
#include "formats/models/anim.hpp"
#include "game/exits/secret_realm.hpp"
#include "game/items/items.hpp"
#include "game/level/level.hpp"
#include "game/party/party.hpp"
#include "game/player/player.hpp"
#include "game/population/population.hpp"
#include "install/install.hpp"
#include "testkit/game_copy.hpp"
#include "testkit/log_capture.hpp"
#include "testkit/sample_game.hpp"
#include "testkit/sample_items.hpp"
#include "testkit/temp_dir.hpp"

using namespace wux;
using namespace wux::items;
using formats::ItemClass;

namespace {

struct SampleRoom {
    testkit::TempDir dir;
    std::optional<install::GameInstall> install;
    std::optional<level::LevelData> data;
    formats::LevelOrder order;

    SampleRoom() {
        testkit::write_extracted(dir.path() / "game", testkit::sample_game());
        auto found = install::GameInstall::locate(dir.path() / "game");
        EXPECT_TRUE(found.ok());
        if (!found.ok()) return;
        install = std::move(found.value());
        auto loaded = level::load_level(*install, testkit::kItemRoom);
        EXPECT_TRUE(loaded.ok()) << loaded.error();
        if (!loaded.ok()) return;
        data = std::move(loaded.value());
        level::each_world_data(*install, "test", [&](const formats::WorldData& d) {
            std::vector<std::string> names;
            for (const auto& l : d.levels) names.push_back(l.name);
            order.add(names);
        });
    }
    // The realm's bank's clips on the items named after them (the door's swing).
    void give_clips(LevelItems& li) const {
        const auto anim = install->read("ITEMS/levelE/ANIM.PS2");
        ASSERT_TRUE(anim.ok());
        auto trees = formats::AnimFile::parse(anim.value());
        ASSERT_TRUE(trees.ok());
        for (Item& i : li.items)
            for (const formats::Atree& t : trees.value().trees)
                if (t.name == i.name()) i.anim = std::make_shared<const formats::Atree>(t);
    }
};

const Item* at(const LevelItems& li, float x, float z) {
    for (const Item& i : li.items)
        if (i.position[0] == x && i.position[2] == z) return &i;
    return nullptr;
}

}  // namespace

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

// The hero takes the key, opens the door and steps into the secret exit on
// the right; the secret realm keeps the level as it was left, and when the
// secret level's time is up the party goes back: the rebuilt room has the
// key gone, the door open and the secret exit gone, and the heroes start
// where they took it. Once the heroes are back, a later start of the room
// restores nothing.
TEST(SampleItemRoom, BackThroughTheSecretExitTheKeyStaysTakenAndTheDoorOpen) {
    SampleRoom room;
    ASSERT_TRUE(room.data);
    engine::App app;
    engine::World& world = app.world();
    test::bare_world_messages(world);
    engine::register_message<GoOut>(world);
    app.add_plugin(exits::secret_realm::SecretRealmPlugin{});
    party::Party party;
    party.join(0, party::Member{});
    world.insert_resource(std::move(party));
    world.insert_resource(exits::LevelIds{room.order});
    // The level module's build: the start moved for a return, then the items.
    const auto enter = [&] {
        population::LevelPopulation level{room.data->name, room.data->population, 0, 1};
        world.resource<exits::SecretReturn>().arrive(level.name, level.population, 0);
        world.insert_resource(std::move(level));
        build_items(world);
        world.run_schedule(engine::Update);
    };
    enter();
    LevelItems& li = world.resource_mut<LevelItems>();
    room.give_clips(li);
    const auto find = [&](float x, float z) { return at(world.resource<LevelItems>(), x, z); };
    ASSERT_TRUE(find(0.0f, testkit::kWalkKeyZ) && find(0.0f, testkit::kWalkDoorZ) &&
                find(testkit::kSecretExitX, testkit::kSecretExitZ));
    const std::uint64_t gold = find(-8.0f, -9.0f)->placement;

    std::array<player::Player, 1> body{};
    std::vector<player::Player*> heroes{&body[0]};
    const auto start = room.data->population.player_start(0);
    ASSERT_TRUE(start);
    body[0].mover.position = {start->position.x, 0.0f, start->position.z};
    const auto everywhere = [](const Vec3&) { return true; };
    std::vector<exits::SecretExitTaken> taken;
    for (int tick = 0; tick < 400 && taken.empty(); ++tick) {
        if (body[0].mover.position[2] < testkit::kWalkDoorZ + 2.0f)
            body[0].mover.position[2] += 0.2f;
        else
            body[0].mover.position = {testkit::kSecretExitX, 0.0f, testkit::kSecretExitZ};
        const TickContext c{.party = &world.resource_mut<party::Party>(),
                            .heroes = heroes,
                            .ground = &room.data->collision,
                            .on_screen = everywhere};
        TickOutput out = tick_items(world.resource_mut<LevelItems>(), c);
        taken = out.secret_exits;
    }
    ASSERT_EQ(taken.size(), 1u);
    for (const auto& e : taken) engine::MessageWriter<exits::SecretExitTaken>(world).write(e);
    world.run_schedule(engine::FixedUpdate);
    auto& back = world.resource_mut<exits::SecretReturn>();
    ASSERT_TRUE(back.kept);
    EXPECT_EQ(back.kept->level, testkit::kItemRoom);

    // Time up in the secret level: back to the room, which is built anew.
    EXPECT_EQ(back.time_up("levelS1"), testkit::kItemRoom);
    testkit::LogCapture log;
    enter();
    // The key taken and the secret exit gone; the door opened with the key.
    EXPECT_NE(log.text().find("levelE1: as it was left, 2 items gone and 1 doors open"), std::string::npos)
        << log.text();
    EXPECT_TRUE(find(0.0f, testkit::kWalkKeyZ)->gone);
    EXPECT_TRUE(find(testkit::kSecretExitX, testkit::kSecretExitZ)->gone);
    const Item* door = find(0.0f, testkit::kWalkDoorZ);
    EXPECT_FALSE(door->gone);
    EXPECT_TRUE(door->flags & kOpened);
    EXPECT_FALSE(world.resource<LevelItems>().find(gold)->gone);
    const auto spot = world.resource<population::LevelPopulation>().player_start();
    ASSERT_TRUE(spot);
    EXPECT_EQ(spot->position.x, testkit::kSecretExitX);
    EXPECT_EQ(spot->position.z, testkit::kSecretExitZ);

    // The heroes appear: the restore is done, and the next start of the
    // room is a fresh one.
    world.spawn(player::Player{});
    world.run_schedule(engine::PreUpdate);
    EXPECT_FALSE(world.resource<exits::SecretReturn>().coming_back);
    enter();
    EXPECT_FALSE(find(0.0f, testkit::kWalkKeyZ)->gone);
    EXPECT_FALSE(find(testkit::kSecretExitX, testkit::kSecretExitZ)->gone);
    EXPECT_FALSE(find(0.0f, testkit::kWalkDoorZ)->flags & kOpened);
}
