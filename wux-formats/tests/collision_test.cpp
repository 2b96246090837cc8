#include <gtest/gtest.h>

#include <bit>

#include "formats/world/collision.hpp"
#include "collision_levels.hpp"
#include "formats/detmath.hpp"

using namespace wux;
using namespace wux::formats;
using namespace collision_levels;

namespace {

void expect_near(Vec3 got, Vec3 want, float tol, const std::string& what) {
    EXPECT_NEAR(got.x, want.x, tol) << what;
    EXPECT_NEAR(got.y, want.y, tol) << what;
    EXPECT_NEAR(got.z, want.z, tol) << what;
}

}  // namespace

TEST(NodePose, Operations) {
    EXPECT_TRUE(NodePose{}.is_rest());
    EXPECT_TRUE(NodePose::turn_about({3, -7, 11.5f}, 0.0f).is_rest());
    NodePose neg_zero;
    neg_zero.t = Vec3(-0.0f, 0.0f, -0.0f);
    EXPECT_TRUE(neg_zero.is_rest());
    NodePose nan;
    nan.r[4] = std::bit_cast<float>(0x7FC00000u);
    EXPECT_FALSE(nan.is_rest());

    // A quarter turn about (2, 0, 0): (3, 1, 0) goes to (2, 1, 1).
    const float quarter = 1.5707964f;
    const NodePose turn = NodePose::turn_about({2, 0, 0}, quarter);
    expect_near(turn.apply({3, 1, 0}), {2, 1, 1}, 1e-6f, "turn");
    expect_near(turn.inverse_apply({2, 1, 1}), {3, 1, 0}, 1e-6f, "inverse");
    expect_near(turn.apply_vector({1, 0, 0}), {0, 0, 1}, 1e-6f, "vector");

    NodePose lift;
    lift.t = Vec3(0, 2, 0);
    const NodePose both = NodePose::then(turn, lift);
    expect_near(both.apply({3, 1, 0}), {2, 3, 1}, 1e-6f, "then");
    // A rider that moved with `turn` is where `both` puts it after delta_to.
    const Vec3 rider = turn.apply({5, 0, 4});
    expect_near(NodePose::delta_to(turn, both).apply(rider), both.apply({5, 0, 4}), 1e-5f, "delta_to");
    expect_near(NodePose::delta_to(both, both).apply({7, 8, 9}), {7, 8, 9}, 1e-5f, "delta_to self");
}

TEST(LevelCollision, ParentsSwitchesAndCentres) {
    // 0 -> children 1, 2; 2 -> child 3. Node 4 is unreachable: its centre is its local position.
    WorldWriter w;
    NodeSpec root = node(kWall, {});
    root.position = {10, 0, 0};
    root.first_child = 1;
    root.next_sibling = -1;
    w.add(root);
    NodeSpec a = node(kWall, {}, 2);
    a.switch_byte = 1;
    w.add(a);
    NodeSpec b = node(kWall, {});
    b.position = {0, 5, 0};
    b.first_child = 3;
    w.add(b);
    NodeSpec c = node(kWall, {});
    c.switch_byte = 8;
    w.add(c);
    NodeSpec lone = node(kWall, {});
    lone.position = {-4, 0, 0};
    w.add(lone);
    LevelCollision lc = build(w);

    EXPECT_EQ(lc.parents(), (std::vector<std::optional<std::size_t>>{std::nullopt, 0, 0, 2, std::nullopt}));
    EXPECT_EQ(lc.nodes()[3].center, Vec3(10, 5, 0));
    EXPECT_EQ(lc.nodes()[4].center, Vec3(-4, 0, 0));
    auto offs = [&] {
        std::vector<int> v;
        for (const auto& n : lc.nodes()) v.push_back(n.off);
        return v;
    };
    EXPECT_EQ(offs(), (std::vector<int>{0, 1, 0, 8, 0}));
    lc.set_disable(0, 2);
    EXPECT_EQ(offs(), (std::vector<int>{2, 3, 2, 8, 0}));  // direct children only
    lc.set_disable(2, 4);
    EXPECT_EQ(offs(), (std::vector<int>{2, 3, 6, 12, 0}));
    lc.set_disable(0, 0);
    EXPECT_EQ(offs(), (std::vector<int>{0, 1, 4, 12, 0}));
    lc.set_disable(99, 1);  // ignored
    lc.set_pose(99, NodePose{});
    EXPECT_EQ(lc.switches(), (std::vector<std::uint8_t>{0, 1, 4, 8, 0}));
}

