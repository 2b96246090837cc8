#pragma once
// What the missile systems share: the monsters' missile models (the level
// set-up's and the launcher's) and the message writer.
#include <cstdint>

#include "game/projectiles/projectiles.hpp"

namespace wux::formats {
struct LevelEnemies;
}

namespace wux::projectiles {

// The model of a monster's missile: the level's folders of the enemy, then
// its own name; null when none has it (said once).
SharedModel monster_missile_model(engine::World& world, const install::GameInstall& install,
                                  const formats::LevelEnemies* enemies, std::int32_t enemy, MissileKind kind);
// The entry of MissileModels, made when the level set-up did not make it.
SharedModel missile_model_for(engine::World& world, std::int32_t enemy, MissileKind kind);

}  // namespace wux::projectiles
