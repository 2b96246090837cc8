#pragma once
// The monsters of the current level.
//
// Only the level's bookkeeping resource and the Death monster's mark exist
// yet; the monsters come with their own issue and fill them in.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>

namespace wux::monsters {

// The current level's monster bookkeeping; removed at every level change and
// made again by the monsters' set-up for the new level.
struct MonsterLevel {
    // The level tuning's boss enemy; -1 when the level has none. Not negative
    // marks a boss level.
    std::int32_t boss_enemy = -1;
    // The level's letter; '?' when its name is not a level name.
    char letter = '?';

    bool boss_level() const { return boss_enemy >= 0; }
};

// A monster in the level. Only what the mechanisms carry exists yet.
struct Monster {
    std::optional<std::size_t> ground_node;  // the node of the floor it stands on
    std::array<float, 3> position{};
    float floor = 0.0f;
    float facing = 0.0f;
    float heading = 0.0f;
};

// Marks the Death monster; its byte picks the halo drain's effect.
struct DeathMonster {
    std::uint8_t kind = 0;
};

}  // namespace wux::monsters