// One level for the probes: a floor (node 0), a plain wall (1), a floor-like
// node with a wall face (2), water above part of the floor (3), two
// overlapping copies of one floor patch in different nodes (4, 5), and a
// door that moves (6, in the moving-node list).
class Probes : public ::testing::Test {
protected:
    void SetUp() override {
        std::vector<NodeSpec> nodes;
        nodes.push_back(node(kFloor, floor_quad(-20, -20, 20, 20, 0)));
        nodes.push_back(node(kWall, wall_quad(10, -20, 10, 20, -1, 10, {-1, 0, 0})));
        NodeSpec stairs = node(kStairs, wall_quad(-10, -20, -10, 20, -1, 10, {1, 0, 0}));
        nodes.push_back(stairs);
        nodes.push_back(node(kWater, floor_quad(0, 0, 8, 8, 1.5f)));
        nodes.push_back(node(kFloor, floor_quad(-8, -8, -4, -4, 2)));
        nodes.push_back(node(kFloor, floor_quad(-8, -8, -4, -4, 2)));
        // Door: a wall along z through its centre (0, 0, -14), facing -x, in its own frame.
        NodeSpec door = node(kLift | kWall, wall_quad(0, -2, 0, 2, -1, 6, {-1, 0, 0}));
        door.position = {0, 0, -14};
        door.moving_list = true;
        nodes.push_back(door);
        WorldWriter w = chain(std::move(nodes));
        w.cell_size(8);
        lc = build(w);
    }
    LevelCollision lc;
};

TEST_F(Probes, WorldTrianglesPlaceMovingNodesByTheirPose) {
    const auto at_rest = lc.world_triangles();
    ASSERT_EQ(at_rest.size(), 14u);  // two triangles a node, in node order
    EXPECT_EQ(at_rest[0].normal, Vec3(0, 1, 0));
    // The door's corners are stored around its centre (0, 0, -14).
    for (const auto& c : at_rest[12].corners) EXPECT_NEAR(c.z, -14.0f, 2.01f);
    lc.set_pose(6, NodePose{.t = {0, 3, 0}});
    const auto lifted = lc.world_triangles();
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(lifted[12].corners[k], at_rest[12].corners[k] + Vec3(0, 3, 0));
        EXPECT_EQ(lifted[0].corners[k], at_rest[0].corners[k]);  // still nodes are taken as stored
    }
    EXPECT_EQ(lifted[12].normal, at_rest[12].normal);
}

TEST_F(Probes, WallsFloorsAndWater) {
    auto wall = lc.wall({0, 1, 0}, {20, 1, 0}, 1.0f);
    ASSERT_TRUE(wall);
    EXPECT_EQ(wall->node, 1u);
    EXPECT_EQ(wall->point, Vec3(10, 1, 0));

    EXPECT_EQ(lc.floor_height({2, 3, 2}), 0.0f);                // under the water, the floor
    EXPECT_EQ(lc.floor_height({-6, 3, -6}), 2.0f);              // the raised patch
    EXPECT_EQ(lc.top_floor(2, 2), 0.0f);                        // water is never the answer
    EXPECT_FALSE(lc.top_floor(30, 30));                         // outside every triangle
    EXPECT_EQ(lc.player_floor_height({2, 20, 2}, 0.5f), 0.0f);  // second cast, down to the level bottom

    const PlayerCollision body{1, 2, 4, 1};
    auto water = lc.player_water({2, 0, 2}, body);
    ASSERT_TRUE(water);
    EXPECT_EQ(water->node, 3u);
    EXPECT_EQ(water->point.y, 1.5f);
    auto both = lc.cast_both({2, 4, 2}, {2, -4, 2}, Query::floors(0.5f, 0, 0));
    ASSERT_TRUE(both.first && both.second);
    EXPECT_EQ(both.first->node, 0u);  // water never in the first result
    EXPECT_EQ(both.second->node, 3u);
    EXPECT_FALSE(lc.player_water({-15, 0, -15}, body));

    auto probe = lc.floor_probe({-6, 0, -6}, 4, -4, 0.5f, 0);
    ASSERT_TRUE(probe);
    EXPECT_EQ(probe->point.y, 2.0f);
}

