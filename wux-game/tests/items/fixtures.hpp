/*
 * Builds item records and collision ground in memory for tests. A TypeSpec goes through type_of,
 * which writes its numbers into the raw record bytes, and add then releases the result into a
 * LevelItems. course_ground stands apart and turns a hero course into collision.
 */
#pragma once
// Item types and lists for the items' tests.
#include <cstring>
#include <optional>
#include <string>

#include "formats/world/world.hpp"
#include "game/items/items.hpp"
#include "testkit/hero_course.hpp"

namespace wux::items::test {

using formats::ItemClass;
using formats::ItemType;

inline void put_f32(ItemType& t, std::size_t at, float v) { std::memcpy(t.raw.data() + at, &v, 4); }
// Low byte first: 20000, which is 0x4E20, is stored as 0x20 and then 0x4E.
inline void put_u16(ItemType& t, std::size_t at, std::uint16_t v) {
    t.raw[at] = std::uint8_t(v & 0xFF);
    t.raw[at + 1] = std::uint8_t(v >> 8);
}

struct TypeSpec {
    ItemClass::Kind kind = ItemClass::Powerup;
    std::int32_t subtype = 0;
    std::uint16_t shape = Shape::kSphere;
    float radius = 0.0f;
    float half_height = 0.0f;
    std::uint16_t amount = 0;
    std::string name = "T";
};

inline ItemType type_of(const TypeSpec& s) {
    ItemType t;
    t.item_class.kind = s.kind;
    t.subtype = s.subtype;
    t.name = s.name;
    put_u16(t, record::kShapeKind, s.shape);
    put_f32(t, record::kRadius, s.radius);
    put_f32(t, record::kHalfHeight, s.half_height);
    // With an offset of 0 the centre comes out 1 above the position, so -1 cancels that.
    put_f32(t, record::kOffset + 4, -1.0f);  // centre at the position
    put_u16(t, record::kAmount, s.amount);
    return t;
}

inline const Rotation kIdentity{1, 0, 0, 0, 1, 0, 0, 0, 1};

// Appends an item of `spec` at `position`, numbered `placement`.
inline Item& add(LevelItems& li, std::uint64_t placement, const TypeSpec& spec, Vec3 position) {
    li.release_as(placement, type_of(spec), position, kIdentity, false, 0, 0);
    // `placement` must be new to `li`: release_as refuses a number already listed, and the last
    // item may then be a different one.
    return li.items.back();
}

// The collision of the heroes' course; none when it does not load.
inline std::optional<formats::LevelCollision> course_ground(const testkit::HeroCourse& course) {
    auto file = formats::WorldFile::parse(course.world);
    if (!file.ok()) return std::nullopt;
    auto ground = formats::LevelCollision::create(file.value());
    if (!ground.ok()) return std::nullopt;
    return std::move(ground.value());
}

}  // namespace wux::items::test
