/*
 * Hooks the mechanisms into the app. A changed level population rebuilds them, the fixed tick
 * advances them after the player's tick, and pose_groups writes the result into the groups'
 * Transforms. The online hooks hash their state and can make it diverge on purpose.
 */
#include "game/audio/audio.hpp"
#include "game/effects/effects.hpp"
#include "game/mechanics/mechanics.hpp"
#include "game/message_box/message_box.hpp"
#include "game/online/online.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/player/player.hpp"
#include "game/population/population.hpp"
#include "game/tick/tick.hpp"

namespace wux::mechanics {

void MechanicsPlugin::build(engine::App& app) {
    using namespace engine;
    online::add_checksum(app, online::SyncPart::Mechanics, [](World& world) {
        const auto* m = world.get_resource<Mechanics>();
        // A world without mechanisms hashes to 0.
        return m ? m->sync_hash() : 0;
    });
    online::add_diverge(app, online::kDivergeMover, [](World& world, std::string_view) {
        if (auto* m = world.get_resource_mut<Mechanics>()) m->test_diverge();
    });
    app.add_systems(Update, system<&setup>().run_if(resource_changed<population::LevelPopulation>()));
    app.add_systems(FixedUpdate, system<&tick>()
                                     .writes<play_camera::Shake, play_camera::StartCut, message_box::ShowMessage,
                                             effects::WorldBurst, audio::PlaySoundAt, audio::LoopSoundAt>()
                                     .after(player::PlayerTick));
    // Posing is registered in two schedules, so the Transforms are written in Update and again at
    // the Movers place of FixedPreUpdate.
    app.add_systems(Update, system<&pose_groups>());
    app.add_systems(FixedPreUpdate, system<&pose_groups>().in_set(tick::TickPlaces::Movers));
}

}  // namespace wux::mechanics