TEST_F(Probes, TiesGoToTheLowerTriangleAndNode) {
    // Both triangles of node 4 meet at the patch's diagonal; a vertical cast on
    // that diagonal is a face contact on each, at the same score: triangle 8
    // (node 4's first) wins over 9, and node 4 over its copy in node 5.
    auto hit = lc.cast({-6, 5, -6}, {-6, -5, -6}, Query::floors(0.5f, 0, 0));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->node, 4u);
    EXPECT_EQ(hit->triangle, 8u);
    EXPECT_EQ(hit->score, 9.0f);
    // With node 4 switched off, its copy answers.
    lc.set_disable(4, 1);
    hit = lc.cast({-6, 5, -6}, {-6, -5, -6}, Query::floors(0.5f, 1, 0));
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->node, 5u);
    EXPECT_EQ(hit->triangle, 10u);
}

TEST_F(Probes, WallBandAndSwitches) {
    Query q = Query::walls(1.0f);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(q.max_normal_y), 0x3F5DB22Du);
    // The floor-like node 2 counts as a wall; switched off with bit 2 it is
    // ignored by wall casts (switch mask 2) but not by floor casts (mask 0).
    auto hit = lc.wall({0, 1, 0}, {-20, 1, 0}, 1.0f);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->node, 2u);
    lc.set_disable(2, 2);
    EXPECT_FALSE(lc.wall({0, 1, 0}, {-20, 1, 0}, 1.0f));
    q.switch_mask = 1;
    EXPECT_TRUE(lc.cast({0, 1, 0}, {-20, 1, 0}, q));
    // A band that excludes exactly vertical walls.
    q.min_normal_y = 0.5f;
    EXPECT_FALSE(lc.cast({0, 1, 0}, {20, 1, 0}, q));
}

TEST_F(Probes, MovingDoorFollowsItsPose) {
    // At rest the door stands at x = 0 between z = -16 and -12.
    auto hit = lc.wall({-5, 1, -14}, {5, 1, -14}, 0.5f);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->node, 6u);
    EXPECT_EQ(hit->point, Vec3(0, 1, -14));
    // Swung a quarter turn about its hinge (0, 0, -16) it lies along x from -4 to
    // 0, facing -z, and no longer blocks the cast along x.
    lc.set_pose(6, NodePose::turn_about({0, 0, -16}, 1.5707964f));
    EXPECT_FALSE(lc.wall({-5, 1, -14}, {5, 1, -14}, 0.5f));
    hit = lc.wall({-2, 1, -20}, {-2, 1, -10}, 0.5f);
    ASSERT_TRUE(hit);
    EXPECT_EQ(hit->node, 6u);
    expect_near(hit->point, {-2, 1, -16}, 1e-5f, "swung door point");
    expect_near(hit->normal, {0, 0, -1}, 1e-6f, "swung door normal");
}

