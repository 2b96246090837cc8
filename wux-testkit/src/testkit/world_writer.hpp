#pragma once
// Writes synthetic world files (WORLDS.PS2): the 120-byte header, the 60-byte
// node records and the collision tables (40-byte triangle records, u16 cell
// lists, u32 cell words, 8-byte grid rows) encoded from plain triangles.
//
// Layout written: header, node table, triangle table, cell lists, cell words,
// grid rows, then whatever the added sections append (population tables,
// animated objects, particle records), each of which sets its own header words.
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec3.hpp>

#include "formats/world/collision_tables.hpp"
#include "testkit/anim_writer.hpp"
#include "testkit/byte_writer.hpp"

namespace wux::testkit {

// A triangle by its corners and a direction pointing to its solid side.
struct TriangleSpec {
    glm::vec3 a{0.0f};
    glm::vec3 b{0.0f};
    glm::vec3 c{0.0f};
    glm::vec3 solid{0.0f, 1.0f, 0.0f};
};

// The 40-byte record as stored.
struct TriangleRecord {
    std::int16_t low = 0;
    std::int16_t high = 0;
    float scale = 1.0f;
    glm::vec3 normal{0.0f};
    glm::vec3 origin{0.0f};
    std::array<std::int16_t, 4> corners{};
};

// Encodes a triangle: unit normal toward the solid side, the in-plane axes
// from the normal, corners in 1/64 units ordered so that the inside of the
// triangle lies to the right of each edge, and the height band in 1/64 units.
TriangleRecord encode_triangle(const TriangleSpec& t);
// The same triangle as the collision reads it.
formats::CollisionTriangle collision_triangle(const TriangleSpec& t);

// A quad p0 p1 p2 p3 (in order around it) as two triangles solid toward `solid`.
std::vector<TriangleSpec> quad(glm::vec3 p0, glm::vec3 p1, glm::vec3 p2, glm::vec3 p3, glm::vec3 solid);
// The four walls closing a room over [lo.x, hi.x] x [lo.z, hi.z], from lo.y up
// to hi.y, solid on the inside (the collision meets a triangle from its solid
// side only, so casts and bodies inside the room meet them). The sides come
// in the order -Z, +X, +Z, -X.
std::vector<TriangleSpec> room_walls(glm::vec3 lo, glm::vec3 hi);

struct NodeSpec {
    std::string name = "node";
    std::int16_t next_sibling = -1;
    std::int16_t first_child = -1;
    std::uint32_t kind = 0;  // word at 0x10
    std::uint32_t word_14 = 0;
    std::uint32_t word_18 = 0;
    glm::vec3 position{0.0f};  // local, relative to the parent
    std::uint32_t flag = 0;    // word at 0x28
    float radius = -1.0f;      // bounding radius at 0x30; computed from the triangles when negative
    std::uint8_t byte_34 = 0;
    std::uint8_t switch_byte = 0;
    // Triangles in the node's storage frame: level space for ordinary nodes,
    // relative to the node's world position for moving nodes.
    std::vector<TriangleSpec> triangles;
    // Listed in the moving-node list (cell word 0) instead of the grid cells.
    bool moving_list = false;
    // Overrides of the stored triangle range (count at 0x36, first at 0x38).
    std::optional<std::int16_t> triangle_count;
    std::optional<std::int32_t> first_triangle;
};

// Byte offsets of the tables of a written file.
struct WorldLayout {
    std::uint32_t nodes = 0;
    std::uint32_t triangles = 0;
    std::uint32_t cell_lists = 0;
    std::uint32_t cells = 0;
    std::uint32_t grid_rows = 0;
    std::uint32_t columns = 0;
    std::uint32_t rows = 0;
};

struct WorldImage {
    std::vector<std::uint8_t> bytes;
    WorldLayout layout;
    std::uint32_t word(std::size_t i) const;
    void set_word(std::size_t i, std::uint32_t v);
    // The cell word of (column, row) of the full-row grid the writer lays out.
    std::size_t cell_offset(std::uint32_t column, std::uint32_t row) const;
};

class WorldWriter {
public:
    // Appends a node; returns its index.
    std::size_t add(NodeSpec node);
    NodeSpec& node(std::size_t i) { return nodes_[i]; }

