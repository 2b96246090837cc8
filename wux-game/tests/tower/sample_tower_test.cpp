// The sample tower on the game's whole schedule: a new party's first visit
// finds the wizard at his lookout, his welcome box opens once the opening
// flight is over, and when it closes he gestures and the camera cuts to the
// point that shows him.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include <glm/geometric.hpp>

#include "engine/app.hpp"
#include "engine/audio/audio.hpp"
#include "engine/render/render.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "game/bootstrap/bootstrap.hpp"
#include "game/character/character.hpp"
#include "game/exits/exits.hpp"
#include "game/level/level.hpp"
#include "game/message_box/message_box.hpp"
#include "game/party/party.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/player_state/player_state.hpp"
#include "game/tower/tower.hpp"
#include "install/install.hpp"
#include "testkit/game_copy.hpp"
#include "testkit/sample_game.hpp"
#include "testkit/sample_tower.hpp"
#include "testkit/temp_dir.hpp"

namespace wux {
namespace {

struct SampleTower {
    testkit::TempDir dir;
    engine::App app;

    SampleTower() {
        testkit::write_extracted(dir.path() / "game", testkit::sample_game());
        auto install = install::GameInstall::locate(dir.path() / "game");
        if (!install) throw std::runtime_error(install.error().text());
        auto loaded = level::LoadedGame::load(std::move(*install), "levelL1");
        if (!loaded) throw std::runtime_error(loaded.error());
        party::Party party;
        party.join(0, player_state::new_member(loaded->install, {"WAR", "BLU"}, "OSKIM", nullptr,
                                               party::Controls{.pad = std::nullopt, .skip_input = true}));
        app.add_plugin(engine::TransformPlugin{})
            .add_plugin(engine::RenderPlugin{})
            .add_plugin(engine::AudioPlugin{.silent = true});
        bootstrap::add_view_modules(app);
        app.insert_resource(std::move(*loaded));
        app.insert_resource(std::move(party));
        bootstrap::add_game_modules(app, true);
        app.use_manual_clock();
        app.world().resource_mut<engine::FixedTime>().set_held(true);
    }
    void step() {
        app.world().resource_mut<engine::FixedTime>().run_ticks(1);
        app.update();
    }
    const message_box::MessageBox& box() { return app.world().resource<message_box::MessageBox>(); }
    std::optional<engine::Entity> wizard() {
        std::optional<engine::Entity> found;
        app.world().query<const tower::TowerWizard>().each(
            [&](engine::Entity e, const tower::TowerWizard&) { found = e; });
        return found;
    }
};

TEST(SampleTower, TheWizardWelcomesANewPartyAndTheCameraShowsHim) {
    SampleTower t;
    for (int i = 0; i < 300 && !t.box().is_open(); ++i) t.step();
    ASSERT_TRUE(t.box().is_open()) << "the welcome never opened";
    EXPECT_EQ(t.box().open->group.name, "WELCOMEMESSAGE");
    EXPECT_FALSE(t.app.world().resource<play_camera::PlayCamera>().opening);

    const auto wizard = t.wizard();
    ASSERT_TRUE(wizard.has_value());
    const glm::vec3 at = t.app.world().get<engine::Transform>(*wizard)->translation;
    EXPECT_NEAR(glm::distance(at, testkit::kTowerWizardAt), 0.0f, 1e-4f);

    // The box closes (read to its end): the gesture, then the cut.
    t.app.world().resource_mut<message_box::MessageBox>().open.reset();
    t.step();
    t.step();
    EXPECT_EQ(t.app.world().get<character::Animator>(*wizard)->clip, tower::kGestureClip);
    const auto& camera = t.app.world().resource<play_camera::PlayCamera>();
    ASSERT_TRUE(camera.cut.has_value());
    const glm::vec3 eye = camera.cut->eye, look = glm::normalize(camera.cut->target - camera.cut->eye);
    EXPECT_NEAR(glm::distance(eye, testkit::kTowerWelcomeEye), 0.0f, 1e-3f);
    EXPECT_GT(glm::dot(look, glm::normalize(at + glm::vec3(0.0f, 2.0f, 0.0f) - eye)), 0.99f);

    // The welcome is not given again in this game.
    for (int i = 0; i < 200; ++i) t.step();
    EXPECT_FALSE(t.box().is_open());
}

// The tower built behind the after-level screen is built again after the
// select screen: the first build is given back unseen, and the second, the
// one the party sees, announces the boss's shard.
TEST(SampleTower, AnUnseenBuildSpendsNoAnnouncement) {
    SampleTower t;
    auto& world = t.app.world();
    const auto hero = [&]() -> player_state::PlayerState& { return world.resource_mut<party::Party>().get(0)->record; };
    hero().realms_beaten = 1u << 3;  // realm 3's boss: shard place 6
    const auto announced = [&] { return world.resource<tower_scenes::Scene>().announce; };
    t.step();
    ASSERT_EQ(announced(), tower_scenes::Announce::shard(6));
    EXPECT_EQ(hero().quest.shards_announced, 1u << 6);

    tower::unseen_build(world);
    EXPECT_EQ(hero().quest.shards_announced, 0u);
    world.resource_mut<engine::Messages<exits::ChangeLevelTo>>().write(exits::ChangeLevelTo::to("levelL1"));
    t.step();
    t.step();
    EXPECT_EQ(announced(), tower_scenes::Announce::shard(6));
    EXPECT_EQ(hero().quest.shards_announced, 1u << 6);

    // Without a build given back the next one has nothing left to announce.
    world.resource_mut<engine::Messages<exits::ChangeLevelTo>>().write(exits::ChangeLevelTo::to("levelL1"));
    t.step();
    t.step();
    EXPECT_EQ(announced(), std::nullopt);
}

}  // namespace
}  // namespace wux
