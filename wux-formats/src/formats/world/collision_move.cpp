// Turning a desired motion into one that respects the level: heroes
// (move_player) and other movers (move_actor).
#include <cmath>

#include "formats/world/collision.hpp"
#include "formats/detmath.hpp"

namespace wux::formats {

using collision::dot3;
using collision::max_num;

namespace collision {

// Only the horizontal part of the normal counts. With normal (1, 0, 0), radius 1 and a test point
// 0.4 in front of the plane, pen is -0.6 and px is -0.6, so an x of -0.5 becomes 0.1.
PushOut push_out(float x, float z, const CastHit& wall, Vec3 test_point, float radius) {
    PushOut out{x, z, false};
    const float nx = wall.normal.x;
    const float nz = wall.normal.z;
    const float pen = (test_point.x - wall.point.x) * nx + (test_point.z - wall.point.z) * nz - radius;
    if (pen >= 0.0f) return out;
    const float px = nx * pen;
    const float pz = nz * pen;
    const float half = radius / 2.0f;
    // A push that exceeds the motion on its axis by half a radius or more cancels that axis and
    // reports a block, so a deep overlap doesn't throw the mover backwards. Smaller pushes are
    // subtracted, and since pen is negative that moves along the normal.
    auto correct = [&](float& m, float push) {
        if (std::fabs(push) >= std::fabs(m) + half) {
            m = 0.0f;
            out.blocked = true;
        } else {
            m = m - push;
        }
    };
    auto same_sign = [](float push, float m) { return (push > 0.0f && m > 0.0f) || (push < 0.0f && m < 0.0f); };
    // The axis with the larger motion is corrected only when it heads into the wall, while the
    // other axis takes its correction regardless of sign.
    if (std::fabs(z) > std::fabs(x)) {
        if (same_sign(pz, out.z)) correct(out.z, pz);
        correct(out.x, px);
    } else {
        if (same_sign(px, out.x)) correct(out.x, px);
        correct(out.z, pz);
    }
    return out;
}

// Expects non-negative inputs, since anything below 0.0001, negatives included, makes it return
// the other argument. For 3 and 4 the ratio 0.75 stops at bucket 5, giving 4 + 3 * 0.333 = 4.999.
float approx_hypot(float a, float b) {
    const double da = a;
    const double db = b;
    if (da < 0.0001) return b;
    if (db < 0.0001) return a;
    static constexpr double kFactor[8] = {0.064, 0.124, 0.181, 0.236, 0.287, 0.333, 0.376, 0.414};
    const double big = da > db ? da : db;
    const double small = da > db ? db : da;
    const double ratio = small / big;
    std::size_t bucket = 0;
    while (bucket < 7 && ratio > 0.125 * double(bucket + 1)) ++bucket;
    return float(big + small * kFactor[bucket]);
}

}  // namespace collision

namespace {

constexpr float kStill = 0.001f;

// How the floor search in move_player ended. The switch near its end turns this into the vertical
// motion, the ground flag and the update of the hero's memory.
enum class Outcome { OnFloor, Standing, StepStop, GapStop };

}  // namespace

PlayerMove LevelCollision::move_player(Vec3 p, Vec3 d, const PlayerCollision& b, FloorMemory& g) const {
    const float h0 = Det::dhypot(d.x, d.z);
    PlayerMove res;
    res.motion = d;
    const Vec3 waist(p.x + 0.0f, p.y + b.waist, p.z + 0.0f);
    const Vec3 s = waist + Vec3(0.0f, 1.0f, 0.0f);

    // Walls.
    Vec3 m = d;
    // Floor-like nodes leave the motion alone here. The hit is remembered and pushes the hero out
    // later only if the floor found belongs to another node.
    bool floor_like_wall = false;
    const auto first = cast_both(s, s + d, Query::walls(b.radius, 1)).first;
    if (first) {
        res.wall = first;
        const std::uint32_t kind = nodes_[first->node].kind;
        bool responded = true;
        if (kind & CollisionNode::kFloorLike) {
            floor_like_wall = true;
            responded = false;
        } else if (kind & CollisionNode::kLift) {
            // Removes the part of the motion along the normal, vertical included, so the hero
            // slides in the plane of the lift's surface.
            const Vec3 n = first->normal;
            m = d - n * dot3(d, n);
        } else {
            const auto push = collision::push_out(d.x, d.z, *first, s + d, b.radius);
            m.x = push.x;
            m.z = push.z;
            if (push.blocked) res.blocked = 1;
        }
        // Checks the corrected motion against everything but the triangle already handled. A
        // second wall whose normal is more than 60 degrees from the first (dot below 0.5) means a
        // corner, and the whole motion is dropped, y included.
        if (responded) {
            const auto second = cast_both(s, s + m, Query::walls(0.95f * b.radius, 1), first->triangle).first;
            if (second && dot3(second->normal, first->normal) < 0.5f) {
                res.blocked = 1;
                m = Vec3(0.0f);
            }
        }
    }

    float x = m.x, y = m.y, z = m.z;
    const Vec3 mid(p.x + x, waist.y + y, p.z + z);
    const float h1 = Det::dhypot(x, z);
    const float reach = b.leg + 3.0f;
    const Vec3 below(0.0f, reach, 0.0f);

    // A floor straight under (P.x + x, W.y, P.z + z); the outcome it gives.
    auto reprobe = [&]() -> Outcome {
        // x and z are captured by reference, so callers must adjust them before calling. A miss
        // also leaves res.floor empty and keeps the remembered floor height.
        const Vec3 top(p.x + x, waist.y, p.z + z);
        res.floor = cast_both(top, Vec3(top.x, mid.y - reach, top.z), Query::floors(b.radius, 1, 0)).first;
        if (res.floor) {
            g.floor_y = res.floor->point.y;
            return Outcome::OnFloor;
        }
        x = 0.0f;
        z = 0.0f;
        return Outcome::StepStop;
    };

    Outcome outcome;
    const auto floor = cast_both(mid, mid - below, Query::floors(b.radius, 1, 1)).first;
    res.floor = floor;
    if (!floor) {
        // Stopping at the edge keeps a walking hero's own height, but only
        // while there is a floor under the hero itself: one with nothing
        // within reach below (knocked high up) no longer stands and falls.
        if (h1 < kStill ||
            !cast_both(Vec3(p.x, mid.y, p.z), Vec3(p.x, mid.y - reach, p.z), Query::floors(b.radius, 1, 1)).first)
            g.grounded = 0;
        // The kill height lies below the level's bounds, so a hero whose grounded flag was just
        // cleared gets a downward adjustment, capped by max_drop.
        g.floor_y = kill_height();
        x = 0.0f;
        z = 0.0f;
        outcome = Outcome::GapStop;
    } else {
        const float hy = floor->point.y;
        const float dy = std::fabs(hy - g.floor_y);
        if (h1 < kStill) {
            // A hero standing still ignores height differences up to 3 unless the floor is a lift.
            // With 10.0 remembered and 10.5 found, the height stays 10.0.
            if (dy > 3.0f || (nodes_[floor->node].kind & CollisionNode::kLift)) g.floor_y = hy;
            outcome = dy > kStill ? Outcome::OnFloor : Outcome::Standing;
        } else {
            // The limit applies to steps up and down alike. A difference of 3.5 passes on the node
            // the hero already stands on but stops the walk onto another one.
            const float limit = (g.grounded && floor->node == g.node) ? 4.0f : 3.0f;
            if (dy > limit) {
                // Remembering the hero's own height makes the adjustment below zero, so a refused
                // step doesn't lift or drop the hero.
                g.floor_y = p.y;
                x = 0.0f;
                z = 0.0f;
                outcome = Outcome::StepStop;
            } else if (floor_like_wall && floor->node != first->node) {
                const auto push = collision::push_out(x, z, *first, mid, b.radius);
                x = push.x;
                z = push.z;
                outcome = reprobe();
            } else {
                const Vec3 h = floor->point;
                // Offset from the contact to the hero's target. A horizontal part means the
                // contact is off to one side, as at the edge of a floor.
                Vec3 v(mid.x - h.x, waist.y - h.y, mid.z - h.z);
                float t = dot3(Vec3(x, y, z), v);
                float off = Det::dhypot(v.x, v.z);
                if (off < kStill && !first) {
                    const Vec3 step(x, y, z);
                    // Looks one radius ahead along the step. The division is safe from zero
                    // because h1 is at least kStill in this branch.
                    const float k = b.radius / std::sqrt(dot3(step, step));
                    const Vec3 ahead(mid.x + x * k, waist.y + y * k, mid.z + z * k);
                    const auto far = cast_both(ahead, ahead - below, Query::floors(b.radius, 1, 1)).first;
                    if (!far) {
                        // Nothing ahead: t = 0 and off = radius force the pull-back below. A step
                        // of (0.5, 0, 0) with radius 2 gives k = 4 and v.x = 2, so x ends at -1.5.
                        v = Vec3(x * k, 0.0f, z * k);
                        off = b.radius;
                        t = 0.0f;
                    } else if ((nodes_[far->node].kind & 0x8) && std::fabs(far->point.y - h.y) < 4.0f) {
                        off = 0.0f;
                    } else {
                        v = ahead - far->point;
                        t = dot3(step, v);
                        off = Det::dhypot(v.x, v.z);
                    }
                }
                if (off < kStill || t < 0.0f) {
                    g.floor_y = h.y;
                    outcome = Outcome::OnFloor;
                } else {
                    // When v was measured from the floor contact, this puts the target exactly
                    // above that contact, as p.x + x becomes h.x. The floor there has to be probed
                    // again.
                    x = x - v.x;
                    z = z - v.z;
                    outcome = reprobe();
                }
            }
        }
    }

    // Only the descent is limited: a floor 5 below with max_drop 2 gives -2, while a rise is taken
    // in full.
    const float adjust = max_num(g.floor_y - p.y, -b.max_drop);
    // Must be read before the switch, which overwrites g.node; it concerns the node the hero stood
    // on until now.
    const bool on_lift = g.grounded && g.node < nodes_.size() && (nodes_[g.node].kind & CollisionNode::kLift);
    float vertical = y;
    switch (outcome) {
        case Outcome::OnFloor:
            res.ground = 0;
            vertical = y + adjust;
            g.grounded = 1;
            g.node = res.floor->node;
            break;
        case Outcome::Standing:
            res.ground = 0;
            if (!on_lift) vertical = y + adjust;
            break;
        case Outcome::StepStop:
            res.ground = 1;
            if (!on_lift) vertical = y + adjust;
            break;
        case Outcome::GapStop:
            res.ground = 1;
            res.floor.reset();
            if (!g.grounded) vertical = y + adjust;
            break;
    }

    // Going up a slope must not speed the hero up.
    if (vertical > 0.1f * h0) {
        const float r = collision::approx_hypot(std::fabs(h0), std::fabs(vertical));
        if (r > 0.01f) {
            const float scale = h0 / r;
            x = x * scale;
            z = z * scale;
        }
    }
    res.motion = Vec3(x, vertical, z);
    return res;
}

ActorMove LevelCollision::move_actor(Vec3 p, Vec3 d, const MoveParams& prm) const {
    ActorMove res;
    res.motion = d;
    Vec3 m = d;
    if (const auto hit = cast_both(p, p + d, Query::walls(prm.radius, 2)).first) {
        res.wall = hit;
        if (!(nodes_[hit->node].kind & CollisionNode::kFloorLike)) {
            const auto push = collision::push_out(d.x, d.z, *hit, p + d, prm.radius);
            // Unlike in move_player, a block on one axis cancels both, and there is no second cast
            // for corners.
            if (push.blocked) {
                res.blocked = 1;
                m.x = 0.0f;
                m.z = 0.0f;
            } else {
                m.x = push.x;
                m.z = push.z;
            }
        }
    }

    const float len = std::sqrt(dot3(m, m));
    const Vec3 dir = len != 0.0f ? m / len : Vec3(0.0f);
    const float reach = prm.radius + len;
    // The floor is first sought one radius beyond the destination, so a mover stops before its
    // centre reaches an edge.
    const Vec3 q = p + dir * reach;
    const Query floors = Query::floors(prm.floor_radius, 2, 0);
    auto probe = [&](float x, float y, float z) {
        return cast_both(Vec3(x, y + prm.up, z), Vec3(x, y - prm.up - prm.down, z), floors).first;
    };

    const auto ahead = probe(q.x, q.y, q.z);
    if (!ahead) {
        res.no_floor = 1;
        res.motion = Vec3(0.0f, d.y, 0.0f);
        return res;
    }
    std::optional<CastHit> taken;
    float height = 0.0f;
    const float rise = std::fabs(ahead->point.y - p.y);
    // Accepts a height change of up to twice the reach, up or down. With radius 1 and a motion of
    // 0.5, that is 3.0.
    if (rise <= 2.0f * reach) {
        // On a noticeable slope the height ahead would be wrong for the destination, so the floor
        // is probed again there; on nearly level ground the first hit serves.
        if (len > 0.0f && rise > 0.1f * len) {
            taken = probe(p.x + m.x, p.y + d.y, p.z + m.z);
        } else {
            taken = ahead;
        }
        if (taken) height = taken->point.y;
    }
    // Too steep, or no floor at the destination: the mover stays in place horizontally and settles
    // on the floor under it. no_floor is set even though res.floor holds a hit, which falls back
    // to the one ahead if nothing is underneath.
    if (!taken) {
        taken = probe(p.x, p.y, p.z);
        height = taken ? taken->point.y : p.y;
        if (!taken) taken = ahead;
        m.x = 0.0f;
        m.z = 0.0f;
        res.no_floor = 1;
    }
    res.floor = taken;
    // The requested d.y is added after the cap, so max_drop bounds only the adjustment towards the
    // floor.
    res.motion = Vec3(m.x, max_num(height - p.y, -prm.max_drop) + d.y, m.z);
    return res;
}

}  // namespace wux::formats
