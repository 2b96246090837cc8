// Where the HUD's drawing stands in the game's frame, as the program entry
// assembles the plug-ins: after the front end's step and after the
// between-levels screen's drawing, so that the panels lie over it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/app.hpp"
#include "engine/audio/audio.hpp"
#include "engine/render/render.hpp"
#include "engine/transform.hpp"
#include "game/bootstrap/bootstrap.hpp"
#include "../whole_game.hpp"

using namespace wux;

namespace {

std::vector<std::string> update_order() {
    const auto app = test::whole_game();
    engine::Schedule* update = app->world().schedules().find(engine::Update);
    return update ? update->order_names() : std::vector<std::string>{};
}

std::ptrdiff_t place(const std::vector<std::string>& order, const std::string& name) {
    for (std::size_t i = 0; i < order.size(); ++i)
        if (order[i].ends_with(name)) return std::ptrdiff_t(i);
    return -1;
}

}  // namespace

TEST(GameHudSchedule, TheHudDrawsAfterTheFrontEndAndTheBetweenLevelsScreen) {
    const std::vector<std::string> order = update_order();
    for (const char* before : {"frontend::run", "shop::draw_screen", "shop::play_sounds"})
        for (const char* hud : {"game_hud::draw", "game_hud::draw_hourglass"}) {
            const std::ptrdiff_t b = place(order, before), h = place(order, hud);
            ASSERT_GE(b, 0) << before;
            ASSERT_GE(h, 0) << hud;
            EXPECT_LT(b, h) << hud << " runs before " << before;
        }
}
