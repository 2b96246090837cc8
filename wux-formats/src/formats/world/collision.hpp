#pragma once
// The runtime collision world of a level and every query the simulation asks
// of it. All of it runs inside the lockstep tick: results are the same to the
// bit on every machine, including which of two equal candidates wins.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include "formats/world/collision_tables.hpp"
#include "formats/result.hpp"
#include "formats/world/world.hpp"
#include "formats/world/world_header.hpp"

namespace wux::formats {

// The pose of a moving node: a row-major 3x3 rotation and a translation.
struct NodePose {
    std::array<float, 9> r{1.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 1.0f};
    Vec3 t{0.0f};

    Vec3 apply(Vec3 p) const;
    Vec3 apply_vector(Vec3 v) const;
    // Rᵀ·(p - t): a point back into the pose's frame.
    Vec3 inverse_apply(Vec3 p) const;
    // Rᵀ·v.
    Vec3 inverse_apply_vector(Vec3 v) const;
    // a first, then b.
    static NodePose then(const NodePose& a, const NodePose& b);
    // Where a point that moved with a is under b.
    static NodePose delta_to(const NodePose& a, const NodePose& b);
    // A turn about the vertical through `pivot`.
    static NodePose turn_about(Vec3 pivot, float angle);
    bool is_rest() const;
};

struct CollisionNode {
    // Bits of `kind` the queries read.
    static constexpr std::uint32_t kAllTriangles = 0x40;  // no normal or height filter
    static constexpr std::uint32_t kWater = 0x200;        // hits go to the second result
    static constexpr std::uint32_t kLift = 0x1000;        // moving; floors follow it
    static constexpr std::uint32_t kMoving = 0x1000 | 0x1000000;
    static constexpr std::uint32_t kNotWhole = 0x10000000;  // in the moving list, not added whole
    static constexpr std::uint32_t kFloorLike = 0x8 | 0x10 | 0x20;

    TriangleRange triangles;
    std::uint32_t kind = 0;
    Vec3 center{0.0f};
    float radius = 0.0f;
    std::uint8_t off = 0;

    bool moves() const { return (kind & kMoving) != 0; }
};

// Which surfaces a cast counts.
struct Query {
    float min_normal_y = 0.0f;
    float max_normal_y = 0.0f;
    float radius = 0.0f;
    std::uint32_t mask = 0;
    std::uint8_t switch_mask = 0;
    std::uint8_t prefer_faces = 0;

    static Query floors(float radius, std::uint8_t switch_mask, std::uint8_t prefer_faces);
    static Query walls(float radius, std::uint8_t switch_mask = 2, std::uint8_t prefer_faces = 0);
};

struct CastHit {
    std::size_t node = 0;
    std::size_t triangle = 0;
    Vec3 point{0.0f};
    Vec3 normal{0.0f};
    float score = 0.0f;  // squared distance (scaled); lower is nearer
};

// (nearest hit among ordinary nodes, nearest hit among water-like nodes)
using CastPair = std::pair<std::optional<CastHit>, std::optional<CastHit>>;

// A hero's collision body.
struct PlayerCollision {
    float radius = 0.0f;
    float leg = 0.0f;
    float waist = 0.0f;
    float max_drop = 0.0f;
};

// What a hero's moves remember about the ground, one per hero.
struct FloorMemory {
    std::uint8_t grounded = 0;
    std::size_t node = 0;
    float floor_y = 0.0f;
};

struct MoveParams {
    float radius = 0.0f;
    float up = 0.0f;
    float down = 0.0f;
    float floor_radius = 0.0f;
    float max_drop = 0.0f;
};

struct PlayerMove {
    std::optional<CastHit> wall;
    std::optional<CastHit> floor;
    Vec3 motion{0.0f};
    std::uint8_t blocked = 0;
    std::uint8_t ground = 0;  // 1: stopped at an edge, a step or a gap
};

struct ActorMove {
    std::optional<CastHit> wall;
    std::optional<CastHit> floor;
    Vec3 motion{0.0f};
    std::uint8_t blocked = 0;
    std::uint8_t no_floor = 0;
};

namespace collision {

struct PushOut {
    float x = 0.0f;
    float z = 0.0f;
    bool blocked = false;
};
// Moves a horizontal motion out of a wall so that the test point keeps
// `radius` from the wall's plane.
PushOut push_out(float x, float z, const CastHit& wall, Vec3 test_point, float radius);
// The hypotenuse from a table of eight ratio buckets.
float approx_hypot(float a, float b);

}  // namespace collision

// One collision triangle placed in the level, for drawing it.
struct WorldTriangle {
    std::array<Vec3, 3> corners{};
    Vec3 normal{0.0f};  // as stored: the unit normal of the solid side
};

class LevelCollision {
public:
    // Builds the collision world of a parsed world file; fails on a cycle in
    // the scene graph.
    static Result<LevelCollision, WorldError> create(const WorldFile& world);
    // What `create` would fail with, without building anything.
    static Result<Ok, WorldError> check(const WorldFile& world);
    // `create` in two steps, for a caller with other work to do meanwhile:
    // `scene` lays out the scene graph and fails as `create` fails; the
    // world's collision tables, handed to `add_triangles` (on any thread),
    // then add the triangles and their grid, the larger part of the work.
    // Until then the collision world has nothing to collide with.
    static Result<LevelCollision, WorldError> scene(const WorldFile& world);
    void add_triangles(CollisionTables tables);

