#pragma once
// The whole game's modules in an app without a window, finished: what the
// tests of the schedules' order and of the message uses look at.
#include <memory>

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

}  // namespace wux::test
