// The program's entry: the command line, the game copy, every level checked,
// then the application with every module, run until its window closes.
#include <string>
#include <vector>

#include <fmt/format.h>

#include "engine/audio/audio.hpp"
#include "engine/diagnostics.hpp"
#include "engine/render/render.hpp"
#include "engine/transform.hpp"
#include "engine/window/window.hpp"
#include "game/autoshot/autoshot.hpp"
#include "game/billboard/billboard.hpp"
#include "game/bootstrap/bootstrap.hpp"
#include "game/camera/camera.hpp"
#include "game/character/character.hpp"
#include "game/collision_debug/collision_debug.hpp"
#include "game/combat/combat.hpp"
#include "game/fade/fade.hpp"
#include "game/fake_pad/fake_pad.hpp"
#include "game/familiars/familiars.hpp"
#include "game/files/files.hpp"
#include "game/flash/flash.hpp"
#include "game/frame_rate/frame_rate.hpp"
#include "game/gamma/gamma.hpp"
#include "game/frontend/frontend.hpp"
#include "game/gamma/gamma.hpp"
#include "game/hints/hints.hpp"
#include "game/hud/hud.hpp"
#include "game/level/level.hpp"
#include "game/level_material/level_material.hpp"
#include "game/levelup/levelup.hpp"
#include "game/options/options.hpp"
#include "game/particles/particles.hpp"
#include "game/party/party.hpp"
#include "game/damage/damage.hpp"
#include "game/deaths/deaths.hpp"
#include "game/monsters/monsters.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/player/player.hpp"
#include "game/power_looks/power_looks.hpp"
#include "game/projectiles/projectiles.hpp"
#include "game/player_state/player_state.hpp"
#include "game/saves/saves.hpp"
#include "game/scene_light/scene_light.hpp"
#include "game/status_hud/status_hud.hpp"
#include "game/texanim/texanim.hpp"
#include "game/tick/tick.hpp"
#include "game/viewer/viewer.hpp"
#include "game/world/world.hpp"
#include "install/install.hpp"

