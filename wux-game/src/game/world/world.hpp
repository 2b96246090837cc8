#pragma once
// The current level's entities and what its build left behind.
//
// Only what the overlays and diagnostics read exists yet: the level build and
// the level change come with their own issue and fill in this module.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "formats/world/collision.hpp"

namespace wux::world {

// Marks everything that belongs to the current level; a level change
// despawns all of it.
struct LevelEntity {};

// What the last level build made of the current level.
struct CurrentLevelStats {
    std::string name;
    std::string population_summary;  // the population spawner's own summary
    std::uint64_t meshes = 0;
    std::uint64_t triangles = 0;
    std::uint64_t collision_triangles = 0;
    std::optional<std::string> error;  // set when the level failed to build
};

// The current level's collision world for queries; replaced by every level build.
struct LevelGround {
    std::shared_ptr<const formats::LevelCollision> collision;
};

}  // namespace wux::world
