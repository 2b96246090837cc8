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

class PopulationShots : public look_testing::SampleLevelGl {
protected:
    void add_plugins() override {
        app.add_plugin(population::PopulationPlugin{});
        world().insert_resource(PopulationView{PopulationView::Models});
    }

    // The middle pixel, seen from in front of a placement's model.
    glm::u8vec4 middle_of(glm::vec3 at) {
        return look_from(at + glm::vec3(0.0f, 0.5f, -4.0f), at).at(kWidth / 2, kHeight / 2);
    }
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
