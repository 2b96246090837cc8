// The effects module's plug-in: its messages, resources and systems.
#include "engine/log.hpp"
#include "game/breakables/breakables.hpp"
#include "game/critters/critters.hpp"
#include "game/effects/effects.hpp"
#include "game/effects/loader.hpp"
#include "game/effects/magic.hpp"
#include "game/loot/loot.hpp"
#include "game/mechanics/mechanics.hpp"
#include "game/monsters/monsters.hpp"
#include "game/online/online.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/population/population.hpp"
#include "game/projectiles/projectiles.hpp"

namespace wux::effects {

namespace {
constexpr std::size_t kEffectsRoom = 64;
}  // namespace

void setup_level(engine::World& world) {
    detail::Loader loader(world);
    std::size_t found = 0;
    for (std::string_view name : kPreloaded)
        if (loader.effect(name)) found += 1;
    engine::log::debug("effects", "{} of the weapons bank's {} blast effects loaded", found, kPreloaded.size());
}

void EffectsPlugin::build(engine::App& app) {
    using namespace engine;
    // The effects a fight has alive at once, with their storage made here
    // rather than at the first effect (the level's set-up gives the room of
    // its bodies: monsters::make_room_for_bodies).
    app.world().reserve<OneShot>(kEffectsRoom);
    online::add_checksum(app, online::SyncPart::Blasts, &blasts_key);
    app.add_message<UsePotion>();
    app.add_message<StrikePotion>();
    app.add_message<BlastAt>();
    app.add_message<SweepItems>();
    app.add_message<CritterBlast>();
    app.add_message<BankEffect>();
    app.add_message<EffectAt>();
    app.add_message<WorldBurst>();
    app.add_message<ExplosionAt>();
    app.add_message<NextStage>();
    app.add_message<BreathAt>();
    app.add_message<ChopAt>();
    app.add_message<EffectOn>(kEffectsRoom);
    app.init_resource<EffectModels>();
    app.init_resource<PotionCycle>();
    app.add_systems(
        FixedUpdate,
        chain(system("effects::use_potions", UsePotions{}).reads<UsePotion>().writes<BlastAt, audio::PlaySoundAt>(),
              system("effects::set_off_potions", SetOffPotions{})
                  .reads<StrikePotion>()
                  .writes<BlastAt, audio::PlaySoundAt, hints::ShowHint>(),
              system("effects::spawn_blasts", SpawnBlasts{}).reads<BlastAt>(),
              system("effects::sweep_items", SweepItemsSystem{}).reads<SweepItems>(),
              system("effects::critter_blasts", CritterBlasts{}).reads<CritterBlast>(),
              system("effects::spawn_explosions", SpawnExplosions{})
                  .reads<ExplosionAt, NextStage>()
                  .writes<audio::PlaySoundAt>(),
              system("effects::spawn_breaths", SpawnBreaths{}).reads<BreathAt>().writes<audio::PlaySoundAt>(),
              system("effects::spawn_chops", SpawnChops{})
                  .reads<ChopAt>()
                  .writes<audio::PlaySoundAt, play_camera::Shake>(),
              system<&tick_blasts>()
                  .writes<combat::Hit, breakables::BlastItem, StrikePotion, player_state::HurtHero, NextStage>(),
              system("effects::spawn_one_shots", SpawnOneShots{}).reads<EffectAt, WorldBurst, EffectOn, BankEffect>(),
              system<&tick_one_shots>())
            .after(monsters::MonsterTick)
            // Whatever asks for an effect during a tick gets it in
            // that tick: missiles, mechanisms, the critters'
            // blasts, barrels and chests, and the boss's loot all
            // write before the chain reads. Blast hits on barrels
            // and items are read by the breakables one tick later.
            .after(label_of<projectiles::Fly>())
            .after(label_of<&mechanics::tick>())
            .after(label_of<&critters::rock_blows>())
            .after(label_of<breakables::Hits>())
            .after(label_of<breakables::BlastedItems>())
            .after(label_of<loot::SprayLoot>()));
    app.add_systems(
        Update, system("effects::setup_level", SetupLevel{}).run_if(resource_changed<population::LevelPopulation>()));
    app.add_systems(Update, system("effects::follow_blasts", FollowBlasts{}));
    app.init_resource<EffectsToLoad>();
    app.add_systems(Update, system("effects::load_effects", load_effects));
}

}  // namespace wux::effects
