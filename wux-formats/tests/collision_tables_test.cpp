/*
 * Checks the stored forms behind collision queries: triangles that must give back their corners
 * and height range, the grid that maps a point to a cell and lists the triangles there, and the
 * sphere sweep against one triangle. Triangles are made by the testkit from plain corners, and the
 * grid is also read back from a written world, so writer and reader are tested together.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "collision_levels.hpp"
#include "formats/world/collision_tables.hpp"
#include "formats/world/world.hpp"
#include "testkit/world_writer.hpp"

using namespace wux::formats;
using namespace collision_levels;
using wux::testkit::encode_triangle;

namespace {

CollisionTriangle from_spec(const TriangleSpec& s) { return wux::testkit::collision_triangle(s); }

void expect_near(Vec3 got, Vec3 want, float tol, const char* what) {
    EXPECT_NEAR(got.x, want.x, tol) << what;
    EXPECT_NEAR(got.y, want.y, tol) << what;
    EXPECT_NEAR(got.z, want.z, tol) << what;
}

}  // namespace

TEST(CollisionTriangle, VerticesInEveryFrame) {
    struct Case {
        const char* name;
        TriangleSpec spec;
        float tol;
    };
    const std::vector<Case> cases = {
        {"floor", {{0, 0, 0}, {8, 0, 0}, {0, 0, 8}, {0, 1, 0}}, 0.0f},
        {"ceiling", {{1, 5, 1}, {9, 5, 1}, {1, 5, 9}, {0, -1, 0}}, 0.0f},
        {"plain wall", {{2, 0, 0}, {2, 0, 6}, {2, 4, 0}, {-1, 0, 0}}, 0.0f},
        {"oblique slope", {{0, 0, 0}, {4, 3, 1}, {1, 5, -2}, {0, 1, 1}}, 1.0f / 64.0f},
    };
    for (const Case& c : cases) {
        const CollisionTriangle t = from_spec(c.spec);
        const auto v = t.vertices();
        // A tolerance of 0 demands equality: the first corner must come back exactly, even for the
        // oblique slope.
        expect_near(v[0], c.spec.a, 0.0f, c.name);
        // The writer may swap the second and third corner to keep the winding.
        const bool swapped =
            std::fabs(v[1].x - c.spec.b.x) + std::fabs(v[1].y - c.spec.b.y) + std::fabs(v[1].z - c.spec.b.z) > 0.1f;
        // Rounding of 1/64 on three axes adds up to at most about 0.047, well below the 0.1 that
        // marks a swap, so the two cannot be confused.
        expect_near(v[1], swapped ? c.spec.c : c.spec.b, c.tol, c.name);
        expect_near(v[2], swapped ? c.spec.b : c.spec.c, c.tol, c.name);
        // Heights are in units of 1/64 and may only err outwards, so the range never cuts off part
        // of the triangle. The wall from 0 to 4 needs low at most 0 and high at least 256.
        EXPECT_LE(t.low, std::floor(std::min({c.spec.a.y, c.spec.b.y, c.spec.c.y}) * 64)) << c.name;
        EXPECT_GE(t.high, std::ceil(std::max({c.spec.a.y, c.spec.b.y, c.spec.c.y}) * 64)) << c.name;
    }
}

TEST(CollisionGrid, LocateClampsIntoTheGrid) {
    CollisionGrid g;
    g.origin_x = -10;
    g.origin_z = 20;
    g.cell_size = 4;
    g.columns = 5;
    g.rows.resize(3);
    const float nan = std::numeric_limits<float>::quiet_NaN();
    struct Case {
        float x, z;
        std::int32_t col, row;
    };
    // A cell includes its lower border: x = -6 is (-6 + 10) / 4 = 1, while -6.01 is still column
    // 0. Each axis is clamped separately. The huge values and NaN matter because converting them
    // straight to an integer is undefined in C++.
    for (const Case& c :
         {Case{-10, 20, 0, 0}, Case{-6.01f, 23.99f, 0, 0}, Case{-6, 24, 1, 1}, Case{9.9f, 31.9f, 4, 2},
          Case{-1e30f, -1e30f, 0, 0}, Case{1e30f, 1e30f, 4, 2}, Case{nan, nan, 0, 0}, Case{100, 21, 4, 0}}) {
        EXPECT_EQ(g.locate(c.x, c.z), std::make_pair(c.col, c.row)) << c.x << "," << c.z;
    }
    g.cell_size = 0;  // counts as 1
    EXPECT_EQ(g.locate(-7.5f, 21.5f), std::make_pair(2, 1));
    g.columns = 0;
    g.rows.clear();
    // With no cells the answer is still (0, 0), which then names no real cell.
    EXPECT_EQ(g.locate(50, 50), std::make_pair(0, 0));
}

TEST(CollisionGrid, EntriesFollowTheWrittenCells) {
    // Two nodes: node 0 covers only column 0, node 1 spans both columns.
    WorldWriter w;
    w.cell_size(8);
    // With a cell size of 8 these bounds give two columns and one row, split at x = 8. Node 0 ends
    // at x = 6, and node 1 runs from 2 to 14.
    w.bounds({0, 0, 0}, {15, 0, 7});
    w.add(node(kFloor, floor_quad(1, 1, 6, 6, 0), 1));
    w.add(node(kFloor, floor_quad(2, 2, 14, 5, 1)));
    auto f = WorldFile::parse(w.finish().bytes);
    ASSERT_TRUE(f.ok()) << f.error().text();
    const CollisionGrid& g = f->collision.grid;
    ASSERT_EQ(g.columns, 2u);
    auto left = g.entries(0, 0);
    ASSERT_EQ(left.size(), 2u);
    EXPECT_EQ(left[0].node, 0);
    EXPECT_EQ(std::vector<std::uint16_t>(left[0].triangles.begin(), left[0].triangles.end()),
              (std::vector<std::uint16_t>{0, 1}));
    EXPECT_EQ(left[1].node, 1);
    auto right = g.entries(1, 0);
    ASSERT_EQ(right.size(), 1u);
    EXPECT_EQ(right[0].node, 1);
    EXPECT_TRUE(g.entries(2, 0).empty());  // outside the row
    EXPECT_TRUE(g.entries(0, 1).empty());  // no such row
}

TEST(CollisionTriangle, Sweep) {
    // Floor triangle (0,0,0) (8,0,0) (0,0,8) facing up; its edge u = 0 runs along z.
    const CollisionTriangle floor = from_spec({{0, 0, 0}, {8, 0, 0}, {0, 0, 8}, {0, 1, 0}});
    const CollisionTriangle ceiling = from_spec({{0, 5, 0}, {8, 5, 0}, {0, 5, 8}, {0, -1, 0}});
    struct Case {
        const char* name;
        // Points at the floor or the ceiling above, both of which outlive the table.
        const CollisionTriangle* tri;
        Vec3 a, b;
        float r;
        bool hit;
        // Zero when the contact is over the face, otherwise the squared distance to the nearest
        // edge point.
        float gap;
        Vec3 point;
    };
    // Crossing the plane at (-0.5, 0, 3) is 0.5 from the edge, so the gap is 0.25: a hit for
    // radius 1, but a miss for 0.4, whose square is 0.16. The glide never reaches the plane, so
    // its end, 0.5 beside and 0.5 above the edge, gives 0.25 + 0.25 = 0.5. Starting behind the
    // solid side or moving away from it is a miss even within the radius.
    const std::vector<Case> cases = {
        {"starts behind the solid side", &floor, {1, -0.5f, 1}, {1, -2, 1}, 1, false, 0, {}},
        {"moves away from the plane", &floor, {1, 0.5f, 1}, {1, 2, 1}, 1, false, 0, {}},
        {"resting within r, zero length", &floor, {1, 0.5f, 1}, {1, 0.5f, 1}, 1, true, 0, {1, 0, 1}},
        {"resting beyond r", &floor, {1, 1.5f, 1}, {1, 1.5f, 1}, 1, false, 0, {}},
        {"crosses through a corner", &floor, {-1, 1, -1}, {1, -1, 1}, 1, true, 0, {0, 0, 0}},
        {"crosses just outside an edge", &floor, {-0.5f, 1, 2}, {-0.5f, -1, 4}, 1, true, 0.25f, {0, 0, 3}},
        {"outside an edge beyond r", &floor, {-0.5f, 1, 2}, {-0.5f, -1, 4}, 0.4f, false, 0, {}},
        {"vertical drop onto the face", &floor, {1, 5, 1}, {1, -5, 1}, 1, true, 0, {1, 0, 1}},
        {"vertical drop beside an edge", &floor, {-0.5f, 5, 1}, {-0.5f, -5, 1}, 1, true, 0.25f, {0, 0, 1}},
        {"gliding past an edge", &floor, {-1.5f, 0.5f, 1}, {-0.5f, 0.5f, 1}, 1, true, 0.5f, {0, 0, 1}},
        {"ending within r over the face", &floor, {3, 4, 1}, {1, 0.5f, 1}, 1, true, 0, {1, 0, 1}},
        {"rising into a ceiling", &ceiling, {1, 3, 1}, {1, 7, 1}, 0.5f, true, 0, {1, 5, 1}},
        {"falling away from a ceiling", &ceiling, {1, 3, 1}, {1, 1, 1}, 0.5f, false, 0, {}},
    };
    for (const Case& c : cases) {
        const auto got = c.tri->sweep(c.a, c.b, c.r);
        ASSERT_EQ(got.has_value(), c.hit) << c.name;
        // A miss has no contact to read, and the gap and point in its row are only fillers.
        if (!got) continue;
        EXPECT_NEAR(got->gap, c.gap, 1e-6f) << c.name;
        expect_near(got->point, c.point, 1e-6f, c.name);
    }
}
