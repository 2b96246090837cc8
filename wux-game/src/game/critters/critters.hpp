#pragma once
// Boss levels.
//
// Only what other modules read exists yet: the boss level's light offset and
// intro step, and the boss watch. The bosses come with their own issue and
// keep them; until then the watch knows only the arena (the level's boss
// place), so a boss arena is framed with its boss asleep.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include <glm/vec3.hpp>

#include "engine/app.hpp"
#include "game/boss_camera/boss_camera.hpp"

namespace wux::critters {

// A boss critter. Only what the mechanisms carry exists yet.
struct Critter {
    std::optional<std::size_t> ground_node;
    std::array<float, 3> position{};
    std::array<float, 3> home{};  // the centre of its leashed walking
    float floor = 0.0f;
    float yaw = 0.0f;
};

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
    std::optional<glm::vec3> anchor{};     // the boss arena's reference point while the level names a boss
    std::optional<glm::vec3> key_at{};     // the victory sequence's key, while it has one
    std::optional<glm::vec3> wizard_at{};  // the victory sequence's wizard, while he is there
    glm::vec3 position{0.0f};            // the boss critter's place
    glm::vec3 made_at{0.0f};             // where it was made
    float yaw = 0.0f;
    float type_value = 0.0f;             // its critter type's size
    std::optional<bool> in_state_one{};    // none while the boss critter is not found
    bool left_state_zero = false;        // the boss has woken since it became the boss
    bool boss_dead = false;
    bool victory = false;                // the victory sequence runs

    // The boss as the game camera frames it; none while it is not found.
    std::optional<boss_camera::Boss> boss() const;
};

// The fixed-update system that fills BossWatch every tick.
void watch_boss(engine::World& world);

struct CrittersPlugin {
    void build(engine::App& app);
};

}  // namespace wux::critters
