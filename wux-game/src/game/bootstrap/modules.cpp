// The one list of the game's plug-ins and their order.
#include "engine/diagnostics.hpp"
#include "game/audio/audio.hpp"
#include "game/autoshot/autoshot.hpp"
#include "game/billboard/billboard.hpp"
#include "game/bootstrap/bootstrap.hpp"
#include "game/camera/camera.hpp"
#include "game/breakables/breakables.hpp"
#include "game/character/character.hpp"
#include "game/cheats/cheats.hpp"
#include "game/collision_debug/collision_debug.hpp"
#include "game/combat/combat.hpp"
#include "game/critters/critters.hpp"
#include "game/damage/damage.hpp"
#include "game/deaths/deaths.hpp"
#include "game/effects/effects.hpp"
#include "game/exits/exits.hpp"
#include "game/fade/fade.hpp"
#include "game/fake_pad/fake_pad.hpp"
#include "game/frame_rate/frame_rate.hpp"
#include "game/first_person/first_person.hpp"
#include "game/familiars/familiars.hpp"
#include "game/flash/flash.hpp"
#include "game/font/font.hpp"
#include "game/frontend/frontend.hpp"
#include "game/game_hud/game_hud.hpp"
#include "game/level_intro/level_intro.hpp"
#include "game/gamma/gamma.hpp"
#include "game/items/items.hpp"
#include "game/lag_sign/lag_sign.hpp"
#include "game/hazards/hazards.hpp"
#include "game/hints/hints.hpp"
#include "game/hud/hud.hpp"
#include "game/level_material/level_material.hpp"
#include "game/levelup/levelup.hpp"
#include "game/footsteps/footsteps.hpp"
#include "game/loot/loot.hpp"
#include "game/mechanics/mechanics.hpp"
#include "game/menu_arrow/menu_arrow.hpp"
#include "game/message_box/message_box.hpp"
#include "game/monsters/monsters.hpp"
#include "game/online/online.hpp"
#include "game/resync/resync.hpp"
#include "game/options/options.hpp"
#include "game/particles/particles.hpp"
#include "game/pickup_notices/pickup_notices.hpp"
#include "game/party/party.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/player/player.hpp"
#include "game/player_state/player_state.hpp"
#include "game/population/population.hpp"
#include "game/power_looks/power_looks.hpp"
#include "game/power_menu/power_menu.hpp"
#include "game/projectiles/projectiles.hpp"
#include "game/quest/quest.hpp"
#include "game/rumble/rumble.hpp"
#include "game/saves/saves.hpp"
#include "game/scene_light/scene_light.hpp"
#include "game/shop/shop.hpp"
#include "game/status_hud/status_hud.hpp"
#include "game/texanim/texanim.hpp"
#include "game/tick/tick.hpp"
#include "game/tower/tower.hpp"
#include "game/tower_scenes/tower_scenes.hpp"
#include "game/walker/walker.hpp"
#include "game/world/world.hpp"

