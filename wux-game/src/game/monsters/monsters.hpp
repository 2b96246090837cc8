#pragma once
// The monsters' bookkeeping as other modules read it. (The monsters come
// with their own subsystem.)
#include <cstdint>

namespace wux::monsters {

// The current level's monster bookkeeping; removed at every level change and
// made again by the monsters' set-up for the new level.
struct MonsterLevel {
    // The level tuning's boss enemy; -1 when the level has none. Not negative
    // marks a boss level.
    std::int32_t boss_enemy = -1;

    bool boss_level() const { return boss_enemy >= 0; }
};

// Marks the Death monster; its byte picks the halo drain's effect.
struct DeathMonster {
    std::uint8_t kind = 0;
};

}  // namespace wux::monsters
