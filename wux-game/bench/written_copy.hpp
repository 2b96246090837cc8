#pragma once
// A game copy written to a temporary folder once per benchmark run, and
// opened afresh by each benchmark that reads it; a headless app that builds
// its levels.
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "engine/app.hpp"
#include "engine/render/render.hpp"
#include "engine/transform.hpp"
#include "game/level/level.hpp"
#include "game/level_material/level_material.hpp"
#include "game/texanim/texanim.hpp"
#include "game/world/world.hpp"
#include "install/install.hpp"
#include "testkit/game_copy.hpp"
#include "testkit/temp_dir.hpp"

namespace wux::bench {

class WrittenCopy {
public:
    explicit WrittenCopy(const testkit::GameCopy& copy) : folder_(dir_.path() / "game") {
        testkit::write_extracted(folder_, copy);
    }
    // Ends the run when the copy does not open: every figure would be wrong.
    install::GameInstall open() const {
        auto g = install::GameInstall::locate(folder_);
        if (!g) std::abort();
        return std::move(*g);
    }

private:
    testkit::TempDir dir_;
    std::filesystem::path folder_;
};

// A headless app on the copy, starting in `level`, with what a level build
// needs; the caller adds its own plug-ins, then the first update builds the
// level. None when the copy's levels do not load.
inline std::unique_ptr<engine::App> level_app(const WrittenCopy& copy, const std::string& level) {
    auto game = level::LoadedGame::load(copy.open(), level);
    if (!game) return nullptr;
    auto app = std::make_unique<engine::App>();
    app->use_manual_clock();
    app->add_plugin(engine::TransformPlugin{});
    app->init_asset<engine::Mesh>().init_asset<engine::Image>();
    app->add_plugin(engine::MaterialPlugin<level_material::LevelMaterial>{});
    app->add_plugin(texanim::TexAnimPlugin{});
    app->insert_resource(std::move(*game));
    app->add_plugin(world::WorldPlugin{});
    return app;
}

}  // namespace wux::bench
