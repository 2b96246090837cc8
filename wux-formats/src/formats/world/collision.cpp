/*
 * Answers sweeps of a sphere along a segment against a level's triangles, for floors, walls and
 * water. scene builds the node tables and add_triangles the triangles with their frames and boxes;
 * after that the query methods all go through cast_both. It gathers candidates from the grid and
 * the moving list, sorts them by node, sweeps them and keeps the best water hit apart from the
 * best other hit. set_pose and set_disable change the node state that later casts read, while the
 * triangles stay as stored.
 */
#include "formats/world/collision.hpp"

#include <algorithm>
#include <bit>
#include <cmath>

#include <glm/common.hpp>

#include "formats/detmath.hpp"

namespace wux::formats {

using collision::dot3;
using collision::max_num;
using collision::min_num;

// ---- NodePose ----

Vec3 NodePose::apply(Vec3 p) const {
    // The matrix is stored row by row; the point is turned first and then shifted by t.
    return Vec3(r[0] * p.x + r[1] * p.y + r[2] * p.z + t.x, r[3] * p.x + r[4] * p.y + r[5] * p.z + t.y,
                r[6] * p.x + r[7] * p.y + r[8] * p.z + t.z);
}

// Leaves out t, as directions and normals must not be shifted.
Vec3 NodePose::apply_vector(Vec3 v) const {
    return Vec3(r[0] * v.x + r[1] * v.y + r[2] * v.z, r[3] * v.x + r[4] * v.y + r[5] * v.z,
                r[6] * v.x + r[7] * v.y + r[8] * v.z);
}

// Multiplies by the transpose, which is the inverse only while r is a pure rotation. A pose with
// scale in it would not round-trip.
Vec3 NodePose::inverse_apply_vector(Vec3 v) const {
    return Vec3(r[0] * v.x + r[3] * v.y + r[6] * v.z, r[1] * v.x + r[4] * v.y + r[7] * v.z,
                r[2] * v.x + r[5] * v.y + r[8] * v.z);
}

Vec3 NodePose::inverse_apply(Vec3 p) const { return inverse_apply_vector(p - t); }

// The pose that applies a first and then b: then(a, b).apply(p) equals b.apply(a.apply(p)) up to
// rounding. The matrix product is therefore b.r times a.r, and swapping the arguments gives a
// different pose.
NodePose NodePose::then(const NodePose& a, const NodePose& b) {
    NodePose out;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            out.r[3 * i + j] = b.r[3 * i] * a.r[j] + b.r[3 * i + 1] * a.r[3 + j] + b.r[3 * i + 2] * a.r[6 + j];
    out.t = b.apply(a.t);
    return out;
}

// The motion that carries things placed by a to where b places them: the inverse of a, followed by
// b. Like the inverse methods, it relies on a.r being a rotation.
NodePose NodePose::delta_to(const NodePose& a, const NodePose& b) {
    NodePose inv;
    inv.r = {a.r[0], a.r[3], a.r[6], a.r[1], a.r[4], a.r[7], a.r[2], a.r[5], a.r[8]};
    // Needs inv.r in place already: the inverse shift is the old one turned back and negated.
    inv.t = -inv.apply_vector(a.t);
    return then(inv, b);
}

// A turn about the vertical line through `pivot`. With sine 1 and cosine 0, the direction +x goes
// to +z.
NodePose NodePose::turn_about(Vec3 pivot, float angle) {
    const float s = Det::dsin(angle);
    const float c = Det::dcos(angle);
    NodePose out;
    out.r = {c, 0.0f, -s, 0.0f, 1.0f, 0.0f, s, 0.0f, c};
    // Chosen so that the pivot maps to itself. In that same quarter turn, pivot (2, 0, 0) is
    // turned to (0, 0, 2), so t becomes (2, 0, -2).
    out.t = pivot - out.apply_vector(pivot);
    return out;
}

bool NodePose::is_rest() const {
    static const NodePose rest{};
    // Exact comparison: the slightest turn counts as posed, and so does a NaN, since it equals
    // nothing.
    for (int i = 0; i < 9; ++i)
        if (!(r[i] == rest.r[i])) return false;
    return t.x == 0.0f && t.y == 0.0f && t.z == 0.0f;
}

// ---- Query ----

Query Query::floors(float radius, std::uint8_t switch_mask, std::uint8_t prefer_faces) {
    // Accepts normals whose y is at least 0.5, that is, surfaces up to 60 degrees from level. The
    // upper bound 2 is out of reach for a unit normal, so only the lower one has an effect.
    return Query{0.5f, 2.0f, radius, 572, switch_mask, prefer_faces};
}

// Overlaps with the floor range: a slope whose normal has y = 0.6 passes both filters.
Query Query::walls(float radius, std::uint8_t switch_mask, std::uint8_t prefer_faces) {
    // 0.866 as single precision, not ±√3/2.
    return Query{
        std::bit_cast<float>(0xBF5DB22Du), std::bit_cast<float>(0x3F5DB22Du), radius, 314, switch_mask, prefer_faces};
}

// ---- LevelCollision ----

namespace {

bool near_unit(Vec3 v) {
    const float l2 = dot3(v, v);
    return l2 >= 0.9999f && l2 <= 1.0001f;
}

float max_abs(Vec3 v) { return std::max({std::fabs(v.x), std::fabs(v.y), std::fabs(v.z)}); }

// Slack for rounding: what every box below is grown by besides the radius.
float slack(float magnitude) { return 0.01f + 1e-5f * magnitude; }

}  // namespace

// Every contact a sweep reports lies on the triangle and, in the plane frame,
// within the sweep radius of the swept segment (within 0.001 more for a
// near-vertical drop). With an orthonormal frame that holds in level space
// too, so a triangle whose box, grown by the radius and a rounding slack,
// misses the segment's box cannot be met: skipping it changes no result.
LevelCollision::SegmentBox LevelCollision::segment_box(Vec3 s, Vec3 e, float radius) {
    SegmentBox b;
    // Not used with NaN or infinite input.
    b.boxed = std::isfinite(s.x + s.y + s.z + e.x + e.y + e.z + radius);
    // With radius 1 and a largest coordinate of 1000 the box grows by 1.01 + 0.01 + 0.01 = 1.03. A
    // zero or negative radius leaves just the slack.
    const float grow = (radius > 0.0f ? radius * 1.01f : 0.0f) + slack(std::max(max_abs(s), max_abs(e)));
    b.lo = glm::min(s, e) - Vec3(grow);
    b.hi = glm::max(s, e) + Vec3(grow);
    return b;
}

// The box is in the space the corners are stored in: level space for a fixed node, relative to the
// node's centre for a moving one. It must be compared with a segment box in the same space.
LevelCollision::TriangleBox LevelCollision::triangle_box(const CollisionTriangle& t, const PlaneFrame& f) {
    TriangleBox b;
    const auto v = t.vertices();
    b.lo = glm::min(glm::min(v[0], v[1]), v[2]);
    b.hi = glm::max(glm::max(v[0], v[1]), v[2]);
    const float m = slack(std::max(max_abs(b.lo), max_abs(b.hi)));
    b.lo -= Vec3(m);
    b.hi += Vec3(m);
    // One sum tests all six values, since a NaN or an infinity in any of them makes the sum
    // non-finite.
    const bool finite = std::isfinite(b.lo.x + b.lo.y + b.lo.z + b.hi.x + b.hi.y + b.hi.z);
    // The argument above segment_box needs an orthonormal frame, so with axis 0 the normal and
    // both edge vectors must have unit length before the box may rule a triangle out.
    b.usable = finite && (f.axis != 0 || (near_unit(t.normal) && near_unit(f.e1) && near_unit(f.e2)));
    return b;
}

namespace {

// Each node's parent; a node that two parents claim (or one twice) is a cycle.
Result<std::vector<std::optional<std::size_t>>, WorldError> parents_of(const WorldFile& world) {
    std::vector<std::optional<std::size_t>> parents(world.nodes.size());
    for (std::size_t i = 0; i < world.nodes.size(); ++i) {
        for (auto at = world.nodes[i].first_child; at; at = world.nodes[*at].next_sibling) {
            // This also ends the walk on a sibling chain that loops back on itself: the second
            // visit finds the parent already set.
            if (parents[*at]) return Err(WorldError::Cycle{*at});
            parents[*at] = i;
        }
    }
    return parents;
}

}  // namespace

// Reports the same errors as `scene`, in the same order, without building anything.
Result<Ok, WorldError> LevelCollision::check(const WorldFile& world) {
    if (auto positions = world.world_positions(); !positions) return Err(std::move(positions.error()));
    if (auto parents = parents_of(world); !parents) return Err(std::move(parents.error()));
    return Ok{};
}

Result<LevelCollision, WorldError> LevelCollision::create(const WorldFile& world) {
    auto lc = scene(world);
    if (lc) lc->add_triangles(world.collision);
    return lc;
}

// Builds everything but the triangles, so casts find nothing until add_triangles has run.
Result<LevelCollision, WorldError> LevelCollision::scene(const WorldFile& world) {
    auto positions = world.world_positions();
    if (!positions) return Err(std::move(positions.error()));
    auto parents = parents_of(world);
    if (!parents) return Err(std::move(parents.error()));

    const std::size_t n = world.nodes.size();
    LevelCollision lc;
    lc.parents_ = std::move(*parents);
    // Children grouped by parent, in node order, for set_disable.
    lc.child_start_.assign(n + 1, 0);
    // Counts each parent's children one slot ahead, so that the running sum turns counts into
    // start offsets. If nodes 1 and 2 belong to 0 and node 3 to 2, the counts 0, 2, 0, 1, 0 become
    // 0, 2, 2, 3, 3 and children_ becomes 1, 2, 3.
    for (std::size_t i = 0; i < n; ++i)
        if (lc.parents_[i]) ++lc.child_start_[*lc.parents_[i] + 1];
    for (std::size_t i = 0; i < n; ++i) lc.child_start_[i + 1] += lc.child_start_[i];
    lc.children_.resize(lc.child_start_[n]);
    {
        // A copy serves as the write cursors, because child_start_ itself must keep the starts.
        std::vector<std::size_t> fill(lc.child_start_.begin(), lc.child_start_.end() - 1);
        for (std::size_t i = 0; i < n; ++i)
            if (lc.parents_[i]) lc.children_[fill[*lc.parents_[i]]++] = i;
    }

    lc.switches_.resize(n);
    // Filled for all nodes before `off` is derived below, since a parent may have a higher index
    // than its child.
    for (std::size_t i = 0; i < n; ++i) lc.switches_[i] = world.nodes[i].switch_byte;
    lc.nodes_.resize(n);
    for (std::size_t i = 0; i < n; ++i) {
        const WorldNode& w = world.nodes[i];
        CollisionNode& c = lc.nodes_[i];
        c.triangles = w.triangles;
        c.kind = w.kind;
        // A node without a world position falls back to its own stored one.
        c.center = positions.value()[i] ? *positions.value()[i] : w.position;
        c.radius = w.radius;
        c.off = std::uint8_t(lc.switches_[i] | lc.parent_switch(i));
    }

    lc.poses_.assign(n, NodePose{});
    lc.posed_.assign(n, 0);
    lc.bounds_min_ = world.bounds_min();
    lc.bounds_max_ = world.bounds_max();
    return lc;
}

// Replaces the whole triangle set. frames_ and boxes_ run parallel to triangles_, and the casts
// index all three with the same number, so they must be rebuilt together.
void LevelCollision::add_triangles(CollisionTables tables) {
    triangles_ = std::move(tables.triangles);
    frames_.clear();
    boxes_.clear();
    frames_.reserve(triangles_.size());
    boxes_.reserve(triangles_.size());
    for (const CollisionTriangle& t : triangles_) {
        frames_.push_back(t.frame());
        boxes_.push_back(triangle_box(t, frames_.back()));
    }
    const auto moving = tables.moving_list();
    moving_.assign(moving.begin(), moving.end());
    grid_ = std::move(tables.grid);
}

// `off` combines a node's own byte with its parent's and reaches no further up, so only the node
// and its direct children need updating. A child with byte 2 under a parent set to 1 gets 3.
void LevelCollision::set_disable(std::size_t node, std::uint8_t value) {
    if (node >= nodes_.size() || switches_[node] == value) return;
    switches_[node] = value;
    nodes_[node].off = std::uint8_t(switches_[node] | parent_switch(node));
    for (std::size_t k = child_start_[node]; k < child_start_[node + 1]; ++k) {
        const std::size_t c = children_[k];
        nodes_[c].off = std::uint8_t(switches_[c] | switches_[node]);
    }
}

std::vector<WorldTriangle> LevelCollision::world_triangles() const {
    std::vector<WorldTriangle> out;
    for (std::size_t n = 0; n < nodes_.size(); ++n) {
        const CollisionNode& node = nodes_[n];
        const bool moving = node.moves();
        // The second bound stops a node whose range runs past the triangle table.
        for (std::size_t t = node.triangles.start; t < node.triangles.end && t < triangles_.size(); ++t) {
            WorldTriangle w;
            w.corners = triangles_[t].vertices();
            w.normal = triangles_[t].normal;
            if (moving) {
                // Corners of a moving node are relative to its centre: they are put in place
                // first, and then the pose acts on level coordinates.
                for (Vec3& c : w.corners) c = poses_[n].apply(c + node.center);
            }
            out.push_back(w);
        }
    }
    return out;
}

void LevelCollision::set_pose(std::size_t node, const NodePose& pose) {
    if (node >= poses_.size()) return;
    poses_[node] = pose;
    // Remembered so that casts can skip the transforms for a moving node that is at rest.
    posed_[node] = !pose.is_rest();
}

namespace {

// A candidate key: node in the high bits; 0 in the low 17 bits for "all of the
// node's triangles", else 1 + the triangle number. Sorting the keys gives the
// order the cast visits them in.
constexpr unsigned kNodeShift = 17;
// 17 bits, because a 16-bit triangle number plus one can reach 65536. Node 3 with triangle 5 gives
// 3 * 131072 + 6 = 393222.
constexpr std::uint64_t kTriMask = (std::uint64_t(1) << kNodeShift) - 1;

// The starting score to beat; a contact scoring this much or more is not reported.
constexpr float kNoHit = 1e21f;
constexpr float kGrazing = std::bit_cast<float>(0x3F733333u);  // 0.95

}  // namespace

// Returns the best non-water hit in `first` and the best water hit in `second`, either of which
// may be empty. `skip` leaves out one triangle by its index in the whole table.
CastPair LevelCollision::cast_both(Vec3 start, Vec3 end, const Query& q, std::optional<std::size_t> skip) const {
    const Vec3 d = end - start;
    const float len2 = dot3(d, d);
    const float length = std::sqrt(len2);
    // A segment of zero length gets a zero direction instead of a division by zero.
    const Vec3 dir = len2 > 0.0f ? d / length : Vec3(0.0f);

    // A node this query skips as a whole is left out of the candidates at once:
    // the skip depends on nothing but the node, so the result is the same.
    auto admits = [&](std::size_t index) {
        if (index >= nodes_.size()) return false;
        const CollisionNode& node = nodes_[index];
        return (node.kind & q.mask) && !(node.off & q.switch_mask) && !node.triangles.empty();
    };

    const SegmentBox level_box = segment_box(start, end, q.radius);
    // The height band of a fixed node's triangles: a fixed node is never
    // posed, so it is the same for all of them.
    const std::int32_t fixed_lo = saturating_cast<std::int32_t>((min_num(start.y, end.y) - q.radius - 0.0f) * 64.0f);
    // Triangle heights are compared as integers in 1/64 units. Going from y = 10 to y = 8 with
    // radius 1, the band is 448 to 704. The cast saturates, so extreme heights clamp instead of
    // overflowing.
    const std::int32_t fixed_hi = saturating_cast<std::int32_t>((max_num(start.y, end.y) + q.radius - 0.0f) * 64.0f);
    // Whether a triangle could be the one a sweep meets, by the tests that
    // look at nothing but the triangle and the query (the box first: it
    // drops the most).
    auto past_box = [&](std::size_t t, bool filtered, std::int32_t lo, std::int32_t hi) {
        if (skip && *skip == t) return false;
        if (filtered) {
            const CollisionTriangle& tri = triangles_[t];
            if (tri.normal.y < q.min_normal_y || tri.normal.y > q.max_normal_y) return false;
            if (lo > tri.high || hi < tri.low) return false;
        }
        return true;
    };
    auto may_meet = [&](std::size_t t, bool filtered, std::int32_t lo, std::int32_t hi, const SegmentBox& box) {
        // The index test must come first, as boxes_ and triangles_ are both read after it.
        return t < triangles_.size() && !box.misses(boxes_[t]) && past_box(t, filtered, lo, hi);
    };

    // One scratch list per thread, reused by every cast.
    thread_local std::vector<std::uint64_t> keys;
    // Keeps the capacity of earlier casts, so a warmed-up thread seldom allocates here.
    keys.clear();

    // Both corners are widened by the radius, so cells that only the sphere's edge touches are
    // visited too.
    const auto [c0, r0] = grid_.locate(min_num(start.x, end.x) - q.radius, min_num(start.z, end.z) - q.radius);
    const auto [c1, r1] = grid_.locate(max_num(start.x, end.x) + q.radius, max_num(start.z, end.z) + q.radius);
    // Only the cells each stored row holds: a file's column count says nothing
    // about how many cells exist, and a damaged one must not make a cast walk
    // millions of empty columns.
    const std::int64_t last_row = std::min<std::int64_t>(r1, std::int64_t(grid_.rows.size()) - 1);
    for (std::int64_t row = r0; row <= last_row; ++row) {
        const GridRow& stored = grid_.rows[std::size_t(row)];
        const std::int64_t first_col = std::max<std::int64_t>(c0, stored.first_column);
        const std::int64_t last_col = std::min<std::int64_t>(c1, stored.last_column);
        for (std::int64_t col = first_col; col <= last_col; ++col) {
            const auto word = grid_.cell(col, row);
            if (!word) continue;
            grid_.for_each_group(*word, [&](std::uint16_t node, std::span<const std::uint16_t> tris) {
                if (!admits(node)) return;
                const CollisionNode& n = nodes_[node];
                const std::uint64_t key = std::uint64_t(node) << kNodeShift;
                const std::size_t first = n.triangles.start;
                // A moving node's triangles are not in level space, so their tests wait until the
                // segment has been brought into the node's space below.
                if (n.moves()) {
                    for (std::uint16_t t : tris) keys.push_back(key | (std::uint64_t(t) + 1));
                    return;
                }
                // Triangles of a fixed node are in level space: every test
                // of a triangle alone can drop it here, before the sort.
                const bool filtered = !(n.kind & CollisionNode::kAllTriangles);
                const std::size_t count = boxes_.size();
                const TriangleBox* const boxes = boxes_.data();
                for (std::uint16_t t : tris) {
                    // Triangle numbers in the grid count from the node's first triangle, not from
                    // the start of the table.
                    const std::size_t i = first + t;
                    if (i < count && !level_box.misses(boxes[i]) && past_box(i, filtered, fixed_lo, fixed_hi))
                        keys.push_back(key | (std::uint64_t(t) + 1));
                }
            });
        }
    }
    // These nodes are added wherever the segment is, because a pose can carry them away from the
    // cells that list them. A bare node number leaves the low bits 0, which means all of its
    // triangles.
    for (std::uint16_t node : moving_)
        if (admits(node) && !(nodes_[node].kind & CollisionNode::kNotWhole))
            keys.push_back(std::uint64_t(node) << kNodeShift);
    if (keys.size() > 1) {
        // A triangle that spans several cells is gathered once per cell; sorting brings the copies
        // together for removal and groups the keys by node for the loop below.
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
    }

    CastPair out;
    float best_score[2] = {kNoHit, kNoHit};
    const std::uint64_t* const key_at = keys.data();
    const std::size_t key_count = keys.size();
    for (std::size_t k = 0; k < key_count;) {
        const std::size_t index = std::size_t(key_at[k] >> kNodeShift);
        std::size_t k_end = k + 1;
        while (k_end < key_count && (key_at[k_end] >> kNodeShift) == index) ++k_end;
        const std::size_t first = k;
        k = k_end;

        const CollisionNode& node = nodes_[index];

        const bool moving = node.moves();
        const bool posed = moving && posed_[index];
        Vec3 s = start, e = end, u = dir;
        // The segment is taken back into the node's unposed space instead of moving every
        // triangle. A rotation keeps lengths, so `length` and the radius still hold there.
        if (posed) {
            const NodePose& pose = poses_[index];
            s = pose.inverse_apply(start);
            e = pose.inverse_apply(end);
            u = pose.inverse_apply_vector(dir);
        }

        // Rejects the node by its bounding sphere; w is how far along the segment the centre lies.
        // With length 10 and reach 3, a centre at w = 14 or w = -4 is out of range.
        const float reach = node.radius + q.radius;
        const float w = dot3(u, node.center - s);
        if (w > length + reach || w < -reach) continue;
        const Vec3 off_axis = node.center - (s + w * u);
        // Written as a negated less-than so that a NaN distance skips the node as well.
        if (!(dot3(off_axis, off_axis) < reach * reach)) continue;

        const bool filtered = !(node.kind & CollisionNode::kAllTriangles);
        std::int32_t lo = 0, hi = 0;
        if (filtered) {
            // Heights of a moving node's triangles are relative to its centre, so the centre's y
            // comes off the band.
            const float h = moving ? node.center.y : 0.0f;
            lo = saturating_cast<std::int32_t>((min_num(s.y, e.y) - q.radius - h) * 64.0f);
            hi = saturating_cast<std::int32_t>((max_num(s.y, e.y) + q.radius - h) * 64.0f);
        }
        const Vec3 ss = moving ? s - node.center : s;
        const Vec3 se = moving ? e - node.center : e;
        const SegmentBox node_box = moving ? segment_box(ss, se, q.radius) : level_box;

        std::optional<CastHit> best;
        float best_node_score = kNoHit;
        auto sweep = [&](std::size_t t) {
            const CollisionTriangle& tri = triangles_[t];
            const auto contact = tri.sweep(frames_[t], ss, se, q.radius);
            if (!contact) return;
            float score;
            // With this preference a contact with a non-zero gap is scored by the gap alone: 0.01
            // scores 100, as much as a zero-gap contact 10 units away. Even small gaps thus lose
            // to nearby contacts without one.
            if (q.prefer_faces == 1 && contact->gap != 0.0f) {
                score = contact->gap * 10000.0f;
            } else {
                const Vec3 to = contact->point - ss;
                score = dot3(to, to);
            }
            // A segment running nearly along the surface gets a slightly better score, for example
            // 95 instead of 100.
            if (std::fabs(dot3(u, tri.normal)) < 0.25f) score = score * kGrazing;
            // Strictly less, so on a tie the triangle visited first stays; a NaN score never wins.
            if (score < best_node_score) {
                best_node_score = score;
                best = CastHit{index, t, contact->point, tri.normal, score};
            }
        };
        auto consider = [&](std::size_t t) {
            if (may_meet(t, filtered, lo, hi, node_box)) sweep(t);
        };
        // The whole-node key sorts ahead of the node's other keys, and going through every
        // triangle covers those too, so they can be ignored.
        if ((key_at[first] & kTriMask) == 0) {
            for (std::size_t t = node.triangles.start; t < node.triangles.end; ++t) consider(t);
        } else if (!moving) {
            // Tested when gathered.
            for (std::size_t j = first; j < k_end; ++j)
                sweep(node.triangles.start + std::size_t((key_at[j] & kTriMask) - 1));
        } else {
            for (std::size_t j = first; j < k_end; ++j)
                consider(node.triangles.start + std::size_t((key_at[j] & kTriMask) - 1));
        }
        if (!best) continue;

        if (moving) {
            // Undoes the steps into node space in reverse order: the centre first, then the pose.
            // The normal is only turned.
            best->point = best->point + node.center;
            if (posed) {
                const NodePose& pose = poses_[index];
                best->point = pose.apply(best->point);
                best->normal = pose.apply_vector(best->normal);
            }
        }
        // Water competes only with water, so a surface above the ground does not hide the floor
        // below it.
        const int slot = (node.kind & CollisionNode::kWater) ? 1 : 0;
        if (best->score < best_score[slot]) {
            best_score[slot] = best->score;
            (slot ? out.second : out.first) = best;
        }
    }
    return out;
}

std::optional<CastHit> LevelCollision::cast(Vec3 start, Vec3 end, const Query& query) const {
    return cast_both(start, end, query).first;
}

std::optional<CastHit> LevelCollision::wall(Vec3 start, Vec3 end, float radius) const {
    return cast_both(start, end, Query::walls(radius)).first;
}

// Looks from 4 units above the point to 10 below it. The switch mask 0 lets nodes that are
// switched off count as well.
std::optional<float> LevelCollision::floor_height(Vec3 point) const {
    const auto hit =
        cast_both(point + Vec3(0.0f, 4.0f, 0.0f), point - Vec3(0.0f, 10.0f, 0.0f), Query::floors(1.0f, 0, 1)).first;
    if (!hit) return std::nullopt;
    return hit->point.y;
}

// `top` and `bottom` are both added to the point's y, so a probe that reaches below the point
// needs a negative `bottom`.
std::optional<CastHit> LevelCollision::floor_probe(Vec3 point, float top, float bottom, float radius,
                                                   std::uint8_t switch_mask) const {
    return cast_both(point + Vec3(0.0f, top, 0.0f), point + Vec3(0.0f, bottom, 0.0f),
                     Query::floors(radius, switch_mask, 0))
        .first;
}

// Tries three drops and takes the first that hits: near the point, then down to the bottom of the
// level, then the full height of the level. The order matters, since starting with the full drop
// could pick a roof over the point. Nodes with bit 0 set in `off` are skipped.
std::optional<float> LevelCollision::player_floor_height(Vec3 point, float radius) const {
    const Query q = Query::floors(radius, 1, 1);
    const Vec3 top = point + Vec3(0.0f, 4.0f, 0.0f);
    const Vec3 level_top(point.x, bounds_max_.y + 1.0f, point.z);
    const Vec3 level_bottom(point.x, bounds_min_.y - 1.0f, point.z);
    if (auto hit = cast_both(top, point - Vec3(0.0f, 10.0f, 0.0f), q).first) return hit->point.y;
    if (auto hit = cast_both(top, level_bottom, q).first) return hit->point.y;
    if (auto hit = cast_both(level_top, level_bottom, q).first) return hit->point.y;
    return std::nullopt;
}

std::optional<CastHit> LevelCollision::player_water(Vec3 point, const PlayerCollision& body) const {
    // Starts at the waist and ends 3 units past the leg length below it: with waist 5 and leg 5,
    // from 5 above the point to 3 below.
    const Vec3 start = point + Vec3(0.0f, body.waist, 0.0f);
    const Vec3 end = start - Vec3(0.0f, body.leg + 3.0f, 0.0f);
    return cast_both(start, end, Query::floors(body.radius, 1, 1)).second;
}

// Starts and ends one unit outside the level's bounds, so a floor lying exactly on a bound is
// still crossed.
std::optional<float> LevelCollision::top_floor(float x, float z) const {
    const auto hit =
        cast_both(Vec3(x, bounds_max_.y + 1.0f, z), Vec3(x, bounds_min_.y - 1.0f, z), Query::floors(0.0f, 0, 1)).first;
    if (!hit) return std::nullopt;
    return hit->point.y;
}

}  // namespace wux::formats