int main(int argc, char** argv) {
    using namespace wux;
    using engine::App;

    auto args = bootstrap::Args::parse(std::vector<std::string>(argv, argv + argc));
    if (!args) {
        // Scripts rely on command-line errors ending with status 0.
        fmt::print("{}\n", args.error());
        return 0;
    }
    auto game = bootstrap::resolve(*args, bootstrap::system_host());
    if (!game) {
        fmt::print(stderr, "{}\n", game.error());
        return 1;
    }
    {
        const install::GameInstall& g = *game;
        fmt::print("Game: {} ({}) from {} {}\n", g.title.value_or(std::string(install::kGameName)),
                   g.id.value_or("id unknown"), g.source_kind(), install::display(g.path));
        std::fflush(stdout);
        if (g.warning) fmt::print(stderr, "warning: {}\n", *g.warning);
    }

    App app;
    engine::Window window;
    window.title = std::string(install::kGameName);
    app.add_plugin(engine::TransformPlugin{})
        .add_plugin(engine::WindowPlugin{window})
        .add_plugin(engine::RenderPlugin{})
        .add_plugin(engine::AudioPlugin{});
    app.insert_resource(engine::ClearColor{bootstrap::CLEAR_COLOUR});

    // Rendering modules, the same in both modes, in this order:
    app.add_plugin(level_material::LevelMaterialPlugin{});
    app.add_plugin(gamma::GammaBlendPlugin{});
    app.add_plugin(camera::CameraPlugin{});
    app.add_plugin(character::CharacterPlugin{});
    app.add_plugin(billboard::BillboardPlugin{});
    app.add_plugin(options::OptionsPlugin{});
    app.add_plugin(texanim::TexAnimPlugin{});
    app.add_plugin(particles::ParticlesPlugin{});
    app.add_plugin(autoshot::AutoShotPlugin{});

    const bool fps = files::env_on("WUX_FPS");
    app.add_plugin(engine::DiagnosticsPlugin{.history_length = bootstrap::DIAGNOSTIC_HISTORY,
                                             .smoothing = bootstrap::DIAGNOSTIC_SMOOTHING,
                                             .log = fps});
    app.add_plugin(frame_rate::FrameRatePlugin{});
    if (fps) app.add_systems(engine::Last, engine::system(bootstrap::LogSlowFrames{}));
    if (files::env_on("WUX_MEMSTATS")) {
        bootstrap::LogMemstats memstats;
        memstats.level_materials = [](const engine::World& w) {
            const auto* store = w.get_resource<engine::Assets<level_material::LevelMaterial>>();
            return store ? store->len() : std::size_t(0);
        };
        app.add_systems(engine::Last, engine::system(std::move(memstats)));
    }

    if (args->viewer) {
        auto viewer = viewer::Viewer::create(std::move(*game), args->character, args->monster, args->variant, args->action);
        if (!viewer) {
            fmt::print(stderr, "{}\n", viewer.error());
            return 1;
        }
        // The viewer in place of the game modules; its status text offers the
        // free camera's keys, so the free camera flies from the start.
        app.insert_resource(camera::FreeLook{true});
        app.insert_resource(std::move(*viewer));
        app.add_plugin(viewer::ViewerPlugin{});
        return app.run() == 0 ? 0 : 1;
    }

    const bootstrap::StartMode start = bootstrap::start_mode(*args);
    auto loaded = level::LoadedGame::load(std::move(*game), start.level);
    if (!loaded) {
        fmt::print(stderr, "{}\n", loaded.error());
        return 1;
    }
    fmt::print("{}; starting in {}\n", loaded->summary_line(), loaded->current_name());
    std::fflush(stdout);
    for (const auto& [name, error] : loaded->failed) fmt::print(stderr, "warning: level {} failed to load: {}\n", name, error);

    party::Party party = bootstrap::first_party(loaded->install, *args, start.play_at_once);
    app.insert_resource(std::move(*loaded));
    app.insert_resource(std::move(party));

    // Game modules, in this order:
    // 1.
    app.add_plugin(world::WorldPlugin{});
    app.add_plugin(hud::HudPlugin{});
    app.add_plugin(player::PlayerPlugin{});
    app.add_plugin(combat::CombatPlugin{});
    app.add_plugin(damage::DamagePlugin{});
    app.add_plugin(play_camera::PlayCameraPlugin{});
    //    FirstPersonPlugin, GameAudioPlugin,
    //    PopulationPlugin
    app.add_plugin(collision_debug::CollisionDebugPlugin{});
    // 2. LevelIntroPlugin
    // 3. CheatsPlugin
    app.add_plugin(tick::TickPlacesPlugin{});
    app.add_plugin(monsters::MonstersPlugin{});
    app.add_plugin(projectiles::ProjectilesPlugin{});
    //    CrittersPlugin, EffectsPlugin
    app.add_plugin(deaths::DeathsPlugin{});
    app.add_plugin(flash::FlashPlugin{});
    app.add_plugin(fade::FadePlugin{});
    //    QuestPlugin
    app.add_plugin(scene_light::SceneLightPlugin{});
    app.add_plugin(saves::SavesPlugin{});
    // 5.
    app.add_plugin(player_state::PlayerStatePlugin{});
    //    ItemsPlugin, MechanicsPlugin, HazardsPlugin, BreakablesPlugin, ExitsPlugin
    app.add_plugin(hints::HintsPlugin{});
    app.add_plugin(status_hud::StatusHudPlugin{});
    app.add_plugin(power_looks::PowerLooksPlugin{});
    app.add_plugin(familiars::FamiliarsPlugin{});
    app.add_plugin(levelup::LevelUpPlugin{});
    //    FootstepsPlugin, LootPlugin, PowerMenuPlugin, RumblePlugin
    // 6.
    app.add_plugin(party::PartyPlugin{});
    app.add_plugin(fake_pad::FakePadPlugin{});
    //    OnlinePlugin, ResyncPlugin, LagSignPlugin
    // 7. WalkerPlugin, MenuArrowPlugin
    // 8. Screen2dPlugin
    app.add_plugin(frontend::FrontendPlugin{start.play_at_once});
    //    GameHudPlugin, TowerPlugin, TowerScenesPlugin, MessageBoxPlugin, PickupNoticesPlugin, ShopPlugin

    // Only a window that could not open makes the loop fail; closing it ends the game normally.
    return app.run() == 0 ? 0 : 1;
}
