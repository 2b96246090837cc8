#pragma once
// Boss levels.
//
// Only what other modules read exists yet: the boss level's light offset and
// intro step, and the boss watch. The bosses come with their own issue and
// keep them; until then the watch stays at its defaults.
#include <cstdint>
#include <utility>

namespace wux::critters {

// A boss level's level-wide state.
struct CritterLevel {
    float light = 0.0f;  // 0 full light, -1 or less darkness
    // The boss intro's step and timer: 0 none, 1 it will run, 2 to 5 it runs,
    // 6 it is over, 99 the boss is dead.
    std::pair<std::int32_t, float> intro{0, 0.0f};

    float light_offset() const { return light; }
    // The intro is still to come or running.
    bool intro_running() const { return intro.first >= 1 && intro.first <= 5; }
};

// The level's boss summarised each fixed tick for the camera and the hero
// records; at its defaults outside boss levels.
struct BossWatch {
    bool left_state_zero = false;  // the boss has woken since it became the boss
    bool victory = false;          // the victory sequence runs
};

}  // namespace wux::critters