namespace wux::bootstrap {

// The drawing modules go in first, so they come before the diagnostics and the frame rate wherever
// the schedule has to break a tie.
void add_common_modules(engine::App& app, bool log_fps) {
    add_view_modules(app);
    // The smoothing is 2 / (120 + 1), about 0.0165, the usual weight for a moving average over 120
    // samples. It is written as a number of its own, so a new history length calls for a new
    // weight too. log_fps changes just the logging; the module is added either way.
    add_module(app, engine::DiagnosticsPlugin{
                        .history_length = kDiagnosticHistory, .smoothing = kDiagnosticSmoothing, .log = log_fps});
    add_module(app, frame_rate::FrameRatePlugin{});
}

// Shared by the game and the viewer, so a module that needs a level or a party does not belong
// here. add_module also records each type name, which means that moving a line changes both the
// tie order and the list the order test reads.
void add_view_modules(engine::App& app) {
    add_module(app, level_material::LevelMaterialPlugin{});
    add_module(app, gamma::GammaBlendPlugin{});
    add_module(app, camera::CameraPlugin{});
    add_module(app, character::CharacterPlugin{});
    // face_camera names its place before the dirty-tree marking itself, so that order holds
    // wherever this line stands. Its order against other PostUpdate systems that name no
    // constraint does depend on the line.
    add_module(app, billboard::BillboardPlugin{});
    add_module(app, options::OptionsPlugin{});
    add_module(app, texanim::TexAnimPlugin{});
    add_module(app, particles::ParticlesPlugin{});
    add_module(app, autoshot::AutoShotPlugin{});
}

// The order of these calls is part of how the game behaves: two systems with no constraint between
// them run in the order their modules were added. A new module in the middle leaves the existing
// ones in the same order among themselves, while moving one can change the outcome of a tick. The
// numbered comments only mark groups and no code reads them. The common modules are not added
// here, so the caller decides which list goes first.
void add_game_modules(engine::App& app, bool play_at_once) {
    // 1.
    add_module(app, world::WorldPlugin{});
    add_module(app, hud::HudPlugin{});
    add_module(app, player::PlayerPlugin{});
    add_module(app, combat::CombatPlugin{});
    // An example of a tie: where a system of the combat module and one of the damage module have
    // no stated order, combat goes first because its line is above. Swapping the two lines would
    // turn that round without any error.
    add_module(app, damage::DamagePlugin{});
    add_module(app, play_camera::PlayCameraPlugin{});
    add_module(app, first_person::FirstPersonPlugin{});
    add_module(app, audio::GameAudioPlugin{});
    add_module(app, population::PopulationPlugin{});
    add_module(app, collision_debug::CollisionDebugPlugin{});
    // 2.
    add_module(app, level_intro::LevelIntroPlugin{});
    // 3.
    add_module(app, cheats::CheatsPlugin{});
    // Where one system must run before another, state it with a constraint, as BillboardPlugin
    // does; the place in this list settles just what the constraints leave open.
    add_module(app, tick::TickPlacesPlugin{});
    add_module(app, monsters::MonstersPlugin{});
    add_module(app, projectiles::ProjectilesPlugin{});
    add_module(app, critters::CrittersPlugin{});
    add_module(app, effects::EffectsPlugin{});
    add_module(app, deaths::DeathsPlugin{});
    add_module(app, flash::FlashPlugin{});
    add_module(app, fade::FadePlugin{});
    add_module(app, quest::QuestPlugin{});
    add_module(app, scene_light::SceneLightPlugin{});
    add_module(app, saves::SavesPlugin{});
    // 5.
    add_module(app, player_state::PlayerStatePlugin{});
    add_module(app, items::ItemsPlugin{});
    add_module(app, mechanics::MechanicsPlugin{});
    add_module(app, hazards::HazardsPlugin{});
    add_module(app, breakables::BreakablesPlugin{});
    add_module(app, exits::ExitsPlugin{});
    add_module(app, hints::HintsPlugin{});
    add_module(app, status_hud::StatusHudPlugin{});
    add_module(app, power_looks::PowerLooksPlugin{});
    add_module(app, familiars::FamiliarsPlugin{});
    add_module(app, levelup::LevelUpPlugin{});
    add_module(app, footsteps::FootstepsPlugin{});
    add_module(app, loot::LootPlugin{});
    add_module(app, power_menu::PowerMenuPlugin{});
    add_module(app, rumble::RumblePlugin{});
    // 6.
    add_module(app, party::PartyPlugin{});
    add_module(app, fake_pad::FakePadPlugin{});
    add_module(app, online::OnlinePlugin{});
    add_module(app, resync::ResyncPlugin{});
    add_module(app, lag_sign::LagSignPlugin{});
    // 7.
    add_module(app, walker::WalkerPlugin{});
    add_module(app, menu_arrow::MenuArrowPlugin{});
    // 8.
    add_module(app, font::Screen2dPlugin{});
    // The one module here that takes a setting. The flag comes from start_mode: `--name` alone
    // makes it true, no options make it false. first_party takes the same flag and leaves the
    // party empty when it is false, so both need the same value. The modules and their order do
    // not depend on it.
    add_module(app, frontend::FrontendPlugin{play_at_once});
    add_module(app, game_hud::GameHudPlugin{});
    add_module(app, tower::TowerPlugin{});
    add_module(app, tower_scenes::TowerScenesPlugin{});
    add_module(app, message_box::MessageBoxPlugin{});
    add_module(app, pickup_notices::PickupNoticesPlugin{});
    // Last in this list, so its systems lose ties against those of the modules above.
    add_module(app, shop::ShopPlugin{});
}

}  // namespace wux::bootstrap
