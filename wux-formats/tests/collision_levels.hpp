#pragma once
// Small synthetic levels for the collision tests, written by the testkit's
// world writer and read back through the world reader.
#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <vector>

#include "formats/world/collision.hpp"
#include "formats/world/world.hpp"
#include "testkit/world_writer.hpp"

namespace collision_levels {

using wux::formats::Vec3;
using wux::testkit::NodeSpec;
using wux::testkit::TriangleSpec;
using wux::testkit::WorldWriter;

// Node kinds as the level data uses them.
constexpr std::uint32_t kFloor = 0x4;    // floors only
constexpr std::uint32_t kWall = 0x2;     // walls only
constexpr std::uint32_t kStairs = 0x8;   // a floor that also counts as a wall
constexpr std::uint32_t kWater = 0x200;  // floors query, second result
constexpr std::uint32_t kLift = 0x1000;

// A quad p0 p1 p2 p3 (in order around it) as two triangles.
inline std::vector<TriangleSpec> quad(Vec3 p0, Vec3 p1, Vec3 p2, Vec3 p3, Vec3 solid) {
    return {TriangleSpec{p0, p1, p2, solid}, TriangleSpec{p0, p2, p3, solid}};
}

// A horizontal floor facing up over [x0, x1] x [z0, z1].
inline std::vector<TriangleSpec> floor_quad(float x0, float z0, float x1, float z1, float y) {
    return quad({x0, y, z0}, {x1, y, z0}, {x1, y, z1}, {x0, y, z1}, {0, 1, 0});
}

// A vertical wall from (x0, z0) to (x1, z1), from y0 to y1, facing `solid`.
inline std::vector<TriangleSpec> wall_quad(float x0, float z0, float x1, float z1, float y0, float y1, Vec3 solid) {
    return quad({x0, y0, z0}, {x1, y0, z1}, {x1, y1, z1}, {x0, y1, z0}, solid);
}

inline NodeSpec node(std::uint32_t kind, std::vector<TriangleSpec> tris, std::int16_t next = -1) {
    NodeSpec n;
    n.kind = kind;
    n.next_sibling = next;
    n.triangles = std::move(tris);
    return n;
}

// Parses the written file and builds its collision world; fails the test on error.
inline wux::formats::LevelCollision build(const WorldWriter& w) {
    const auto image = w.finish();
    auto file = wux::formats::WorldFile::parse(image.bytes);
    EXPECT_TRUE(file.ok()) << (file.ok() ? "" : file.error().text());
    auto lc = wux::formats::LevelCollision::create(file.value());
    EXPECT_TRUE(lc.ok()) << (lc.ok() ? "" : lc.error().text());
    return std::move(lc.value());
}

// Top-level nodes chained through their next-sibling links.
inline WorldWriter chain(std::vector<NodeSpec> nodes) {
    WorldWriter w;
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        if (i + 1 < nodes.size() && nodes[i].next_sibling < 0) nodes[i].next_sibling = std::int16_t(i + 1);
        w.add(std::move(nodes[i]));
    }
    return w;
}

inline std::uint32_t bits(float f) { return std::bit_cast<std::uint32_t>(f); }

}  // namespace collision_levels
