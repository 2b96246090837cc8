/*
 * Runs heroes and actors through tiny levels and compares the corrected motion, the wall and floor
 * nodes hit, and the flags with values worked out by hand. Builder functions return node lists,
 * which are written, parsed and turned into a collision world for each case, changed by the case's
 * setup and then used for one move. Heroes also carry a floor memory that the move updates, while
 * actors take their limits from parameters alone. The last tests check the length estimate and the
 * wall push on their own.
 */
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>

#include "formats/world/collision.hpp"
#include "collision_levels.hpp"

using namespace wux::formats;
using namespace collision_levels;

namespace {

const PlayerCollision kBody{1.0f, 2.0f, 4.0f, 1.0f};  // radius, leg, waist, max drop

// The ground is node 0 in the levels built on this one, so walls and water added after it start at
// node 1.
std::vector<NodeSpec> flat() { return {node(kFloor, floor_quad(-50, -50, 50, 50, 0))}; }

// Wall through (1.8, 2.4) along (0.8, 0, -0.6), facing the origin from 3 away.
std::vector<NodeSpec> oblique_wall() {
    auto n = flat();
    // The plane is 0.6 * 1.8 + 0.8 * 2.4 = 3 from the origin. Moving 3 along z leaves 3 - 2.4 =
    // 0.6, so a radius of 1 needs a push of 0.4 along the normal, (-0.24, 0, -0.32), which gives
    // the expected (-0.24, 0, 2.68).
    n.push_back(node(kWall, wall_quad(17.8f, -9.6f, -14.2f, 14.4f, -1, 10, {-0.6f, 0, -0.8f})));
    return n;
}

std::vector<NodeSpec> wall_at_z3() {
    auto n = flat();
    n.push_back(node(kWall, wall_quad(-20, 3, 20, 3, -1, 10, {0, 0, -1})));
    return n;
}

std::vector<NodeSpec> corner() {
    auto n = wall_at_z3();
    // This wall is node 2. From (1.5, 1.5) a move of (1, 1) ends 0.5 from both walls, and the
    // expected result drops the whole motion while reporting node 1.
    n.push_back(node(kWall, wall_quad(3, -20, 3, 20, -1, 10, {-1, 0, 0})));
    return n;
}

// Ground up to x = 2, a platform of height h beyond it (in its own node, or in
// the ground's node).
std::vector<NodeSpec> step(float h, bool same_node) {
    // There is no wall between the two heights, so whether a step is climbed or refused is decided
    // by floors alone. The heights tried, 2.9 and 3.1, lie on either side of leg 2 plus radius 1.
    auto ground = floor_quad(-20, -20, 2, 20, 0);
    auto top = floor_quad(2, -20, 20, 20, h);
    if (same_node) {
        // The platform becomes triangles 2 and 3 of node 0, so a hero grounded on node 0 already
        // stands on the platform's node.
        ground.insert(ground.end(), top.begin(), top.end());
        return {node(kFloor, ground)};
    }
    return {node(kFloor, ground), node(kFloor, top)};
}

// The edge is at x = 2. With radius 1, a hero moving to 2.5 is still within reach of it and is
// pulled back to 2, but one moving to 3.5 is not.
std::vector<NodeSpec> ledge() { return {node(kFloor, floor_quad(-20, -20, 2, 20, 0))}; }

std::vector<NodeSpec> water() {
    auto n = flat();
    // The surface lies 1.5 above the ground, within the hero's leg height, yet the expected floor
    // stays node 0.
    n.push_back(node(kWater, floor_quad(-10, -10, 10, 10, 1.5f)));
    return n;
}

// Ground away from the lift, and a 6x6 lift platform centred on (10, 0, 0).
std::vector<NodeSpec> lift() {
    std::vector<NodeSpec> n = {node(kFloor, floor_quad(-20, -20, 5, 20, 0))};
    // The corners are relative to the node, and the position below places the platform over x from
    // 7 to 13. The ground ends at 5, so a hero at x = 10 has only the lift underneath.
    NodeSpec l = node(kLift | kFloor, floor_quad(-3, -3, 3, 3, 0));
    l.position = {10, 0, 0};
    l.moving_list = true;
    n.push_back(l);
    return n;
}

// What PlayerMove and ActorMove have in common.
template <class Move>
void expect_move(const Move& m, Vec3 motion, int blocked, std::optional<std::size_t> wall,
                 std::optional<std::size_t> floor, const std::string& name) {
    EXPECT_NEAR(m.motion.x, motion.x, 1e-5f) << name;
    EXPECT_NEAR(m.motion.y, motion.y, 1e-5f) << name;
    EXPECT_NEAR(m.motion.z, motion.z, 1e-5f) << name;
    EXPECT_EQ(m.blocked, blocked) << name;
    // Only the node index is compared, with an empty optional standing for no hit. The triangle
    // and the contact point are not checked here.
    EXPECT_EQ(m.wall ? std::optional(m.wall->node) : std::nullopt, wall) << name;
    EXPECT_EQ(m.floor ? std::optional(m.floor->node) : std::nullopt, floor) << name;
}

LevelCollision level(std::vector<NodeSpec> nodes) {
    // Nodes keep their list order, which is why expected walls and floors can be written as
    // indices into the vector.
    WorldWriter w = chain(std::move(nodes));
    w.cell_size(8);
    return build(w);
}

}  // namespace

