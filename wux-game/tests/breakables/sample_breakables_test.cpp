// The sample copy's breakables room (levelE2) as the level loads it: which
// items become breakables and with what, and a hero's blows on the cask
// before the start, which spills its ham.
#include <gtest/gtest.h>

#include <map>

#include "../bare_world.hpp"
#include "engine/engine.hpp"
#include "game/breakables/breakables.hpp"
#include "game/items/items.hpp"
#include "game/level/level.hpp"
#include "game/party/party.hpp"
#include "game/population/population.hpp"
#include "install/install.hpp"
#include "testkit/game_copy.hpp"
#include "testkit/sample_game.hpp"
#include "testkit/sample_items.hpp"
#include "testkit/temp_dir.hpp"

using namespace wux;
using namespace wux::breakables;

TEST(SampleBreakables, TheRoomsBreakablesAndTheCasksHam) {
    testkit::TempDir dir;
    testkit::write_extracted(dir.path() / "game", testkit::sample_game());
    auto install = install::GameInstall::locate(dir.path() / "game");
    ASSERT_TRUE(install.ok());
    auto data = level::load_level(*install, testkit::kItemRoomNext);
    ASSERT_TRUE(data.ok()) << data.error();
    population::LevelPopulation level{data->name, data->population, 0, 1};
    party::Party party;
    party.join(0, party::Member{});

    engine::App app;
    app.world().resource_mut<engine::FixedTime>().set_timestep_seconds(1.0f / 30.0f);
    app.world().resource_mut<engine::FixedTime>().set_held(true);
    app.add_plugin(BreakablesPlugin{});
    wux::test::bare_world_messages(app.world());
    app.update();
    app.world().insert_resource(items::build(level, &data->collision, party, nullptr));
    setup(app.world());
    app.world().apply_commands();

    // (name, hit points, armour) of every breakable, by its item's type name.
    struct Standing {
        std::int32_t hit_points;
        std::int8_t armour;
        bool operator==(const Standing&) const = default;
    };
    std::map<std::string, Standing> made;
    std::optional<engine::Entity> cask;
    const auto& li = app.world().resource<items::LevelItems>();
    app.world().query<const Breakable>().each([&](engine::Entity e, const Breakable& b) {
        const items::Item* item = li.find(b.item);
        ASSERT_TRUE(item);
        made[item->item_type.name] = {b.hit_points, b.armour};
        if (item->item_type.name == "CASK") cask = e;
    });
    // The falling rock is a wooden obstacle too (types give it no hit points: 1).
    const std::map<std::string, Standing> expected = {
        {"CASK", {2, 0}},  {"CRATE", {3, 0}},      {"KEG", {2, 0}},    {"BARREL", {2, 0}}, {"GASBARREL", {2, 0}},
        {"FENCE", {6, 1}}, {"SECRETWALL", {8, 0}}, {"SWITCH", {1, 0}}, {"ROCK", {1, 0}},
    };
    EXPECT_EQ(made, expected);
    ASSERT_TRUE(cask);

    // A blow of 3.0 breaks the cask (2 hit points, no armour); it opens
    // (flag 0x200) and lets its ham out 1.0 below its centre.
    const items::Item* before = li.find(0);
    ASSERT_TRUE(before && before->item_type.name == "CASK");
    const float below = before->shape.centre[1] - 1.0f;
    engine::MessageWriter<combat::Hit>(app.world())
        .write({*cask, engine::Entity::PLACEHOLDER, 3.0f, 0, {}, {}, combat::TargetKind::Breakable, false});
    app.world().resource_mut<engine::FixedTime>().run_ticks(1);
    app.update();
    const auto& after = app.world().resource<items::LevelItems>();
    EXPECT_TRUE(after.find(0)->flags & kBroken);
    const items::Item* ham = after.find(0x100000);
    ASSERT_TRUE(ham);
    EXPECT_EQ(ham->item_type.name, "HAM");
    EXPECT_FLOAT_EQ(ham->position[1], below);
}
