/*
 * Hooks the hazards into the app: their hash joins the online checksum, a changed level population
 * rebuilds them, and both fixed-tick systems run after the heroes' and items' ticks.
 */
#include "game/audio/audio.hpp"
#include "game/hazards/hazards.hpp"
#include "game/hints/hints.hpp"
#include "game/items/items.hpp"
#include "game/online/online.hpp"
#include "game/player/player.hpp"
#include "game/population/population.hpp"

namespace wux::hazards {

void HazardsPlugin::build(engine::App& app) {
    using namespace engine;
    online::add_checksum(app, online::SyncPart::Hazards, &sync_hash);
    app.add_systems(Update, system<&setup>().run_if(resource_changed<population::LevelPopulation>()));
    // After the heroes' tick and the item tick, which plays the tiles' actions out.
    app.add_systems(FixedUpdate, system<&tiles>()
                                     .writes<player_state::HurtHero, audio::PlaySoundAt, hints::ShowHint>()
                                     .after(player::PlayerTick)
                                     .after(items::ItemTickSet));
    // Ordered like `tiles` against the other sets, but nothing here orders the two against each
    // other; `walls` writes a different message.
    app.add_systems(
        FixedUpdate,
        system<&walls>().writes<player_state::DamagePlayer>().after(player::PlayerTick).after(items::ItemTickSet));
}

}  // namespace wux::hazards