TEST(MovePlayer, Scenarios) {
    struct Case {
        std::string name;
        std::function<std::vector<NodeSpec>()> nodes;
        // Runs on the finished level before the move, for switched-off walls and lift poses.
        std::function<void(LevelCollision&)> setup;
        Vec3 position, motion;
        FloorMemory memory;
        // expected
        Vec3 out;
        // A ground of 1 does not imply an empty floor: the refused step of 3.1 still names the
        // platform's node.
        int blocked, ground;
        std::optional<std::size_t> wall, floor;
        // The height can change even when the move is refused: the 3.1 step starts with 0.05
        // remembered and must end with 0, the ground underfoot.
        FloorMemory after;
    };
    const auto none = [](LevelCollision&) {};
    // Poses act on top of the node's own placement, so a translation of only y leaves the lift at
    // x = 10.
    NodePose up, down;
    up.t = Vec3(0, 0.5f, 0);
    // The drop of 1.5 exceeds the hero's max drop of 1: the hero sinks by 1, while the memory
    // takes the lift's real height of -1.5.
    down.t = Vec3(0, -1.5f, 0);
    // On a climb the hero takes the full height at once and the horizontal part is shortened. For
    // 2.9 the divisor is 2.9 + 1 * 0.181 = 3.081, so x grows by about 0.325 and the hero is at
    // platform height while still short of the edge. The 3.1 step on the hero's own node passes
    // only when the memory says grounded. With no floor, a hero who starts beyond reach of one
    // loses the grounded state and sinks, but one stopped near the edge keeps it. The remembered
    // -4.5 is the same from heights 0 and 10.
    const std::vector<Case> cases = {
        {"walks on a floor", flat, none, {0, 0, 0}, {0.5f, 0, 0}, {1, 0, 0}, {0.5f, 0, 0}, 0, 0, {}, 0, {1, 0, 0}},
        {"slides along an oblique wall",
         oblique_wall,
         none,
         {0, 0, 0},
         {0, 0, 3},
         {1, 0, 0},
         {-0.24f, 0, 2.68f},
         0,
         0,
         1,
         0,
         {1, 0, 0}},
        {"a wall pushes back along its normal",
         wall_at_z3,
         none,
         {0, 0, 0},
         {0, 0, 3},
         {1, 0, 0},
         {0, 0, 2},
         0,
         0,
         1,
         0,
         {1, 0, 0}},
        {"too deep in a wall: the axis is blocked",
         wall_at_z3,
         none,
         {0, 0, 2.7f},
         {0, 0, 0.05f},
         {1, 0, 0},
         {0, 0, 0},
         1,
         0,
         1,
         0,
         {1, 0, 0}},
        {"corner stops the move",
         corner,
         none,
         {1.5f, 0, 1.5f},
         {1, 0, 1},
         {1, 0, 0},
         {0, 0, 0},
         1,
         0,
         1,
         0,
         {1, 0, 0}},
        {"switched-off wall is walked through",
         wall_at_z3,
         [](LevelCollision& lc) { lc.set_disable(1, 1); },
         {0, 0, 0},
         {0, 0, 3},
         {1, 0, 0},
         {0, 0, 3},
         0,
         0,
         {},
         0,
         {1, 0, 0}},
        {"step of 2.9 is climbed",
         [] { return step(2.9f, false); },
         none,
         {1.5f, 0, 0},
         {1, 0, 0},
         {1, 0, 0},
         {1.0f / 3.081f, 2.9f, 0},
         0,
         0,
         {},
         1,
         {1, 1, 2.9f}},
        {"step of 3.1 stops the hero",
         [] { return step(3.1f, false); },
         none,
         {1.5f, 0, 0},
         {1, 0, 0},
         {1, 0, 0.05f},
         {0, 0, 0},
         0,
         1,
         {},
         1,
         {1, 0, 0}},
        {"step of 3.1 on the grounded node is climbed",
         [] { return step(3.1f, true); },
         none,
         {1.5f, 0, 0},
         {1, 0, 0},
         {1, 0, 0},
         {1.0f / 3.281f, 3.1f, 0},
         0,
         0,
         {},
         0,
         {1, 0, 3.1f}},
        {"step of 3.1 on that node, not grounded",
         [] { return step(3.1f, true); },
         none,
         {1.5f, 0, 0},
         {1, 0, 0},
         {0, 0, 0},
         {0, 0, 0},
         0,
         1,
         {},
         0,
         {0, 0, 0}},
        {"ledge: pulled back over the edge",
         ledge,
         none,
         {1.5f, 0, 0},
         {1, 0, 0},
         {1, 0, 0},
         {0.5f, 0, 0},
         0,
         0,
         {},
         0,
         {1, 0, 0}},
        {"ledge: no floor at all ahead",
         ledge,
         none,
         {2.5f, 0, 0},
         {1, 0, 0},
         {1, 0, 0},
         {0, 0, 0},
         0,
         1,
         {},
         {},
         {1, 0, -4.5f}},
        {"standing over nothing sinks by max_drop",
         ledge,
         none,
         {5, 0, 0},
         {0, 0, 0},
         {1, 0, 0},
         {0, -1, 0},
         0,
         1,
         {},
         {},
         {0, 0, -4.5f}},
        {"moving with no floor within reach below: no longer standing, sinks",
         ledge,
         none,
         {0, 10, 0},
         {0.5f, 0, 0},
         {1, 0, 0},
         {0, -1, 0},
         0,
         1,
         {},
         {},
         {0, 0, -4.5f}},
        {"water is not a floor", water, none, {0, 0, 0}, {0.5f, 0, 0}, {1, 0, 0}, {0.5f, 0, 0}, 0, 0, {}, 0, {1, 0, 0}},
        {"standing on a rising lift",
         lift,
         [&](LevelCollision& lc) { lc.set_pose(1, up); },
         {10, 0, 0},
         {0, 0, 0},
         {1, 1, 0},
         {0, 0.5f, 0},
         0,
         0,
         {},
         1,
         {1, 1, 0.5f}},
        {"a sinking lift lowers the hero by max_drop",
         lift,
         [&](LevelCollision& lc) { lc.set_pose(1, down); },
         {10, 0, 0},
         {0, 0, 0},
         {1, 1, 0},
         {0, -1, 0},
         0,
         0,
         {},
         1,
         {1, 1, -1.5f}},
        {"lift at rest: standing still",
         lift,
         none,
         {10, 0, 0},
         {0, 0, 0},
         {1, 1, 0},
         {0, 0, 0},
         0,
         0,
         {},
         1,
         {1, 1, 0}},
    };
    for (const Case& c : cases) {
        // Each case gets a fresh level, because setup changes poses and switches that would
        // otherwise leak into the next case.
        LevelCollision lc = level(c.nodes());
        c.setup(lc);
        // The move writes its result into the memory, so it works on a copy and the case keeps its
        // starting values.
        FloorMemory g = c.memory;
        const PlayerMove m = lc.move_player(c.position, c.motion, kBody, g);
        expect_move(m, c.out, c.blocked, c.wall, c.floor, c.name);
        EXPECT_EQ(m.ground, c.ground) << c.name;
        EXPECT_EQ(g.grounded, c.after.grounded) << c.name;
        EXPECT_EQ(g.node, c.after.node) << c.name;
        EXPECT_NEAR(g.floor_y, c.after.floor_y, 1e-6f) << c.name;
    }
}

