// The sample copy's levelL1 built by the level change and drawn: the exit's
// portal stands where its placement puts it, goes when the view hides the
// models, and flickers as its texture animation steps.
#include <filesystem>

#include "../level_material/level_gl.hpp"
#include "game/camera/camera.hpp"
#include "game/level/level.hpp"
#include "game/population/population.hpp"
#include "game/texanim/texanim.hpp"
#include "game/world/world.hpp"
#include "testkit/sample_game.hpp"
#include "testkit/temp_dir.hpp"

namespace wux {
namespace {

using population::PopulationView;

class PopulationShots : public look_testing::LevelGl {
protected:
    static constexpr std::uint32_t kWidth = 160, kHeight = 120;

    void SetUp() override {
        LevelGl::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        testkit::write_extracted(dir.path() / "game", testkit::sample_game());
        auto install = install::GameInstall::locate(dir.path() / "game");
        ASSERT_TRUE(install);
        auto game = level::LoadedGame::load(std::move(*install), std::string("levelL1"));
        ASSERT_TRUE(game) << game.error();
        app.insert_resource(std::move(*game));
        app.add_plugin(texanim::TexAnimPlugin{});
        app.add_plugin(world::WorldPlugin{});
        app.add_plugin(population::PopulationPlugin{});
        world().insert_resource(PopulationView{PopulationView::Models});
        shot = images().add(engine::Image::render_target(kWidth, kHeight));
        engine::Camera c;
        c.target = engine::RenderTarget::to_image(shot);
        c.clear_color = {0.05f, 0.05f, 0.08f, 1.0f};
        cam = engine::spawn_spatial(world(), engine::Transform{}, std::move(c),
                                    engine::Projection::perspective(0.8f, 0.1f, 500.0f), camera::FlyCamera{});
        app.update();  // builds the level
    }

    // The middle pixel, seen from in front of the placement's model.
    glm::u8vec4 middle_of(glm::vec3 at) {
        *world().get_mut<engine::Transform>(cam) = camera::looking_at(at + glm::vec3(0.0f, 0.5f, -4.0f), at);
        app.update();
        renderer_->render(world(), {kWidth, kHeight});
        auto img = renderer_->read_image(shot.id());
        EXPECT_TRUE(img);
        return img ? img->at(kWidth / 2, kHeight / 2) : glm::u8vec4{};
    }

    testkit::TempDir dir;
    engine::Handle<engine::Image> shot;
    engine::Entity cam;
};

bool blue(glm::u8vec4 c) { return c.b > c.r + 60 && c.b > c.g; }

TEST_F(PopulationShots, TheExitStandsShowsAndFlickers) {
    // The exit's model root, found by its placement's class.
    const auto& pop = world().resource<population::LevelPopulation>();
    std::optional<glm::vec3> exit;
    world().query<const population::PlacementIndex, const engine::Transform>().each(
        [&](const population::PlacementIndex& i, const engine::Transform& t) {
            const formats::ItemType* type = pop.population.resolved_type(pop.population.placements[i.index]);
            if (type && type->item_class.kind == formats::ItemClass::Exit) exit = t.translation;
        });
    ASSERT_TRUE(exit);
    EXPECT_FLOAT_EQ(exit->y, 0.1f);  // on the floor
    const glm::vec3 portal = *exit + glm::vec3(0.0f, 1.5f, 0.0f);

    const glm::u8vec4 first = middle_of(portal);
    EXPECT_TRUE(blue(first)) << int(first.r) << " " << int(first.g) << " " << int(first.b);
    // Six ticks on, the portal shows its next frame.
    for (int tick = 0; tick < 6; ++tick) texanim::step_frames(world());
    const glm::u8vec4 next = middle_of(portal);
    EXPECT_TRUE(blue(next));
    EXPECT_NE(first, next);
    // Hidden with the other models, the room behind shows through.
    world().resource_mut<PopulationView>() = PopulationView{PopulationView::Markers};
    EXPECT_FALSE(blue(middle_of(portal)));
}

}  // namespace
}  // namespace wux
