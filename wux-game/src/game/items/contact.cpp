// Whether a moving body touches an item, how deep, and where it may stand.
#include <algorithm>
#include <cmath>
#include <compare>

#include "formats/detmath.hpp"
#include "game/items/items.hpp"

namespace wux::items {

namespace {

// A vector on the ground plane; heights are left out of the sliding.
struct Flat {
    float x = 0.0f;
    float z = 0.0f;
};

float dot(Flat a, Flat b) { return a.x * b.x + a.z * b.z; }

// The vector over its length; a zero vector stays zero.
Flat unit(Flat v) {
    const float len = Det::dhypot(v.x, v.z);
    if (len == 0.0f) return v;
    return {v.x / len, v.z / len};
}

// The tangent of q̂ on the side the motion m turns to, unit length.
Flat tangent(Flat m_hat, Flat q_hat) {
    // This cross product equals the motion's dot product with the first candidate, so picking by
    // its sign makes the motion's part along the result zero or more. A motion straight at the
    // centre gives 0 and hence no slide.
    const float cross = m_hat.z * q_hat.x - m_hat.x * q_hat.z;
    const Flat t = cross > 0.0f ? Flat{-q_hat.z, q_hat.x} : Flat{q_hat.z, -q_hat.x};
    return unit(t);
}

void slide(Vec3& place, Flat t, float along) {
    place[0] += t.x * along;
    place[2] += t.z * along;
}

}  // namespace

// On entry `place` is where the body stands and `body` where it wants to go; unless test_only is
// set, `place` becomes where it may stand. No contact is returned when the two don't touch, and
// also when the body overlaps the shape but moves away from it, so that it can get out. In both
// cases `place` is unchanged.
std::optional<Contact> contact(const Shape& shape, bool test_only, Vec3& place, const Vec3& body, float radius,
                               float height) {
    const Vec3& c = shape.centre;
    const float reach = radius + shape.radius;
    const float dx = body[0] - c[0];
    const float dz = body[2] - c[2];
    // This round test applies to each kind, so a box too is touched only within its shape.radius
    // plus the body's.
    if (dx * dx + dz * dz > reach * reach) return std::nullopt;
    // The body is measured from a point 2.5 above its position. Spheres skip the height test, as
    // their full distance is checked below.
    const float dy = body[1] + 2.5f - c[1];
    if (shape.kind != Shape::kSphere && std::fabs(dy) > height + shape.half_height) return std::nullopt;
    const float dist = Det::dhypot(dx, dz);
    if (dist > reach) return std::nullopt;
    float u = 0.0f;
    float v = 0.0f;
    switch (shape.kind) {
        // The offset along the box's two axes, compared with half extents grown by the body's
        // radius.
        case Shape::kBox:
            u = shape.axes[0][0] * dx + shape.axes[0][2] * dz;
            v = shape.axes[1][0] * dx + shape.axes[1][2] * dz;
            if (std::fabs(u) > shape.half_extents[0] + radius || std::fabs(v) > shape.half_extents[1] + radius)
                return std::nullopt;
            break;
        case Shape::kSphere:
            if (Det::dhypot(dist, dy) > reach) return std::nullopt;
            break;
        case Shape::kCylinder: break;
        // Walls end here without a contact; wall_contact handles them.
        default: return std::nullopt;
    }
    // Smaller means deeper: with a shape radius of 3, a centre distance of 3.5 gives 0.5 and a
    // distance of 2 gives 0.
    const float depth = std::max(dist - shape.radius, 0.0f);
    if (test_only) return Contact{depth, body};

    const Flat m{body[0] - place[0], body[2] - place[2]};
    const Flat q{c[0] - place[0], c[2] - place[2]};
    const Flat m_hat = unit(m);
    const Flat q_hat = unit(q);
    switch (shape.kind) {
        case Shape::kCylinder: {
            if (dot(m_hat, q_hat) < 0.0f) return std::nullopt;
            const Flat t = tangent(m_hat, q_hat);
            // Starts from the old place, so the forward part of the step is dropped. Both vectors
            // have unit length, so the slide is at most 1 however long the step: heading (0.6,
            // 0.8) with the centre at (0, 1) slides 0.6 along x.
            slide(place, t, dot(m_hat, t));
            break;
        }
        case Shape::kSphere: {
            // Asks whether the old place already overlaps on the ground plane. If not, the motion
            // is not tested for leaving, and the slide uses the real length of the step.
            if (Det::dhypot(-q.x, -q.z) <= reach) {
                if (dot(m_hat, q_hat) < 0.0f) return std::nullopt;
                const Flat t = tangent(m_hat, q_hat);
                slide(place, t, dot(m_hat, t));
            } else {
                const Flat t = tangent(m_hat, q_hat);
                slide(place, t, dot(m, t));
            }
            break;
        }
        default: {  // box
            if (shape.in_box(place[0], place[2], radius) && dot(m_hat, q_hat) < 0.0f) return std::nullopt;
            // The body is pushed from its wanted position out of the nearer side. With a half
            // extent of 2, a radius of 1 and u at 2.5, pen_u is 0.5, and the body moves 0.5 along
            // the first axis if pen_v is larger. When both are equal neither branch runs and the
            // body stays at its old place.
            const float pen_u = (shape.half_extents[0] + radius) - std::fabs(u);
            const float pen_v = (shape.half_extents[1] + radius) - std::fabs(v);
            auto push = [&](const Vec3& axis, float by) {
                for (int j = 0; j < 3; ++j) place[j] = body[j] + axis[j] * by;
            };
            if (0.0f < pen_u && pen_u < pen_v) {
                push(shape.axes[0], u > 0.0f ? pen_u : -pen_u);
            } else if (0.0f < pen_v && pen_v < pen_u) {
                push(shape.axes[1], v > 0.0f ? pen_v : -pen_v);
            }
            break;
        }
    }
    return Contact{depth, place};
}

// Sweeps the body from `from` to `to` against the wall's triangles and moves `to` out along the
// nearest one's normal, horizontally only.
std::optional<Contact> wall_contact(const Wall& wall, const Vec3& from, Vec3& to, float radius) {
    if (!wall.triangles || wall.triangles->empty()) return std::nullopt;
    const Rotation& m = wall.rotation;
    const Vec3& o = wall.position;
    auto local = [&](const Vec3& p) {
        const float x = p[0] - o[0];
        const float y = p[1] + 2.5f - o[1];
        const float z = p[2] - o[2];
        return formats::Vec3(m[0] * x + m[1] * y + m[2] * z, m[3] * x + m[4] * y + m[5] * z,
                             m[6] * x + m[7] * y + m[8] * z);
    };
    // Undoes the rotation of `local` by using the transposed matrix. It adds no origin, so normals
    // can pass through it; the contact point gets the origin added afterwards.
    auto world = [&](const formats::Vec3& v) {
        return Vec3{m[0] * v.x + m[3] * v.y + m[6] * v.z, m[1] * v.x + m[4] * v.y + m[7] * v.z,
                    m[2] * v.x + m[5] * v.y + m[8] * v.z};
    };
    const formats::Vec3 start = local(from);
    const formats::Vec3 end = local(to);
    const formats::CollisionTriangle* best_triangle = nullptr;
    formats::SweepContact best{};
    for (const formats::CollisionTriangle& t : *wall.triangles) {
        const auto hit = t.sweep(start, end, radius);
        if (!hit) continue;
        // The smallest gap wins, and the earlier triangle on a tie; strong_order gives floats a
        // total order.
        if (!best_triangle || std::strong_order(hit->gap, best.gap) < 0) {
            best = *hit;
            best_triangle = &t;
        }
    }
    if (!best_triangle) return std::nullopt;
    const Vec3 n3 = world(best_triangle->normal);
    const Flat n = unit({n3[0], n3[2]});
    Vec3 point = world(best.point);
    for (int j = 0; j < 3; ++j) point[j] += o[j];
    // How far `to` must move along n to be one radius from the point. With n along x, the point at
    // 10, `to` at 10.5 and a radius of 2, the push is 1.5 and `to` ends at 12. A triangle facing
    // straight up has a zero n, so nothing moves.
    const float push = radius + (point[0] - to[0]) * n.x + (point[2] - to[2]) * n.z;
    if (push > 0.0f) {
        to[0] += n.x * push;
        to[2] += n.z * push;
    }
    // A contact is reported even when no push was needed.
    return Contact{std::sqrt(best.gap), to};
}

}  // namespace wux::items