    void set_disable(std::size_t node, std::uint8_t value);
    void set_pose(std::size_t node, const NodePose& pose);

    CastPair cast_both(Vec3 start, Vec3 end, const Query& query, std::optional<std::size_t> skip = std::nullopt) const;
    std::optional<CastHit> cast(Vec3 start, Vec3 end, const Query& query) const;
    std::optional<CastHit> wall(Vec3 start, Vec3 end, float radius) const;
    std::optional<float> floor_height(Vec3 point) const;
    std::optional<CastHit> floor_probe(Vec3 point, float top, float bottom, float radius,
                                       std::uint8_t switch_mask) const;
    std::optional<float> player_floor_height(Vec3 point, float radius) const;
    std::optional<CastHit> player_water(Vec3 point, const PlayerCollision& body) const;
    std::optional<float> top_floor(float x, float z) const;
    float kill_height() const { return bounds_min_.y - 4.5f; }

    PlayerMove move_player(Vec3 position, Vec3 motion, const PlayerCollision& body, FloorMemory& memory) const;
    ActorMove move_actor(Vec3 position, Vec3 motion, const MoveParams& params) const;

    const std::vector<CollisionTriangle>& triangles() const { return triangles_; }
    // Every node's triangles in node order, in world space: a moving node's
    // are stored around its centre and placed by its current pose.
    std::vector<WorldTriangle> world_triangles() const;
    const CollisionGrid& grid() const { return grid_; }
    const std::vector<CollisionNode>& nodes() const { return nodes_; }
    const std::vector<std::uint16_t>& moving() const { return moving_; }
    const std::vector<NodePose>& poses() const { return poses_; }
    const std::vector<std::uint8_t>& switches() const { return switches_; }
    const std::vector<std::optional<std::size_t>>& parents() const { return parents_; }
    Vec3 bounds_min() const { return bounds_min_; }
    Vec3 bounds_max() const { return bounds_max_; }

private:
    // A box around each triangle that no contact of a sweep can lie outside of
    // (see cast_both); `usable` is false where the stored frame is too far from
    // orthonormal for that to hold, and those triangles are always swept.
    struct TriangleBox {
        Vec3 lo{0.0f};
        Vec3 hi{0.0f};
        bool usable = false;
    };
    // The box of a swept segment grown by the radius and a rounding slack.
    struct SegmentBox {
        Vec3 lo{0.0f};
        Vec3 hi{0.0f};
        bool boxed = false;
        bool misses(const TriangleBox& b) const {
            return boxed && b.usable &&
                   (b.hi.x < lo.x || b.lo.x > hi.x || b.hi.y < lo.y || b.lo.y > hi.y || b.hi.z < lo.z || b.lo.z > hi.z);
        }
    };
    static TriangleBox triangle_box(const CollisionTriangle& t, const PlaneFrame& f);
    static SegmentBox segment_box(Vec3 s, Vec3 e, float radius);
    std::uint8_t parent_switch(std::size_t node) const {
        return parents_[node] ? switches_[*parents_[node]] : std::uint8_t(0);
    }

    std::vector<CollisionTriangle> triangles_;
    std::vector<PlaneFrame> frames_;  // one per triangle, computed once
    std::vector<TriangleBox> boxes_;
    CollisionGrid grid_;
    std::vector<CollisionNode> nodes_;
    std::vector<std::uint16_t> moving_;
    std::vector<NodePose> poses_;
    std::vector<std::uint8_t> posed_;  // per node: its pose is not the rest pose
    std::vector<std::uint8_t> switches_;
    std::vector<std::optional<std::size_t>> parents_;
    std::vector<std::size_t> child_start_;  // children of node n: children_[child_start_[n] .. child_start_[n + 1])
    std::vector<std::size_t> children_;
    Vec3 bounds_min_{0.0f};
    Vec3 bounds_max_{0.0f};
};

}  // namespace wux::formats
