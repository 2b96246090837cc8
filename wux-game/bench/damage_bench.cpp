// The damage code's fixed tick: four heroes landing four blows each on a
// level of 100 monsters with their sounds, every blow a sound, a hit effect
// and experience for its striker.
#include <benchmark/benchmark.h>

#include "engine/engine.hpp"
#include "formats/tables/enemy.hpp"
#include "game/audio/audio.hpp"
#include "game/combat/combat.hpp"
#include "game/damage/damage.hpp"
#include "game/effects/effects.hpp"
#include "game/hints/hints.hpp"
#include "game/monsters/monsters.hpp"
#include "game/party/party.hpp"
#include "game/player/player.hpp"
#include "game/player_state/player_state.hpp"

namespace {

using namespace wux;

// No plugins run here, so the message queues, the monster level and the party are inserted by hand
// before the first blow.
void BM_ApplyHits(benchmark::State& state) {
    engine::World world;
    world.insert_resource(engine::Messages<combat::Hit>{});
    world.insert_resource(engine::Messages<audio::PlaySoundAt>{});
    world.insert_resource(engine::Messages<effects::EffectAt>{});
    world.insert_resource(engine::Messages<hints::ShowHint>{});
    monsters::MonsterLevel level;
    level.tuning = monsters::fixed_tuning(nullptr);
    level.letter = 'A';
    // Slot 1 of the sounds matches the enemy number given to the monsters below.
    level.sounds[1] =
        std::make_shared<const formats::MonsterSounds>(*formats::enemy::monster_sounds(1, 0, "TRO", -1, 'A'));
    world.insert_resource(std::move(level));
    party::Party party;
    std::vector<engine::Entity> heroes;
    // The same slot number goes to the party member and to the spawned player, which ties each
    // striker to its record.
    for (std::size_t slot = 0; slot < party::kSlots; ++slot) {
        party.join(slot, party::Member{"WAR", "BLU", "H", player_state::PlayerState::fresh("WAR", {}), {}});
        heroes.push_back(world.spawn(player::Player::spawned(slot, {0, 0, 0}, 0.0f, {})));
    }
    world.insert_resource(std::move(party));
    std::vector<engine::Entity> targets;
    for (int i = 0; i < 100; ++i) {
        monsters::Monster m;
        m.enemy = 1;
        m.tier = 2;
        m.grade = 2;
        // Blows of 11 are tiny beside this, so the monsters are not worn down during a run and the
        // ticks stay alike.
        m.hit_points = 1e9f;
        m.body_size = 3.0f;
        m.position = {float(i % 10) * 4.0f, 0.0f, float(i / 10) * 4.0f};
        targets.push_back(world.spawn(m, combat::Targetable{}));
    }
    damage::ApplyHits apply;
    // Runs on across ticks, so the blows move over the whole crowd. The first tick strikes
    // monsters 0 to 15, the second 16 to 31, and the seventh 96 to 99 and then 0 to 11.
    std::size_t next = 0;
    for (auto _ : state) {
        auto& hits = world.resource_mut<engine::Messages<combat::Hit>>();
        for (engine::Entity hero : heroes) {
            for (int k = 0; k < 4; ++k) {
                const engine::Entity t = targets[next++ % targets.size()];
                hits.write({t, hero, 11.0f, 0, {0.2f, 0.0f, 0.4f}, {1, 2, 3}, combat::TargetKind::Monster, false});
            }
        }
        apply(world);
        world.apply_commands();
        // Hits age by the normal queue update, while the sounds and effects are emptied outright,
        // since nothing here reads them and they would otherwise pile up.
        world.resource_mut<engine::Messages<combat::Hit>>().update();
        world.resource_mut<engine::Messages<audio::PlaySoundAt>>().clear();
        world.resource_mut<engine::Messages<effects::EffectAt>>().clear();
    }
    // Four heroes with four blows each make 16, so the reported rate is blows per second, not
    // ticks.
    state.SetItemsProcessed(state.iterations() * 16);
}
BENCHMARK(BM_ApplyHits);

}  // namespace
