#pragma once
// Boss critters: big scripted creatures built from the disc's critter files
// (bosses, set pieces of boss levels, statues that wake, body parts), their
// level set-up and the boss watch that the camera and hero records read.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>

#include <glm/vec3.hpp>

#include "engine/app.hpp"
#include "game/boss_camera/boss_camera.hpp"
#include "game/critters/records.hpp"

namespace wux::critters {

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
