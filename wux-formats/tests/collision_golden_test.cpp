// Bit-exact results of casts and moves on a level with no convenient numbers.
// Every machine of an online session must compute exactly these; a change in
// the order of operations anywhere on the path shows up here.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "formats/world/collision.hpp"
#include "collision_levels.hpp"

using namespace wux::formats;
using namespace collision_levels;

namespace {

// Made whole, or as a level change makes it: the scene first, its triangles later.
LevelCollision odd_level(bool in_two_steps) {
    std::vector<NodeSpec> nodes;
    nodes.push_back(node(kFloor, floor_quad(-30, -30, 30, 30, 0)));
    // A ramp rising along x and tilted a little along z.
    nodes.push_back(
        node(kFloor, quad({0, 0.1f, -6}, {10, 3.3f, -5.5f}, {10.5f, 3.9f, 6}, {0.5f, 0.7f, 6.5f}, {0, 1, 0})));
    nodes.push_back(node(kWall, wall_quad(-8, -17, 9, -2.5f, -1, 9, {1, 0, 1})));
    NodeSpec door = node(kLift | kWall | kFloor,
                         quad({0, -1, -2.5f}, {0.3f, -1, 2.5f}, {0.3f, 5, 2.5f}, {0, 5, -2.5f}, {-1, 0, 0}));
    door.position = {-12, 0, 8};
    door.moving_list = true;
    nodes.push_back(door);
    WorldWriter w = chain(std::move(nodes));
    w.cell_size(7.5f);
    LevelCollision lc = build(w);
    if (in_two_steps) {
        const auto file = WorldFile::parse(w.finish().bytes);
        auto scene = LevelCollision::scene(file.value());
        EXPECT_TRUE(scene.ok());
        EXPECT_TRUE(scene->triangles().empty());
        lc = std::move(scene.value());
        lc.add_triangles(file->collision);
    }
    lc.set_pose(3, NodePose::turn_about({-12, 0, 5.5f}, 0.3f));
    return lc;
}

void push_hit(std::vector<std::uint32_t>& out, const std::optional<CastHit>& h) {
    if (!h) {
        out.push_back(0xFFFFFFFFu);
        return;
    }
    out.push_back(std::uint32_t(h->node * 1000 + h->triangle));
    for (float f : {h->point.x, h->point.y, h->point.z, h->normal.x, h->normal.y, h->normal.z, h->score})
        out.push_back(bits(f));
}

void push_vec(std::vector<std::uint32_t>& out, Vec3 v) {
    for (float f : {v.x, v.y, v.z}) out.push_back(bits(f));
}

std::string hex(const std::vector<std::uint32_t>& v) {
    std::string s;
    for (std::size_t i = 0; i < v.size(); ++i) s += fmt::format("0x{:08X}u,{}", v[i], i % 6 == 5 ? "\n" : " ");
    return s;
}

}  // namespace

TEST(CollisionGolden, CastsAndMoves) {
    for (const bool in_two_steps : {false, true}) {
        SCOPED_TRACE(in_two_steps ? "in two steps" : "whole");
        const LevelCollision lc = odd_level(in_two_steps);
        std::vector<std::uint32_t> got;

        // Casts: a slanted sphere onto the ramp, a grazing wall cast (scaled score),
        // an edge contact with faces preferred, the turned door.
        push_hit(got, lc.cast({1.37f, 5.11f, -2.93f}, {4.21f, -1.7f, 3.3f}, Query::floors(0.7f, 0, 0)));
        push_hit(got, lc.wall({-3.1f, 1.2f, -4.4f}, {6.3f, 1.25f, -3.9f}, 0.9f));
        push_hit(got, lc.cast({10.9f, 6.2f, 1.3f}, {10.85f, -2.0f, 1.4f}, Query::floors(0.6f, 0, 1)));
        push_hit(got, lc.cast({-17.3f, 2.2f, 8.7f}, {-8.1f, 2.6f, 6.9f}, Query::walls(0.45f)));

        // A hero walking up the ramp, then along the wall; an actor crossing the ramp's edge.
        FloorMemory g{1, 1, 1.36f};
        const PlayerCollision body{0.8f, 1.7f, 3.1f, 0.9f};
        const PlayerMove up = lc.move_player({3.0f, 1.36f, 0.35f}, {0.73f, -0.05f, 0.21f}, body, g);
        push_vec(got, up.motion);
        push_hit(got, up.floor);
        got.push_back(bits(g.floor_y));
        g = FloorMemory{1, 0, 0.0f};
        const PlayerMove along = lc.move_player({3.2f, 0.0f, -6.1f}, {-0.4f, 0.0f, -0.9f}, body, g);
        push_vec(got, along.motion);
        push_hit(got, along.wall);
        got.push_back(bits(g.floor_y));
        const ActorMove slide = lc.move_actor({9.4f, 3.2f, 1.1f}, {0.8f, -0.1f, 0.45f}, {0.6f, 1.5f, 2.5f, 0.4f, 0.7f});
        push_vec(got, slide.motion);
        push_hit(got, slide.floor);

        const std::vector<std::uint32_t> want = {
            0x000003EBu, 0x403DC619u, 0x3FA4762Eu, 0x3F11C1E4u, 0xBE9CBBE4u, 0x3F738F54u, 0xBD08E62Cu, 0x41EB603Du,
            0x000007D4u, 0x40D7DDC0u, 0x3FA00000u, 0xC08D86A2u, 0xBF26215Du, 0x00000000u, 0x3F42C604u, 0x42C1E2E8u,
            0x00000000u, 0x412DCB8Cu, 0x00000000u, 0x3FB013F0u, 0x80000000u, 0x3F800000u, 0x80000000u, 0x4219C9E1u,
            0x00000BBEu, 0xC14A1EBCu, 0x400BA930u, 0x41015760u, 0xBF78A87Cu, 0x00000000u, 0xBE737A9Cu, 0x41B152F3u,
            0x3F374598u, 0x3DF6FE6Au, 0x3E52E35Eu, 0x000003EBu, 0x406EB85Du, 0x3FC3EAC8u, 0x3F0F5C68u, 0xBE9CBBE4u,
            0x3F738F54u, 0xBD08E62Cu, 0x4104A7A6u, 0x3FC3EAC8u, 0xBF07AC54u, 0x00000000u, 0xBF3F63DCu, 0x000007D4u,
            0x404C1B98u, 0x40833333u, 0xC0EE99E2u, 0xBF26215Du, 0x00000000u, 0x3F42C604u, 0x3FEB78D4u, 0x00000000u,
            0x00000000u, 0x3D7EDCE6u, 0x00000000u, 0x000003EAu, 0x41166664u, 0x40572EA7u, 0x3F8CCCB7u, 0xBE9B17C8u,
            0x3F73CB14u, 0xBD1591B0u, 0x3FE51332u,
        };
        EXPECT_EQ(got, want) << "actual:\n" << hex(got);
    }
}