// The grid walk and the box tests only leave out triangles a sweep can't
// meet: every cast equals an exhaustive sweep of every triangle, ranked by
// score, then node, then triangle.
TEST(LevelCollision, CastMatchesExhaustiveSweep) {
    std::vector<NodeSpec> nodes;
    for (int chunk = 0; chunk < 4; ++chunk) {
        NodeSpec ground = node(chunk == 3 ? kFloor | kWater : kFloor, {});
        const int i0 = (chunk % 2) * 6, j0 = (chunk / 2) * 6;
        for (int i = i0; i < i0 + 6; ++i)
            for (int j = j0; j < j0 + 6; ++j) {
                auto y = [](int a, int b) { return float((a * 7 + b * 13) % 5) * 0.3f; };
                const float x0 = float(i) * 1.5f, z0 = float(j) * 1.5f, x1 = x0 + 1.5f, z1 = z0 + 1.5f;
                for (const auto& t : quad({x0, y(i, j), z0}, {x1, y(i + 1, j), z0}, {x1, y(i + 1, j + 1), z1},
                                          {x0, y(i, j + 1), z1}, {0, 1, 0}))
                    ground.triangles.push_back(t);
            }
        nodes.push_back(ground);
    }
    nodes.push_back(node(kWall, wall_quad(2, 2, 9, 5.5f, -1, 4, {1, 0, -2})));
    nodes.push_back(node(kWall | kStairs, wall_quad(12, 3, 12, 15, -1, 2.5f, {-1, 0, 0.3f})));
    nodes.push_back(node(kFloor, quad({3, 2.5f, 9}, {8, 3.5f, 9.5f}, {7.5f, 4.5f, 13}, {3.2f, 3, 12}, {0, 1, 0})));
    WorldWriter w = chain(std::move(nodes));
    w.cell_size(3.0f);
    const LevelCollision lc = build(w);

    auto exhaustive = [&](Vec3 s, Vec3 e, const Query& q) {
        CastPair best;
        float score[2] = {1e21f, 1e21f};
        const Vec3 d = e - s;
        const float len2 = collision::dot3(d, d);
        const Vec3 dir = len2 > 0 ? d / std::sqrt(len2) : Vec3(0);
        for (std::size_t n = 0; n < lc.nodes().size(); ++n) {
            const CollisionNode& node = lc.nodes()[n];
            if (!(node.kind & q.mask)) continue;
            for (std::size_t t = node.triangles.start; t < node.triangles.end; ++t) {
                const CollisionTriangle& tri = lc.triangles()[t];
                if (tri.normal.y < q.min_normal_y || tri.normal.y > q.max_normal_y) continue;
                const auto c = tri.sweep(s, e, q.radius);
                if (!c) continue;
                const Vec3 to = c->point - s;
                float sc = (q.prefer_faces && c->gap != 0) ? c->gap * 10000.0f : collision::dot3(to, to);
                if (std::fabs(collision::dot3(dir, tri.normal)) < 0.25f) sc = sc * 0.95f;
                const int slot = (node.kind & kWater) ? 1 : 0;
                if (sc < score[slot]) {
                    score[slot] = sc;
                    (slot ? best.second : best.first) = CastHit{n, t, c->point, tri.normal, sc};
                }
            }
        }
        return best;
    };
    auto same = [](const std::optional<CastHit>& a, const std::optional<CastHit>& b) {
        if (a.has_value() != b.has_value()) return false;
        if (!a) return true;
        return a->node == b->node && a->triangle == b->triangle && bits(a->score) == bits(b->score) &&
               bits(a->point.x) == bits(b->point.x) && bits(a->point.y) == bits(b->point.y) &&
               bits(a->point.z) == bits(b->point.z);
    };

    wux::XorShift32 rng{99};
    auto unit = [&] { return float(rng.next() % 100000) / 100000.0f; };
    int hits = 0;
    for (int i = 0; i < 4000; ++i) {
        const Vec3 s(unit() * 20 - 1, unit() * 6 - 1, unit() * 20 - 1);
        const int shape = i % 4;
        Vec3 e = s;
        if (shape == 0) e.y -= unit() * 8;                                                 // drop; shape 3 stays still
        if (shape == 1) e += Vec3(unit() * 6 - 3, unit() * 0.5f - 0.25f, unit() * 6 - 3);  // walk
        if (shape == 2) e += Vec3(unit() * 16 - 8, unit() * 8 - 6, unit() * 16 - 8);       // missile
        Query q = (i % 3 == 0) ? Query::walls(unit() * 1.5f, 0) : Query::floors(unit() * 1.2f, 0, std::uint8_t(i % 2));
        if (i % 7 == 0) q.radius = 0;
        const CastPair got = lc.cast_both(s, e, q);
        const CastPair want = exhaustive(s, e, q);
        ASSERT_TRUE(same(got.first, want.first) && same(got.second, want.second)) << "cast " << i;
        hits += got.first.has_value() + got.second.has_value();
    }
    EXPECT_GT(hits, 800);
}
