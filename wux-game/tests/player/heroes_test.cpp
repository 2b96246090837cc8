// Loading the heroes' models and spawning them on a level, in a headless app.
#include <gtest/gtest.h>

#include <memory>

#include "../bare_world.hpp"
#include "engine/engine.hpp"
#include "engine/render/mesh.hpp"
#include "formats/world/world.hpp"
#include "game/deaths/deaths.hpp"
#include "game/level/level.hpp"
#include "game/level_material/level_material.hpp"
#include "game/player/systems.hpp"
#include "game/population/population.hpp"
#include "game/world/world.hpp"
#include "testkit/class_folders.hpp"
#include "testkit/hero_pdata.hpp"
#include "testkit/level_writer.hpp"
#include "testkit/log_capture.hpp"
#include "testkit/scoped_env.hpp"
#include "testkit/temp_dir.hpp"

using namespace wux;
using namespace wux::player;

namespace {

// Builds a headless app around a generated one-room level: the constructor writes a game copy into
// a temporary directory, locates and loads it as an install, then adds the player plugin. Tests
// choose heroes with party(), update so that the models load, add the level's resources with
// build_level(), and update again so that the heroes spawn. Members are destroyed in reverse
// order, so the app goes before the directory its files came from.
struct Fixture {
    testkit::TempDir dir;
    // Written to disk by the constructor and parsed again by build_level(), so the loaded game and
    // the ground resource describe the same level.
    testkit::LevelFileSet room = testkit::room_level({.half = 24.0f});
    engine::App app;

    Fixture() {
        testkit::GameCopy copy;
        testkit::add_level_files(copy, "levelA1", room);
        testkit::add_class_folders(copy);
        testkit::add_hero_pdata(copy);
        // Has to come after the add_ calls: what is on disk is the copy as it stands at this
        // point.
        testkit::write_extracted(dir.path(), copy);
        auto install = install::GameInstall::locate(dir.path());
        EXPECT_TRUE(install.ok());
        auto loaded = level::LoadedGame::load(std::move(*install), std::string("levelA1"));
        EXPECT_TRUE(loaded.ok());
        app.insert_resource(std::move(*loaded));
        // Tests reach into the image and material stores directly, so these must be registered
        // before a test body runs.
        app.init_asset<engine::Mesh>();
        app.init_asset<engine::Image>();
        app.init_asset<level_material::LevelMaterial>();
        app.add_plugin(PlayerPlugin{});
        wux::test::bare_world_messages(app.world());
    }
    // The position in the list becomes the slot number; each pair is a class and a variant. The
    // members start with a fresh state and default controls.
    void party(std::vector<std::pair<std::string, std::string>> heroes) {
        party::Party p;
        for (std::size_t i = 0; i < heroes.size(); ++i)
            p.join(i, party::Member{
                          heroes[i].first, heroes[i].second, "H", player_state::PlayerState::fresh("X", {}), {}});
        app.insert_resource(std::move(p));
    }
    // Supplies the ground and the population as resources, both parsed from the same world bytes.
    // It spawns nothing itself: the heroes appear in the update that follows.
    void build_level() {
        auto world = formats::WorldFile::parse(room.world);
        auto collision = formats::LevelCollision::create(*world);
        auto population = formats::Population::parse(room.world);
        ASSERT_TRUE(collision.ok() && population.ok());
        app.insert_resource(world::LevelGround{std::make_shared<const formats::LevelCollision>(std::move(*collision))});
        app.insert_resource(population::LevelPopulation{"levelA1", std::move(*population), 0});
    }
    // One warrior standing on the level.
    void one_hero_on_the_level() {
        party({{"WAR", "BLU"}});
        // With no level yet, this update loads the hero's model; the one after build_level() finds
        // ground to stand on.
        app.update();
        build_level();
        app.update();
        ASSERT_EQ(heroes().size(), 1u);
    }
    // The pointers aim at components inside the world, so take a new list after an update or a
    // despawn instead of keeping an old one. The order is the query's.
    std::vector<const Player*> heroes() {
        std::vector<const Player*> out;
        app.world().query<const Player>().each([&](const Player& p) { out.push_back(&p); });
        return out;
    }
};

}  // namespace

