#pragma once
// Whole level folders (objects.ngc, textures.ngc, WORLDS.PS2, ANIM.PS2) built
// from a few plain choices: a square room whose floor and walls are in the
// collision tables, a floor model and box-shaped props placed by world nodes,
// checker textures, a population with a player start, and a scrolling texture.
//
//   auto files = room_level({.half = 24.0f, .props = 6});
//   add_level_files(copy, "levelA1", files);
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "testkit/anim_writer.hpp"
#include "testkit/game_copy.hpp"
#include "testkit/world_writer.hpp"

namespace wux::testkit {

struct PopulationSpec;

// A box of the room's own, standing on its foot point: a raised block (a
// step, a ledge, a wall stub) or, moving, a part the mechanisms move (a lift,
// a door, a bridge, a turning platform, an animated part). Each is drawn by
// its own world node placing an object of its name; its flat top is a floor
// and its sides are walls in the collision tables. A moving block's node
// stands at its foot point and is in the moving list, with its triangles
// relative to the node.
struct RoomBlock {
    std::string name;                  // node and object name (unique in the room)
    glm::vec3 at{0.0f};                // the middle of its foot
    glm::vec3 size{2.0f, 1.0f, 2.0f};  // x, height, z
    bool moving = false;
    bool floor = true;  // its top is a floor
    bool walls = true;  // its sides are walls
    // The walls stop this far under the top, so a block whose top is level
    // with the ground (a lift at rest) has no wall edge at a hero's feet.
    float wall_gap = 0.0f;
    std::uint32_t node_flags = 0;  // more node flag bits (0x50000: an animated node that bursts)
    std::uint16_t texture = 0;     // binding: 0 the floor checker, then the stripes, then the block colours
    // An object animation of the block's node: its track and frame count.
    std::optional<std::pair<ClipEntrySpec, std::int16_t>> animation{};
};

struct RoomLevel {
    float half = 16.0f;  // from the middle to each wall, world units
    float wall_height = 6.0f;
    bool cameras = true;              // camera path points, an opening spot and a cut point (sample_cameras)
    std::uint16_t colour = 0xA94A;    // RGB5A3 of the floor checker's dark squares
    std::uint32_t texture_size = 8;   // square textures; a multiple of 4
    std::uint32_t textures = 2;       // the floor checker, then stripes for the props
    std::uint32_t props = 4;          // distinct prop objects (boxes)
    std::uint32_t copies = 1;         // world nodes placing each prop
    std::uint32_t detail = 1;         // each model face is a detail x detail grid of quads
    std::uint32_t floor_cells = 1;    // the collision floor is floor_cells x floor_cells quads
    std::uint32_t items = 3;          // population placements
    std::uint32_t prop_flags = 0x80;  // the props' placement flags word (0x80: drawn without writing depth)
    bool anim = true;                 // ANIM.PS2 scrolling the stripes of binding 1 (walls and box sides)
    // Scenery that makes the room look like a level: drawn walls, a sprite
    // billboard of each kind (1-7) along the wall the start faces, a box placed by a node
    // that is never drawn (node flag 0x800), a box on a turntable node that an
    // object animation moves, and a particle point ("FIREPSYSa") with the
    // sample particle records (sample_particles) and their texture.
    bool scenery = false;
    bool boss = false;  // a boss place (locator kind 6) in the middle of the far half
    // The damage level (1 to 15) of a face kHotWallInset in front of the far
    // wall (+z); 0: no such face.
    std::uint32_t wall_damage = 0;
    // Adds to the room's population (given the room's half) after its own placements.
    std::function<void(PopulationSpec& population, float half)> populate{};
    // Blocks, after the room's other nodes, in this order.
    std::vector<RoomBlock> blocks{};
    // Checker textures of these RGB5A3 colours (with white), bound after the
    // stripes and the scenery's textures, in this order (see block_binding).
    std::vector<std::uint16_t> block_colours{};
    // Adds the room's mechanisms to its population, given the node index of
    // each block, in the order of `blocks`; runs after `populate`.
    std::function<void(PopulationSpec& population, const std::vector<std::size_t>& block_nodes)> mechanisms{};
};

// The binding of the k-th block colour of a room.
std::uint16_t block_binding(const RoomLevel& spec, std::size_t k);
inline constexpr float kHotWallInset = 0.75f;

// Names in the scenery's world (for tests).
inline constexpr const char* kSpriteObject = "sprite";
inline constexpr const char* kTurntableNode = "turntable";
inline constexpr const char* kParticleNode = "FIREPSYSa";
inline constexpr std::uint32_t kBillboardKinds = 7;
// The props are boxes this far from their middle to each side.
inline constexpr float kPropHalfWidth = 1.5f;
// In scenery rooms no box comes nearer the player start than this (beyond
// its half width): a hero's body fits between.
inline constexpr float kStartClearance = 2.0f;
// Nor nearer the boss place, in a room with one: the boss's body and tail fit.
inline constexpr float kBossClearance = 6.0f;

struct LevelFileSet {
    std::vector<std::uint8_t> objects;
    std::vector<std::uint8_t> textures;
    std::vector<std::uint8_t> world;
    std::optional<std::vector<std::uint8_t>> anim;
};

// What room_level places, for tests to compare against.
struct RoomCounts {
    std::size_t placed = 0;     // world nodes placing an object (the floor model, every prop copy, the scenery's)
    std::size_t triangles = 0;  // over the placed objects
    std::size_t textures = 0;   // material bindings
    std::size_t moving = 0;     // moving-list collision nodes (the moving blocks with a floor or walls)
};

LevelFileSet room_level(const RoomLevel& spec);
RoomCounts room_counts(const RoomLevel& spec);

// Adds the files under LEVELS/<name>/.
void add_level_files(GameCopy& copy, const std::string& name, const LevelFileSet& files);

}  // namespace wux::testkit
