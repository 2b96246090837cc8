#pragma once
// Boss levels.
//
// Only what the scene light reads exists yet: the boss level's light offset.
// The bosses come with their own issue and keep it.
#include <array>
#include <cstddef>
#include <optional>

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

    float light_offset() const { return light; }
};

}  // namespace wux::critters