TEST(MoveActor, Scenarios) {
    const MoveParams p{1.0f, 2.0f, 2.0f, 0.5f, 1.0f};  // radius, up, down, floor radius, max drop
    MoveParams deep = p;
    // Reaching 20 down brings the floor at -10 into range, so that case tests how a floor far
    // below is treated rather than one out of reach.
    deep.down = 20;
    auto drop = [](float lower) {
        // The height is captured by value because the returned builder runs after drop has
        // returned.
        return [lower] {
            return std::vector<NodeSpec>{node(kFloor, floor_quad(-20, -20, 2, 20, 0)),
                                         node(kFloor, floor_quad(2, -20, 20, 20, lower))};
        };
    };
    struct Case {
        std::string name;
        std::function<std::vector<NodeSpec>()> nodes;
        std::function<void(LevelCollision&)> setup;
        MoveParams params;
        Vec3 position, motion;
        Vec3 out;
        // The flag can be 1 while a floor is reported: in the deep drop the actor stays and gets
        // the floor underneath, node 0.
        int blocked, no_floor;
        std::optional<std::size_t> wall, floor;
    };
    const auto none = [](LevelCollision&) {};
    // The switch value 1 frees heroes and 2 frees actors, so the same wall is tried with both.
    // Without a floor ahead only the horizontal motion is lost, and the -0.2 in y remains. Too
    // deep in the wall, the move would end at z = 2.75, needing a push of 0.75 against a limit of
    // 0.05 + 0.5, so it is blocked. The sideways 0.02 is dropped too, although push_out on its own
    // keeps the other axis.
    const std::vector<Case> cases = {
        {"slides on a floor", flat, none, p, {0, 0, 0}, {0.5f, 0, 0}, {0.5f, 0, 0}, 0, 0, {}, 0},
        {"no floor ahead: stays", ledge, none, p, {1.8f, 0, 0}, {0.5f, -0.2f, 0}, {0, -0.2f, 0}, 0, 1, {}, {}},
        {"drop ahead: floor at the motion's end",
         drop(-1),
         none,
         p,
         {1.6f, 0, 0},
         {0.5f, 0, 0},
         {0.5f, 0, 0},
         0,
         0,
         {},
         0},
        {"deep drop ahead: falls back to the floor underneath",
         drop(-10),
         none,
         deep,
         {1.6f, 0, 0},
         {0.5f, 0, 0},
         {0, 0, 0},
         0,
         1,
         {},
         0},
        {"wall pushes back", wall_at_z3, none, p, {0, 0, 0}, {0, 0, 3}, {0, 0, 2}, 0, 0, 1, 0},
        {"wall switched off for heroes still stops actors",
         wall_at_z3,
         [](LevelCollision& lc) { lc.set_disable(1, 1); },
         p,
         {0, 0, 0},
         {0, 0, 3},
         {0, 0, 2},
         0,
         0,
         1,
         0},
        {"wall switched off for actors",
         wall_at_z3,
         [](LevelCollision& lc) { lc.set_disable(1, 2); },
         p,
         {0, 0, 0},
         {0, 0, 3},
         {0, 0, 3},
         0,
         0,
         {},
         0},
        {"too deep in a wall: no horizontal motion",
         wall_at_z3,
         none,
         p,
         {0, 0, 2.7f},
         {0.02f, 0, 0.05f},
         {0, 0, 0},
         1,
         0,
         1,
         0},
    };
    for (const Case& c : cases) {
        LevelCollision lc = level(c.nodes());
        c.setup(lc);
        const ActorMove m = lc.move_actor(c.position, c.motion, c.params);
        expect_move(m, c.out, c.blocked, c.wall, c.floor, c.name);
        EXPECT_EQ(m.no_floor, c.no_floor) << c.name;
    }
}

