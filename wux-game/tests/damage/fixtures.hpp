#pragma once
// A headless app with the damage plug-in: the fixed loop held at the game's
// step, the queues its systems read and write, and a stand-in hero tick that
// writes the Hits of `next` (emptied as they go) in the hero's tick set.
#include <vector>

#include "engine/engine.hpp"
#include "game/audio/audio.hpp"
#include "game/combat/combat.hpp"
#include "game/damage/damage.hpp"
#include "game/effects/effects.hpp"
#include "game/hints/hints.hpp"
#include "game/monsters/monsters.hpp"
#include "game/player/player.hpp"
#include "game/player_state/player_state.hpp"

namespace wux::damage::test {

inline void damage_app(engine::App& app, std::vector<combat::Hit>& next) {
    using namespace engine;
    app.world().resource_mut<FixedTime>().set_timestep_seconds(1.0 / 30.0);
    app.world().resource_mut<FixedTime>().set_held(true);
    app.add_plugin(combat::CombatPlugin{});
    app.add_plugin(DamagePlugin{});
    app.add_message<audio::PlaySoundAt>();
    app.add_message<effects::EffectAt>();
    app.add_message<hints::ShowHint>();
    app.add_message<monsters::MonsterHit>();
    app.add_message<player_state::HurtHero>();
    app.add_message<player_state::HealPlayer>();
    app.add_systems(FixedUpdate, system("hero tick", [&next](World& w) {
                                     for (const combat::Hit& h : next) MessageWriter<combat::Hit>(w).write(h);
                                     next.clear();
                                 }).in_set(player::PlayerTick));
}

}  // namespace wux::damage::test
