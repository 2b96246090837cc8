// The breakables' plug-in: their message and their systems' places in the
// schedule.
#include "game/breakables/breakables.hpp"
#include "game/damage/damage.hpp"
#include "game/hints/hints.hpp"
#include "game/online/online.hpp"
#include "game/player/player.hpp"
#include "game/population/population.hpp"

namespace wux::breakables {

// Most of the ordering below keeps one tick's blows consistent: shapes move first, the player's
// tick follows, then blows are taken, and chests and blasts wait for the items' own tick.
void BreakablesPlugin::build(engine::App& app) const {
    using namespace engine;
    app.add_message<BlastItem>();
    // The checksum takes its word from `sync_hash`, so whatever that function leaves out cannot
    // show up as a divergence here.
    online::add_checksum(app, online::SyncPart::Breakables, &sync_hash);
    online::add_diverge(app, online::kDivergeBarrel, [](World& world, std::string_view) { test_diverge(world); });
    // Breakables are made from the built items, so this must come after both item systems, and it
    // runs again whenever the level population resource changes.
    app.add_systems(Update, system<&setup>()
                                .after(label_of<&items::build_items>())
                                .after(label_of<&items::attach_models>())
                                .run_if(resource_changed<population::LevelPopulation>()));
    app.add_systems(FixedUpdate, system<&follow>().before(player::PlayerTick));
    // The chain lets a flash flag set by a hit be seen in the same tick.
    app.add_systems(FixedUpdate,
                    chain(system("breakables::hits", Hits{})
                              .reads<combat::Hit>()
                              .writes<effects::EffectAt, audio::PlaySoundAt, hints::ShowHint, effects::ExplosionAt>(),
                          system("breakables::flash_obstacles", FlashObstacles{}))
                        .after(player::PlayerTick)
                        .before(label_of<damage::ApplyHits>()));
    // Explosions run before new blasts are taken, so a chest armed by a blast here is first seen
    // by `chest_explosions` on the next tick.
    app.add_systems(FixedUpdate,
                    chain(system<&chest_explosions>()
                              .writes<effects::EffectAt, audio::PlaySoundAt, hints::ShowHint, effects::ExplosionAt>(),
                          system("breakables::blasted_items", BlastedItems{})
                              .reads<BlastItem>()
                              .writes<effects::EffectAt, audio::PlaySoundAt, hints::ShowHint, effects::ExplosionAt>())
                        .after(items::ItemTickSet));
    app.add_systems(FixedUpdate, system<&let_out_of_chests>().after(items::ItemTickSet));
}

}  // namespace wux::breakables
