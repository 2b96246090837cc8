#pragma once
// Damage tiles for populations: an item type of the DamageTile class (a
// cylinder touch shape) and its placements, and the collision node flags of
// a damaging wall.
#include <cstdint>
#include <string>

#include <glm/vec3.hpp>

#include "testkit/world_writer.hpp"

namespace wux::testkit {

inline constexpr std::int32_t kDamageTileClass = 8;

struct DamageTileType {
    std::string name = "SPIKES";
    std::int32_t subtype = 0;   // 0 spikes, 1 fire hole, 2 force field, 3 blade, 4/5 tentacles, 6 spike gate
    std::int16_t damage = 10;   // record 0x40
    std::int16_t off = 30;      // record 0x48: ticks between runs
    std::uint16_t flags = 0x5;  // record 0x46: 0x1 hurts, 0x4 animated
    std::uint32_t kind = 0;     // record 0x3C: hit flags of its blow
    float radius = 1.0f;
    float half_height = 1.0f;
};

ItemTypeSpec damage_tile_type(const DamageTileType& spec);
// A tile of type index `type`; a damage or off other than 0 overrides the type's.
PlacementSpec damage_tile(std::uint16_t type, glm::vec3 at, std::int16_t damage = 0, std::int16_t off = 0);

// The gate's course adds spikes on its open ground that knock back, pausing
// 20 to 59 ticks at random between runs.
void add_course_hazards(PopulationSpec& population);

// A collision node's flags word with a wall damage level (1 to 15).
constexpr std::uint32_t wall_damage(std::uint32_t level) { return (level & 0xF) << 16; }

}  // namespace wux::testkit
