#pragma once
// The level's world file (LEVELS/<level>/WORLDS.PS2): header words, the scene
// graph of named nodes, the collision tables and the animated objects.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "formats/models/anim.hpp"
#include "formats/bytes.hpp"
#include "formats/world/collision_tables.hpp"
#include "formats/result.hpp"
#include "formats/world/world_header.hpp"

namespace wux::formats {

struct WorldNode {
    static constexpr std::size_t kRecordSize = 60;

    std::string name;
    std::optional<std::size_t> next_sibling;
    std::optional<std::size_t> first_child;
    std::uint32_t kind = 0;     // word at 0x10: collision node kind bits, render flags
    std::uint32_t word_18 = 0;  // word at 0x18, handed on to the level builder
    Vec3 position{0.0f};        // relative to the parent node
    bool flag = false;          // word at 0x28 equals 1
    float radius = 0.0f;        // f32 at 0x30: bounding radius of the node's triangles
    std::uint8_t switch_byte = 0;
    TriangleRange triangles;
};

struct WorldFile {
    WorldHeader header;
    std::vector<WorldNode> nodes;
    CollisionTables collision;

    static Result<WorldFile, WorldError> parse(Bytes data);
    // One world position per node (none for a node not reachable from node 0),
    // or the cycle error for a node reached twice.
    Result<std::vector<std::optional<Vec3>>, WorldError> world_positions() const;

    Vec3 bounds_min() const {
        return {header.f32(WorldHeader::BoundsMinX), header.f32(WorldHeader::BoundsMinY),
                header.f32(WorldHeader::BoundsMinZ)};
    }
    Vec3 bounds_max() const {
        return {header.f32(WorldHeader::BoundsMaxX), header.f32(WorldHeader::BoundsMaxY),
                header.f32(WorldHeader::BoundsMaxZ)};
    }
};

// Reads the header words of a world file, or the truncation error when the
// file is shorter than the header.
Result<WorldHeader, WorldError> read_world_header(Bytes data);

// A level part that moves along a keyframe track of the world file's clip block.
struct ObjectAnimation {
    static constexpr std::size_t kEntrySize = 16;

    std::uint16_t node = 0;
    std::int16_t frames = 1;     // at least 1
    std::optional<Track> track;  // none for a track entry without channels
};

namespace world {

// The animated objects in entry order: empty when the header's tag isn't
// valid or there is no clip block.
Result<std::vector<ObjectAnimation>, WorldError> object_animations(Bytes data);

}  // namespace world

}  // namespace wux::formats
