// The one list of the game's plug-ins and their order.
#include "game/audio/audio.hpp"
#include "game/autoshot/autoshot.hpp"
#include "game/billboard/billboard.hpp"
#include "game/bootstrap/bootstrap.hpp"
#include "game/camera/camera.hpp"
#include "game/breakables/breakables.hpp"
#include "game/character/character.hpp"
#include "game/collision_debug/collision_debug.hpp"
#include "game/combat/combat.hpp"
#include "game/critters/critters.hpp"
#include "game/damage/damage.hpp"
#include "game/deaths/deaths.hpp"
#include "game/effects/effects.hpp"
#include "game/exits/exits.hpp"
#include "game/fade/fade.hpp"
#include "game/fake_pad/fake_pad.hpp"
#include "game/first_person/first_person.hpp"
#include "game/familiars/familiars.hpp"
#include "game/flash/flash.hpp"
#include "game/frontend/frontend.hpp"
#include "game/gamma/gamma.hpp"
#include "game/items/items.hpp"
#include "game/hazards/hazards.hpp"
#include "game/hints/hints.hpp"
#include "game/hud/hud.hpp"
#include "game/level_material/level_material.hpp"
#include "game/levelup/levelup.hpp"
#include "game/loot/loot.hpp"
#include "game/mechanics/mechanics.hpp"
#include "game/message_box/message_box.hpp"
#include "game/monsters/monsters.hpp"
#include "game/options/options.hpp"
#include "game/particles/particles.hpp"
#include "game/pickup_notices/pickup_notices.hpp"
#include "game/party/party.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/player/player.hpp"
#include "game/player_state/player_state.hpp"
#include "game/population/population.hpp"
#include "game/power_looks/power_looks.hpp"
#include "game/projectiles/projectiles.hpp"
#include "game/saves/saves.hpp"
#include "game/scene_light/scene_light.hpp"
#include "game/status_hud/status_hud.hpp"
#include "game/texanim/texanim.hpp"
#include "game/tick/tick.hpp"
#include "game/world/world.hpp"

namespace wux::bootstrap {

void add_view_modules(engine::App& app) {
    app.add_plugin(level_material::LevelMaterialPlugin{});
    app.add_plugin(gamma::GammaBlendPlugin{});
    app.add_plugin(camera::CameraPlugin{});
    app.add_plugin(character::CharacterPlugin{});
    app.add_plugin(billboard::BillboardPlugin{});
    app.add_plugin(options::OptionsPlugin{});
    app.add_plugin(texanim::TexAnimPlugin{});
    app.add_plugin(particles::ParticlesPlugin{});
    app.add_plugin(autoshot::AutoShotPlugin{});
}

void add_game_modules(engine::App& app, bool play_at_once) {
    // 1.
    app.add_plugin(world::WorldPlugin{});
    app.add_plugin(hud::HudPlugin{});
    app.add_plugin(player::PlayerPlugin{});
    app.add_plugin(combat::CombatPlugin{});
    app.add_plugin(damage::DamagePlugin{});
    app.add_plugin(play_camera::PlayCameraPlugin{});
    app.add_plugin(first_person::FirstPersonPlugin{});
    //    GameAudioPlugin (until it is built, its plug-in registers the sound requests)
    app.add_plugin(audio::AudioPlugin{});
    app.add_plugin(population::PopulationPlugin{});
    app.add_plugin(collision_debug::CollisionDebugPlugin{});
    // 2. LevelIntroPlugin
    // 3. CheatsPlugin
    app.add_plugin(tick::TickPlacesPlugin{});
    app.add_plugin(monsters::MonstersPlugin{});
    app.add_plugin(projectiles::ProjectilesPlugin{});
    app.add_plugin(critters::CrittersPlugin{});
    app.add_plugin(effects::EffectsPlugin{});
    app.add_plugin(deaths::DeathsPlugin{});
    app.add_plugin(flash::FlashPlugin{});
    app.add_plugin(fade::FadePlugin{});
    //    QuestPlugin
    app.add_plugin(scene_light::SceneLightPlugin{});
    app.add_plugin(saves::SavesPlugin{});
    // 5.
    app.add_plugin(player_state::PlayerStatePlugin{});
    app.add_plugin(items::ItemsPlugin{});
    app.add_plugin(mechanics::MechanicsPlugin{});
    app.add_plugin(hazards::HazardsPlugin{});
    app.add_plugin(breakables::BreakablesPlugin{});
    app.add_plugin(exits::ExitsPlugin{});
    app.add_plugin(hints::HintsPlugin{});
    app.add_plugin(status_hud::StatusHudPlugin{});
    app.add_plugin(power_looks::PowerLooksPlugin{});
    app.add_plugin(familiars::FamiliarsPlugin{});
    app.add_plugin(levelup::LevelUpPlugin{});
    app.add_plugin(loot::LootPlugin{});
    //    FootstepsPlugin, PowerMenuPlugin, RumblePlugin
    // 6.
    app.add_plugin(party::PartyPlugin{});
    app.add_plugin(fake_pad::FakePadPlugin{});
    //    OnlinePlugin, ResyncPlugin, LagSignPlugin
    // 7. WalkerPlugin, MenuArrowPlugin
    // 8. Screen2dPlugin
    app.add_plugin(frontend::FrontendPlugin{play_at_once});
    //    GameHudPlugin, TowerPlugin, TowerScenesPlugin
    app.add_plugin(message_box::MessageBoxPlugin{});
    app.add_plugin(pickup_notices::PickupNoticesPlugin{});
    //    ShopPlugin
}

}  // namespace wux::bootstrap
