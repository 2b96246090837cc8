// Where the wizard's scene stands in the game's fixed tick, as the program
// entry assembles the plug-ins: after the caption step it waits on, before
// the camera that carries out its cuts in the same tick.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/app.hpp"
#include "../whole_game.hpp"

using namespace wux;

using test::place;

TEST(WizardSceneSchedule, AfterTheCaptionsBeforeTheCamera) {
    const std::vector<std::string> order = test::fixed_order();
    const std::ptrdiff_t scene = place(order, "tower_scenes::run_scene");
    const std::ptrdiff_t captions = place(order, "message_box::tick_captions");
    const std::ptrdiff_t camera = place(order, "play_camera::tick");
    ASSERT_GE(scene, 0);
    ASSERT_GE(captions, 0);
    ASSERT_GE(camera, 0);
    EXPECT_LT(captions, scene);
    EXPECT_LT(scene, camera);
}
