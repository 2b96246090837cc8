#pragma once
// Boss levels.
//
// Only what the scene light and the game camera read exists yet: the boss
// level's light offset and the boss watch. The bosses come with their own
// issue and keep it; until then the watch knows only the arena (the level's
// boss place), so a boss arena is framed with its boss asleep.
#include <optional>

#include <glm/vec3.hpp>

#include "engine/app.hpp"
#include "game/boss_camera/boss_camera.hpp"

namespace wux::critters {

// The boss critter's state as the game camera reads it each fixed tick.
// Without a critter level every option is absent and both flags are false.
struct BossWatch {
    std::optional<glm::vec3> arena;      // the arena's reference point while the level has a boss
    std::optional<glm::vec3> key_at;     // the boss key while the victory sequence has it out
    std::optional<glm::vec3> wizard_at;  // the wizard while he is there
    std::optional<boss_camera::Boss> boss;
    bool woke = false;     // the boss has left its sleep since it became the boss
    bool victory = false;  // the victory sequence runs
};

// The fixed-update system that fills BossWatch every tick.
void watch_boss(engine::World& world);

struct CrittersPlugin {
    void build(engine::App& app);
};

// A boss level's level-wide state.
struct CritterLevel {
    float light = 0.0f;  // 0 full light, -1 or less darkness

    float light_offset() const { return light; }
};

}  // namespace wux::critters
