// Where the wizard's scene stands in the game's fixed tick, as the program
// entry assembles the plug-ins: after the caption step it waits on, before
// the camera that carries out its cuts in the same tick.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/app.hpp"
#include "../whole_game.hpp"

using namespace wux;

namespace {

// The place of the one system whose name ends with `name`.
std::ptrdiff_t place(const std::vector<std::string>& order, const std::string& name) {
    std::ptrdiff_t found = -1;
    for (std::size_t i = 0; i < order.size(); ++i) {
        const std::string& s = order[i];
        if (s.size() >= name.size() && s.compare(s.size() - name.size(), name.size(), name) == 0) {
            EXPECT_EQ(found, -1) << name << " names more than one system";
            found = std::ptrdiff_t(i);
        }
    }
    return found;
}

}  // namespace

TEST(WizardSceneSchedule, AfterTheCaptionsBeforeTheCamera) {
    const auto app = test::whole_game();
    engine::Schedule* fixed = app->world().schedules().find(engine::FixedUpdate);
    ASSERT_TRUE(fixed);
    const std::vector<std::string> order = fixed->order_names();
    const std::ptrdiff_t scene = place(order, "tower_scenes::run_scene");
    const std::ptrdiff_t captions = place(order, "message_box::tick_captions");
    const std::ptrdiff_t camera = place(order, "play_camera::tick");
    ASSERT_GE(scene, 0);
    ASSERT_GE(captions, 0);
    ASSERT_GE(camera, 0);
    EXPECT_LT(captions, scene);
    EXPECT_LT(scene, camera);
}
