#pragma once
// The message queues a bare test world needs. In the game the module that
// reads a message type registers it; a test that builds a world with only
// the modules under test (or calls their ticks directly) leaves the readers
// out, so it registers here what the game's modules write for one another.

#include "engine/messages.hpp"
#include "engine/world.hpp"
#include "game/audio/audio.hpp"
#include "game/breakables/breakables.hpp"
#include "game/combat/combat.hpp"
#include "game/effects/effects.hpp"
#include "game/effects/magic.hpp"
#include "game/exits/exits.hpp"
#include "game/hints/hints.hpp"
#include "game/loot/loot.hpp"
#include "game/message_box/message_box.hpp"
#include "game/monsters/monsters.hpp"
#include "game/pickup_notices/pickup_notices.hpp"
#include "game/play_camera/play_camera.hpp"
#include "game/player/player.hpp"
#include "game/player_state/player_state.hpp"
#include "game/projectiles/projectiles.hpp"
#include "game/world/world.hpp"

namespace wux::test {

template <class... T>
void register_messages(engine::World& world) {
    (engine::register_message<T>(world), ...);
}

inline void bare_world_messages(engine::World& world) {
    register_messages<audio::PlaySoundAt, audio::LoopSoundAt, audio::QueueVoice, audio::QueueHeroLine, hints::ShowHint,
                      message_box::ShowMessage, pickup_notices::PickupNotice>(world);
    register_messages<exits::ChangeLevelTo, exits::CoinTaken, exits::SecretExitTaken, world::ChangeLevel>(world);
    register_messages<combat::Hit, monsters::MonsterHit, monsters::DeathDrain, projectiles::HeroShot,
                      projectiles::MonsterShot, breakables::BlastItem, loot::BossLoot>(world);
    register_messages<effects::EffectAt, effects::EffectOn, effects::ExplosionAt, effects::BlastAt,
                      effects::StrikePotion, effects::CritterBlast, effects::BankEffect, effects::WorldBurst,
                      effects::NextStage, effects::SweepItems, effects::UsePotion, effects::BreathAt, effects::ChopAt>(
        world);
    register_messages<player_state::HurtHero, player_state::DamagePlayer, player_state::HealPlayer,
                      player_state::SpendPower, player_state::PartyChange, play_camera::Shake, play_camera::StartCut,
                      player::GrabHero, player::ThrowHero, player::ReleaseHero>(world);
}

}  // namespace wux::test
