// A sphere swept along a segment against one one-sided collision triangle,
// worked in the triangle's plane frame: u and v in the plane, h the height
// above its solid side.
#include <cmath>

#include "formats/world/collision_tables.hpp"

namespace wux::formats {

namespace {

using collision::dot3;
using collision::EdgeDistance;

// 2^-23: below this a squared length counts as zero.
constexpr float kTiny = 1.1920929e-7f;
constexpr float kMinPlaneMotion = 0.001f;

float clamp01(float x) { return x < 0.0f ? 0.0f : (x > 1.0f ? 1.0f : x); }

// A point as (u, h, v).
Vec3 to_plane(const CollisionTriangle& t, const PlaneFrame& f, Vec3 p) {
    const Vec3 d = p - t.origin;
    if (f.axis > 0) return d;
    if (f.axis < 0) return Vec3(d.x, -d.y, -d.z);
    return Vec3(dot3(d, f.e1), dot3(d, t.normal), dot3(d, f.e2));
}

// True when (cu, cv) lies outside the edge p -> q; a point on the edge is inside.
bool outside(float pu, float pv, float qu, float qv, float cu, float cv) {
    // The sign fixes the winding the corners must have: clockwise with u to the right and v up.
    // For (0,0), (0,1), (1,0) and the point (0.2, 0.2) the first edge gives 0 * 0.2 - 1 * 0.2 =
    // -0.2, inside; with the corners reversed, interior points would count as outside.
    return (qu - pu) * (cv - pv) - (qv - pv) * (cu - pu) > 0.0f;
}

struct Corners {
    float u[3];
    float v[3];
};

Corners corners_of(const CollisionTriangle& t) {
    return {{0.0f, float(t.corners[0]) / 64.0f, float(t.corners[2]) / 64.0f},
            {0.0f, float(t.corners[1]) / 64.0f, float(t.corners[3]) / 64.0f}};
}

bool inside(const Corners& k, float cu, float cv) {
    for (int e = 0; e < 3; ++e) {
        const int n = (e + 1) % 3;
        if (outside(k.u[e], k.v[e], k.u[n], k.v[n], cu, cv)) return false;
    }
    return true;
}

Vec3 from_plane(const CollisionTriangle& t, const PlaneFrame& f, float u, float v) {
    return t.origin + u * f.e1 + v * f.e2;
}

}  // namespace

namespace collision {

// A path that moves across the plane gets a full 3D closest-point search between two segments, in
// which `flat` has no part. A path with less than kMinPlaneMotion across the plane is reduced to
// its (u, v) at a, and the height term is added separately unless `flat` is set.
EdgeDistance edge_distance(Vec3 a, Vec3 b, float p0u, float p0v, float p1u, float p1v, bool flat) {
    const float du = b.x - a.x;
    const float dv = b.z - a.z;
    if (std::sqrt(du * du + dv * dv) >= kMinPlaneMotion) {
        const Vec3 d1 = b - a;
        const Vec3 d2(p1u - p0u, 0.0f, p1v - p0v);
        const Vec3 r(a.x - p0u, a.y, a.z - p0v);
        const float aa = dot3(d1, d1);
        const float e = dot3(d2, d2);
        const float f = dot3(d2, r);
        if (aa <= kTiny && e <= kTiny) return {dot3(r, r), p0u, p0v};
        const float c = dot3(d1, r);
        float s = 0.0f;
        float t = 0.0f;
        if (aa <= kTiny) {
            t = clamp01(f / e);
        } else if (e <= kTiny) {
            s = clamp01(-c / aa);
        } else {
            const float bb = dot3(d1, d2);
            const float denom = aa * e - bb * bb;
            // A zero denominator means path and edge are parallel; s = 0 then picks the path's
            // start, and t follows from it.
            s = denom != 0.0f ? clamp01((bb * f - c * e) / denom) : 0.0f;
            t = (bb * s + f) / e;
            // Clamping t moves the edge point to a corner, so s must be projected again for that
            // corner; the old s belonged to a point beyond the edge.
            if (t < 0.0f) {
                t = 0.0f;
                s = clamp01(-c / aa);
            } else if (t > 1.0f) {
                t = 1.0f;
                s = clamp01((bb - c) / aa);
            }
        }
        const Vec3 on_segment = a + d1 * s;
        const Vec3 on_edge = Vec3(p0u, 0.0f, p0v) + d2 * t;
        const Vec3 gap = on_segment - on_edge;
        return {dot3(gap, gap), on_edge.x, on_edge.z};
    }

    const float eu = p1u - p0u;
    const float ev = p1v - p0v;
    const float e = eu * eu + ev * ev;
    float nu = p0u;
    float nv = p0v;
    if (e != 0.0f) {
        const float t = clamp01(((a.x - p0u) * eu + (a.z - p0v) * ev) / e);
        nu = p0u + t * eu;
        nv = p0v + t * ev;
    }
    const float gu = a.x - nu;
    const float gv = a.z - nv;
    float d2 = gu * gu + gv * gv;
    if (!flat) {
        // This takes both ends to be on the same side of the plane, so the lower height is the
        // nearest approach. sweep passes flat = true when the path crosses the plane.
        const float h = min_num(std::fabs(a.y), std::fabs(b.y));
        d2 = d2 + h * h;
    }
    return {d2, nu, nv};
}

}  // namespace collision

std::optional<SweepContact> CollisionTriangle::sweep(Vec3 start, Vec3 end, float radius) const {
    return sweep(frame(), start, end, radius);
}

std::optional<SweepContact> CollisionTriangle::sweep(const PlaneFrame& f, Vec3 start, Vec3 end, float radius) const {
    const Vec3 a = to_plane(*this, f, start);
    const Vec3 b = to_plane(*this, f, end);
    const float ha = a.y;
    const float hb = b.y;
    // The face is one-sided: a start below it or a path that climbs away can't hit. Past this
    // point ha >= 0 and ha >= hb, so no point of the path is lower than its end, which the later
    // tests rely on.
    if (ha < 0.0f || ha < hb) return std::nullopt;

    const Corners k = corners_of(*this);
    const float r2 = radius * radius;
    auto nearest_edge = [&](float cu, float cv, bool only_outside, bool flat) {
        std::optional<collision::EdgeDistance> best;
        for (int e = 0; e < 3; ++e) {
            const int n = (e + 1) % 3;
            if (only_outside && !outside(k.u[e], k.v[e], k.u[n], k.v[n], cu, cv)) continue;
            const auto d = collision::edge_distance(a, b, k.u[e], k.v[e], k.u[n], k.v[n], flat);
            if (!best || d.distance2 < best->distance2) best = d;
        }
        return best;
    };
    auto edge_contact = [&](const collision::EdgeDistance& d) -> std::optional<SweepContact> {
        // Written as a negated <= so that a NaN distance counts as a miss.
        if (!(d.distance2 <= r2)) return std::nullopt;
        return SweepContact{d.distance2, from_plane(*this, f, d.u, d.v)};
    };

    bool touching = false;
    if (ha > 0.0f && hb > 0.0f) {
        if (ha > radius && hb > radius) return std::nullopt;
        touching = true;
    } else {
        const float du = b.x - a.x;
        const float dv = b.z - a.z;
        float cu = a.x;
        float cv = a.z;
        if (std::sqrt(du * du + dv * dv) >= kMinPlaneMotion) {
            const float denom = std::fabs(ha) + std::fabs(hb);
            if (denom == 0.0f) {
                touching = true;
            } else {
                // Heights 3 and -1 give 3 / 4, so the centre crosses the plane three quarters of
                // the way along.
                const float frac = std::fabs(ha) / denom;
                cu = a.x + du * frac;
                cv = a.z + dv * frac;
            }
        }
        if (!touching) {
            // If the crossing point is outside no edge, the centre goes through the face, hence
            // gap 0. Otherwise just the edges it lies beyond are candidates, and the radius
            // decides.
            const auto best = nearest_edge(cu, cv, true, true);
            if (!best) return SweepContact{0.0f, from_plane(*this, f, cu, cv)};
            return edge_contact(*best);
        }
    }

    // Level motion has no lowest end, so a start over the face is taken as the first contact
    // before the end is tried.
    if (ha == hb && inside(k, a.x, a.z)) return SweepContact{0.0f, from_plane(*this, f, a.x, a.z)};
    if (inside(k, b.x, b.z)) return SweepContact{0.0f, from_plane(*this, f, b.x, b.z)};
    return edge_contact(*nearest_edge(b.x, b.z, false, false));
}

}  // namespace wux::formats
