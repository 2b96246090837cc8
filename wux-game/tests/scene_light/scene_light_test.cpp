// The scene light veil over a boss level.
#include <gtest/gtest.h>

#include <cmath>

#include "engine/app.hpp"
#include "engine/ui/ui.hpp"
#include "game/critters/critters.hpp"
#include "game/scene_light/scene_light.hpp"

using namespace wux;
using namespace wux::engine;

TEST(SceneLight, VeilOpacityFollowsTheLightOffset) {
    struct Case {
        float offset;
        float alpha;
    };
    // Only negative offsets darken, and from -1 down the veil is fully opaque. Between, the curve
    // isn't a straight line: -0.5 gives about 0.78. The tiny -0.0001 counts as no change, and NaN
    // leaves the veil clear.
    for (const Case& c :
         {Case{0.0f, 0.0f}, Case{0.5f, 0.0f}, Case{-1.0f, 1.0f}, Case{-3.0f, 1.0f}, Case{-0.5f, 0.7823803f},
          Case{-0.0005f, 0.0010995f}, Case{-0.0001f, 0.0f}, Case{std::nanf(""), 0.0f}}) {
        const glm::vec4 v = scene_light::veil_colour(c.offset);
        EXPECT_NEAR(v.a, c.alpha, 2e-5f) << c.offset;
        EXPECT_EQ(glm::vec3(v), glm::vec3(0.0f)) << c.offset;
    }
}

TEST(SceneLight, TheVeilIsWrittenOnlyWhenItChanges) {
    App app;
    app.use_manual_clock();
    app.add_plugin(scene_light::SceneLightPlugin{});
    int changed = 0;
    // Runs in Last, so it counts node changes made earlier in the same update.
    app.add_systems(Last, system("watch", [&changed](World& w) {
                        changed += int(w.query<const UiNode>().changed<UiNode>().count());
                    }));
    app.update();
    app.update();
    // The first updates include the veil's own creation, which counts as a change, so counting
    // starts afresh here.
    changed = 0;
    World& w = app.world();
    const auto veils = w.query<const scene_light::Veil>().entities();
    ASSERT_EQ(veils.size(), 1u);
    const UiNode& node = *w.get<UiNode>(veils[0]);
    EXPECT_EQ(node.z_index, -10);
    EXPECT_TRUE(node.ignore_picking);
    EXPECT_EQ(node.background, glm::vec4(0.0f));

    app.update();
    app.update();
    EXPECT_EQ(changed, 0);  // no boss level: never rewritten
    critters::CritterLevel dark;
    // An offset of -1 gives alpha 1, so one update must turn the background opaque black, and the
    // next must not write it again.
    dark.light = -1.0f;
    w.insert_resource(std::move(dark));
    app.update();
    EXPECT_EQ(w.get<UiNode>(veils[0])->background, glm::vec4(0, 0, 0, 1));
    EXPECT_EQ(changed, 1);
    app.update();
    EXPECT_EQ(changed, 1);
}