TEST(MoveHelpers, ApproxHypot) {
    struct Case {
        float a, b;
        double want;
    };
    // The estimate is the longer side plus a weighted shorter side, in either argument order. The
    // weight depends on their ratio: 0.125 still takes 0.064, but 0.126 takes 0.124. A side as
    // small as 0.00005 adds nothing.
    for (const Case& c : {Case{1, 0.5f, 1 + 0.5 * 0.236}, Case{0.00005f, 3, 3}, Case{3, 0.00005f, 3},
                          Case{1, 0.125f, 1 + 0.125 * 0.064}, Case{1, 0.126f, 1 + 0.126 * 0.124},
                          Case{2, 2, 2 + 2 * 0.414}, Case{0.5f, 4, 4 + 0.5 * 0.064}}) {
        // Compared exactly, so the wanted value is computed in double and rounded to float once.
        EXPECT_EQ(collision::approx_hypot(c.a, c.b), float(c.want)) << c.a << "," << c.b;
    }
}

TEST(MoveHelpers, PushOut) {
    // Wall facing -z with its contact at z = 3; sphere radius 1.
    CastHit wall;
    wall.point = {0, 0, 3};
    wall.normal = {0, 0, -1};
    struct Case {
        const char* name;
        float x, z;
        // The position whose distance to the wall is measured, given separately from the motion in
        // x and z that gets corrected.
        Vec3 test;
        float want_x, want_z;
        bool blocked;
    };
    // The push is the radius minus the distance to the wall. At z = 2.5 that is 0.5, turning a
    // motion of 1 into 0.5, or a minor 0.2 into -0.3. At 2.8 the push is 0.8, past 0.2 + 0.5, so z
    // becomes 0 and the result is blocked. A major axis already heading away from the wall keeps
    // its motion.
    for (const Case& c : {
             Case{"clear of the wall", 0.3f, 1, {0, 0, 1.5f}, 0.3f, 1, false},
             Case{"into the wall: pushed", 0.2f, 1, {0, 0, 2.5f}, 0.2f, 0.5f, false},
             Case{"minor axis is always corrected", 1, 0.2f, {0, 0, 2.5f}, 1, -0.3f, false},
             Case{"push reaching motion + r/2 blocks", 0.1f, 0.2f, {0, 0, 2.8f}, 0.1f, 0, true},
             Case{"moving away: major axis kept", 0.1f, -0.5f, {0, 0, 2.5f}, 0.1f, -0.5f, false},
         }) {
        const auto r = collision::push_out(c.x, c.z, wall, c.test, 1.0f);
        EXPECT_FLOAT_EQ(r.x, c.want_x) << c.name;
        EXPECT_FLOAT_EQ(r.z, c.want_z) << c.name;
        EXPECT_EQ(r.blocked, c.blocked) << c.name;
    }
}
