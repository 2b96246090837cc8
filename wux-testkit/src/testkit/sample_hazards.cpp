/*
 * Builds damage tiles in two halves: a type record carrying shape, damage and timing, and
 * placements that refer to it by index.
 */
#include "testkit/sample_hazards.hpp"

namespace wux::testkit {

namespace {
constexpr std::uint16_t kCylinder = 1;
}  // namespace

ItemTypeSpec damage_tile_type(const DamageTileType& spec) {
    ItemTypeSpec t;
    t.class_code = kDamageTileClass;
    t.subtype = spec.subtype;
    t.name = spec.name;
    // The shape goes in low byte first: 1 becomes {1, 0}.
    t.flag_bytes = {std::uint8_t(kCylinder), std::uint8_t(kCylinder >> 8), 0, 0};
    t.floats = {spec.radius, spec.half_height, 0.0f, 0.0f};
    t.number = spec.kind;
    t.word_a = std::uint16_t(spec.damage);
    t.word_c = spec.flags;
    t.off_time = spec.off;
    return t;
}

PlacementSpec damage_tile(std::uint16_t type, glm::vec3 at, std::int16_t damage, std::int16_t off) {
    PlacementSpec p;
    p.item_type = type;
    p.position = at;
    p.i16(0, damage).i16(2, off);
    return p;
}

void add_course_hazards(PopulationSpec& population) {
    // Read before the push, the size is the new type's index: after 3 existing types the spikes
    // become type 3.
    const auto type = std::uint16_t(population.types.size());
    population.types.push_back(damage_tile_type({.name = "SPIKES", .off = -20, .kind = 0x10, .radius = 1.5f}));
    population.placements.push_back(damage_tile(type, {-6.0f, 0.0f, 8.0f}));
}

}  // namespace wux::testkit