TEST(Heroes, SpawnOneToFour) {
    // The lower-case "val" is deliberate: looking up a class row must ignore case, which the
    // class_index check further down proves.
    const std::vector<std::pair<std::string, std::string>> all = {
        {"WAR", "BLU"}, {"val", "RED"}, {"KNI", "GRE"}, {"OGR", "BLU"}};
    for (std::size_t n = 1; n <= 4; ++n) {
        // A new fixture for each party size, so no hero or model carries over from the smaller
        // party.
        Fixture f;
        f.party({all.begin(), all.begin() + std::ptrdiff_t(n)});
        f.app.update();
        f.build_level();
        f.app.update();
        const auto heroes = f.heroes();
        ASSERT_EQ(heroes.size(), n);
        for (std::size_t i = 0; i < n; ++i) {
            EXPECT_EQ(heroes[i]->slot, i);
            EXPECT_EQ(heroes[i]->mover.position[1], 0.0f) << "on the floor";
        }
        const auto& first = heroes[0]->mover.position;
        // Heroes stand two spacings apart, and the spacing comes from slot 0's class radius. A
        // radius of 1 would give a spacing of 1.5 and an offset of 3: slot 1 at z + 3, slot 2 at x
        // - 3. The comparisons are exact, so the spawning code must do the same float arithmetic.
        const float spacing = f.app.world().resource<HeroModels>().slots[0]->hero_class.radius + 0.5f;
        if (n > 1) {
            EXPECT_EQ(heroes[1]->mover.position[2], first[2] + 2 * spacing);
        }
        if (n > 2) {
            EXPECT_EQ(heroes[2]->mover.position[0], first[0] - 2 * spacing);
        }
        if (n > 3) {
            EXPECT_EQ(heroes[3]->class_index, 12u);
            // The node is looked up by name in this slot's own skeleton, so a hero that took its
            // hand from another slot's model would show up here.
            EXPECT_EQ(heroes[3]->hand_node,
                      f.app.world().resource<HeroModels>().slots[3]->model.skeleton.node_index("LEFTHAND"));
        }
        // With one hero, 1 % 1 is 0 and the warrior's row 0 is expected; with more, the index is 1
        // and "val" must give row 1.
        EXPECT_EQ(heroes[1 % n]->class_index, n > 1 ? 1u : 0u);  // "val" finds its row
        f.app.world().query<const Player, const world::LevelEntity, const engine::Transform>().each(
            [&](const Player& p, const world::LevelEntity&, const engine::Transform& t) {
                EXPECT_EQ(t.translation.x, p.mover.position[0]);
            });
        // The heroes are the sole level entities here, so this count also shows that nothing else
        // was spawned with them.
        EXPECT_EQ(f.app.world().query<const world::LevelEntity>().count(), n);
    }
}

TEST(Heroes, ModelsFollowTheParty) {
    Fixture f;
    // Capturing starts before the first update, because that is when the load messages are
    // written.
    testkit::LogCapture log("%v");
    // One choice that loads, one class without files, and one variant that isn't a plain name. The
    // last is refused before a file is looked for, so its message gives the reason and not a file
    // path.
    f.party({{"WAR", "BLU"}, {"NOPE", "BLU"}, {"WAR", "../BLU"}});
    f.app.update();
    const auto& models = f.app.world().resource<HeroModels>();
    ASSERT_TRUE(models.slots[0]);
    EXPECT_EQ(models.slots[0]->hero_class.class_index, 0u);
    EXPECT_TRUE(models.slots[0]->hero_class.stats);
    EXPECT_FALSE(models.slots[1]);
    EXPECT_FALSE(models.slots[2]);
    EXPECT_NE(log.text().find("can't load player NOPE/BLU: PLAYERS/NOPE/BLU/objects.ngc"), std::string::npos);
    EXPECT_NE(log.text().find("can't load player WAR/../BLU: not a class and variant name"), std::string::npos);
    EXPECT_NE(log.text().find("player WAR: speed stat"), std::string::npos);

    // The party changes every tick; a failed load is not tried again until its choice changes.
    const std::size_t lines = log.text().size();
    f.app.world().resource_mut<party::Party>().get(1)->record.gold = 5;
    f.app.update();
    // The log's length stands in for a retry count: another attempt at NOPE would have written its
    // failure message again.
    EXPECT_EQ(log.text().size(), lines);
    f.app.world().resource_mut<party::Party>().get(1)->class_ = "ARC";
    f.app.update();
    EXPECT_TRUE(f.app.world().resource<HeroModels>().slots[1]);

    // Only the case of the class changes: reloaded, same row.
    f.app.world().resource_mut<party::Party>().get(0)->class_ = "war";
    f.app.update();
    // The slot keeps the spelling the party gave, while the class row is found without regard to
    // case.
    EXPECT_EQ(f.app.world().resource<HeroModels>().slots[0]->choice.class_, "war");
    EXPECT_EQ(f.app.world().resource<HeroModels>().slots[0]->hero_class.class_index, 0u);
    // Emptying a party slot must drop its model too, not leave the last one loaded.
    f.app.world().resource_mut<party::Party>().slots[0].reset();
    f.app.update();
    EXPECT_FALSE(f.app.world().resource<HeroModels>().slots[0]);
}

TEST(Heroes, LevelStatsFollowTheRecord) {
    Fixture f;
    f.one_hero_on_the_level();
    // This reference is read again after the next update. That works because a change of level
    // leaves the class and variant alone, so the slot isn't reloaded.
    const HeroClass& c = f.app.world().resource<HeroModels>().slots[0]->hero_class;
    EXPECT_EQ(f.heroes()[0]->strength, c.strength);
    EXPECT_EQ(f.heroes()[0]->mover.speed, c.speed);
    // A fresh record gives exactly the class's base values; at level 30 both strength and speed
    // must have grown past them.
    f.app.world().resource_mut<party::Party>().get(0)->record.level = 30;
    f.app.update();
    EXPECT_GT(f.heroes()[0]->strength, c.strength);
    EXPECT_GT(f.heroes()[0]->base_speed, c.speed);
}