    // Grid cell size (default 16); bounds default to the box of the gridded triangles.
    WorldWriter& cell_size(float size) {
        cell_size_ = size;
        return *this;
    }
    WorldWriter& bounds(glm::vec3 min, glm::vec3 max) {
        bounds_ = {min, max};
        return *this;
    }
    // Sets a header word after layout (for fields this writer doesn't fill).
    WorldWriter& word(std::size_t i, std::uint32_t v) {
        words_.push_back({i, v});
        return *this;
    }

    // A section appended after the collision tables: it writes its bytes at the
    // end of `file` and sets its own header words.
    using Section = std::function<void(ByteWriter& file, std::array<std::uint32_t, 30>& words)>;
    WorldWriter& section(Section s) {
        sections_.push_back(std::move(s));
        return *this;
    }

    WorldImage finish() const;

private:
    std::vector<NodeSpec> nodes_;
    float cell_size_ = 16.0f;
    std::optional<std::pair<glm::vec3, glm::vec3>> bounds_;
    std::vector<std::pair<std::size_t, std::uint32_t>> words_;
    std::vector<Section> sections_;
};

// Writes one node record (60 bytes) with an explicit triangle range.
void write_node(ByteWriter& w, const NodeSpec& n, std::int16_t count, std::int32_t first);

// ---------------------------------------------------------------- population

// An 80-byte item type record.
struct ItemTypeSpec {
    std::int32_t class_code = 1;               // -1 random, 1-13 the classes
    std::int32_t subtype = 0;                  // for a random type: the pick count
    std::array<std::uint8_t, 4> flag_bytes{};  // bytes 8..11; bit 0 of byte 10 keeps the height
    std::array<float, 4> floats{};
    std::array<float, 3> vector{};
    std::string name;  // 16 bytes at 40
    std::uint32_t number = 0;
    std::uint16_t word_a = 0;
    std::uint8_t byte_a = 0;
    std::int8_t armour = 0;  // 0x43: taken off every blow; -1 never struck
    std::uint16_t word_b = 0;
    std::uint16_t word_c = 0;
    std::int16_t off_time = 0;  // 0x48: a damage tile's pause between runs, in ticks
    std::uint16_t word_d = 0;
    // Written last as u16 values from byte 8 on (at most 16, up to byte 40),
    // over the flag bytes, floats and vector.
    std::vector<std::uint16_t> picks{};
};

// A 60-byte placement record.
struct PlacementSpec {
    std::uint16_t item_type = 0;
    std::uint8_t players = 0;
    std::uint8_t flags = 0;
    float value = 0.0f;
    std::string name{};  // 16 bytes
    glm::vec3 position{0.0f};
    glm::vec3 rotation{0.0f};
    std::array<std::uint8_t, 12> params{};

    // Little-endian values into the parameter bytes at byte `at`.
    PlacementSpec& i16(std::size_t at, std::int16_t v);
    PlacementSpec& i32(std::size_t at, std::int32_t v);
    PlacementSpec& f32(std::size_t at, float v);
    PlacementSpec& text(std::size_t at, const std::string& s, std::size_t width);
};

// A 28-byte locator record.
struct LocatorSpec {
    std::uint8_t code = 7;
    std::uint8_t tag = 0;
    std::uint16_t slot = 0;
    glm::vec3 position{0.0f};
    glm::vec3 rotation{0.0f};
};

struct PopulationSpec {
    std::vector<ItemTypeSpec> types;
    std::vector<PlacementSpec> placements;
    std::vector<LocatorSpec> locators;
};

// Appends the item type, placement and locator tables (in that order, each
// 4-byte aligned) and sets header words 18-23.
WorldWriter::Section population_section(PopulationSpec spec);

// One 16-byte animated-object entry. `track` is a row of the clip block's
// track table; `offset` replaces the offset computed from it.
struct AnimatedObjectSpec {
    std::uint16_t node = 0;
    std::int16_t frames = 1;
    std::uint32_t track = 0;
    std::optional<std::uint32_t> offset;
};

struct AnimatedObjectsSpec {
    std::uint32_t tag = 0xF00BAB01u;
    ClipSpec clips;
    std::vector<AnimatedObjectSpec> objects;
};

// Appends the entry table, then the clip block (the animation files' clip
// section encoding), and sets header words 24-27.
WorldWriter::Section animated_objects_section(AnimatedObjectsSpec spec);

// Appends the particle-record table (312 bytes a record) and sets header
// words 28 (count) and 29 (offset).
WorldWriter::Section particle_section(std::vector<std::array<std::uint32_t, 78>> records);

}  // namespace wux::testkit
