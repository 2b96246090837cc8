#pragma once
// The whole game's modules in an app without a window, finished: what the
// tests of the schedules' order and of the message uses look at, and the
// lookups of those order tests.
#include <cstddef>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "engine/app.hpp"
#include "engine/audio/audio.hpp"
#include "engine/render/render.hpp"
#include "engine/transform.hpp"
#include "game/bootstrap/bootstrap.hpp"

namespace wux::test {

inline std::unique_ptr<engine::App> whole_game() {
    auto app = std::make_unique<engine::App>();
    app->add_plugin(engine::TransformPlugin{})
        .add_plugin(engine::RenderPlugin{})
        .add_plugin(engine::AudioPlugin{.silent = true});
    bootstrap::add_view_modules(*app);
    bootstrap::add_game_modules(*app, false);
    app->finish();
    return app;
}

// The whole game's fixed-tick systems in their order; none without the schedule.
inline std::vector<std::string> fixed_order() {
    const auto app = whole_game();
    engine::Schedule* fixed = app->world().schedules().find(engine::FixedUpdate);
    if (!fixed) return {};
    return fixed->order_names();
}

// The place of the one system whose name ends with `name`; -1 when none does.
inline std::ptrdiff_t place(const std::vector<std::string>& order, std::string_view name) {
    std::ptrdiff_t found = -1;
    for (std::size_t i = 0; i < order.size(); ++i) {
        if (order[i].ends_with(name)) {
            EXPECT_EQ(found, -1) << name << " names more than one system";
            found = std::ptrdiff_t(i);
        }
    }
    return found;
}

}  // namespace wux::test