TEST(Heroes, WarpOncePerRun) {
    // Set before the fixture exists, so the value is in place whenever the plugin reads it. The
    // numbers are x, y, z and a facing in degrees.
    testkit::ScopedEnv warp("WUX_WARP", "10, 5, -3, 90");
    Fixture f;
    f.one_hero_on_the_level();
    // The height of 5 isn't kept: the hero is put on the floor at 0. The 90 degrees arrive as pi /
    // 2 radians.
    EXPECT_EQ(f.heroes()[0]->mover.position, (Vec3{10, 0, -3}));
    EXPECT_NEAR(f.heroes()[0]->mover.facing, 1.5707964f, 1e-6f);
    // The next level ignores it.
    f.app.world().query<const Player>().each(
        [&](engine::Entity e, const Player&) { f.app.world().commands().despawn(e); });
    // The despawns were queued during the query; applying them now means the next update starts
    // without heroes and has to spawn one.
    f.app.world().apply_commands();
    f.build_level();
    f.app.update();
    ASSERT_EQ(f.heroes().size(), 1u);
    // WUX_WARP is still set here, so a position other than x = 10 shows that the warp was used up
    // by the first spawn.
    EXPECT_NE(f.heroes()[0]->mover.position[0], 10.0f);
}

TEST(Heroes, ChromeAndSeeThroughBodies) {
    Fixture f;
    f.one_hero_on_the_level();
    using MeshMaterialL = engine::MeshMaterial<level_material::LevelMaterial>;
    // Collects the material ids of the heroes' meshes, skipping meshes without a level material.
    // Ids tell whether a mesh has changed to another material, whatever the contents are.
    auto materials = [&] {
        std::vector<engine::AssetId<level_material::LevelMaterial>> out;
        f.app.world().query<const Player, const character::Animator>().each(
            [&](const Player&, const character::Animator& a) {
                for (engine::Entity e : a.meshes())
                    if (const auto* m = f.app.world().get<MeshMaterialL>(e)) out.push_back(m->material.id());
            });
        return out;
    };
    const auto own = materials();
    ASSERT_FALSE(own.empty());
    auto chrome = f.app.world().resource_mut<engine::Assets<engine::Image>>().add(engine::Image{});
    f.app.world().insert_resource(flash::FlashColours{}).chrome[0] = std::move(chrome);
    f.app.world().resource_mut<party::Party>().get(0)->record.powers[0] =
        player_state::Power{6, 0x10000, 0.0f, -1.0f, player_state::SlotState::On};
    // The tick is requested first, and the update then runs it.
    f.app.world().resource_mut<engine::FixedTime>().run_ticks(1);
    f.app.update();
    const auto chromed = materials();
    // The same number of meshes must come back, so the difference below is in the materials and
    // not in the mesh list.
    ASSERT_EQ(chromed.size(), own.size());
    EXPECT_NE(chromed, own);  // private copies
    f.app.world().resource_mut<party::Party>().get(0)->record.powers[0] = {};
    f.app.world().resource_mut<engine::FixedTime>().run_ticks(2);  // the chrome is held one more tick
    f.app.update();
    EXPECT_EQ(materials(), own);  // back to its own materials
}

TEST(Heroes, GoingOutShowsTheDeathLightsFrame) {
    Fixture f;
    f.one_hero_on_the_level();
    using MeshMaterialL = engine::MeshMaterial<level_material::LevelMaterial>;
    auto& images = f.app.world().resource_mut<engine::Assets<engine::Image>>();
    auto frames = std::make_shared<deaths::Images>();
    // Four distinct images; the check at the end compares their ids, so the colours don't matter.
    for (std::uint8_t i = 0; i < 4; ++i) frames->push_back(images.add(engine::Image::solid(1, 1, {i, 0, 0, 255})));
    deaths::DeathTextures textures;
    textures.sets.emplace();
    (*textures.sets)[deaths::kDeathLight] = frames;
    f.app.insert_resource(std::move(textures));
    // A light held at 2.5: frame 2 of the flip-book.
    f.app.world().query<Player>().each([](Player& p) { p.light = going_out::DeathLight{2.5f, 0.0f, 1}; });
    f.app.world().resource_mut<engine::FixedTime>().run_ticks(1);
    f.app.update();
    std::vector<engine::AssetId<engine::Image>> shown;
    f.app.world().query<const Player, const character::Animator>().each(
        [&](const Player&, const character::Animator& a) {
            for (engine::Entity e : a.meshes()) {
                const auto* m = f.app.world().get<MeshMaterialL>(e);
                ASSERT_TRUE(m);
                const auto* material =
                    f.app.world().resource<engine::Assets<level_material::LevelMaterial>>().get(m->material);
                ASSERT_TRUE(material);
                // The death light's frame is expected in the material's lightmap slot, so that is
                // the texture read back.
                shown.push_back(material->lightmap_texture.id());
            }
        });
    // The loop below would pass with nothing in the list, so at least one mesh must have been
    // seen.
    ASSERT_FALSE(shown.empty());
    for (const auto& id : shown) EXPECT_EQ(id, (*frames)[2].id());
}
