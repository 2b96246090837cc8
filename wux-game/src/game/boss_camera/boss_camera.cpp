// The boss framing's tick: the first approach, the sleeping view from the
// path points, the awake framing with its side choice and glide, and the hold
// that keeps heroes inside the picture.
#include "game/boss_camera/boss_camera.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <vector>

#include "formats/detmath.hpp"
#include "formats/world/world_data.hpp"
#include "game/locomotion/locomotion.hpp"

namespace wux::boss_camera {

namespace {

using detmath::kPi;
constexpr float kHalfPi = 1.5707964f;
constexpr float kBig = 1e20f;
constexpr float kTanH = 0.5773503f;  // tan 30 degrees: the horizontal half-angle
// kCosH and kCosV are the cosines of the same two half-angles, for example 1 / sqrt(1 +
// 0.4330127^2) = 0.9176629. They turn sideways slack into distance at right angles to the
// picture's edge, so they must change together with the tangents.
constexpr float kCosH = 0.8660254f;
constexpr float kTanV = 0.4330127f;  // 0.75 tan 30 degrees: the vertical one
constexpr float kCosV = 0.9176629f;
constexpr float WIDE = 2.792527f;     // 160 degrees
constexpr float kJumpSpeed = 200.0f;  // a framed point moving faster has jumped
constexpr float kGlideA = 75.0f, GLIDE_MAX = 200.0f;
constexpr float kWayA = 20.0f, WAY_MAX = 20.0f;

float wrap(float a) { return locomotion::wrap(a); }
Flat flat(Vec3 v) { return {v.x, v.z}; }
// Yaw 0 points along +z and grows toward +x; f.y holds the world z.
float flat_angle(Flat f) { return Det::datan2(f.x, f.y); }

// The view angles of a path point.
std::pair<float, float> point_angles(const CameraPoint& p) { return {wrap(p.yaw + kPi), -p.pitch}; }

// A NaN coordinate also comes out as the minimum, because both comparisons with it are false.
Vec3 clamp_into(Vec3 c, const std::pair<Vec3, Vec3>& b) {
    // min then max: an inverted box gives its minimum.
    for (int i = 0; i < 3; ++i) c[i] = std::max(b.first[i], std::min(c[i], b.second[i]));
    return c;
}

}  // namespace

// ---- helpers

Vec3 add(Vec3 a, Vec3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
Vec3 sub(Vec3 a, Vec3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
Vec3 scale(Vec3 a, float k) { return {a.x * k, a.y * k, a.z * k}; }
Vec3 lerp(Vec3 a, Vec3 b, float t) { return add(a, scale(sub(b, a), t)); }
float dot(Vec3 a, Vec3 b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }
Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float length(Vec3 a) { return std::sqrt(dot(a, a)); }

Vec3 normalize(Vec3 a) {
    const float l = length(a);
    return l > 1e-6f ? scale(a, 1.0f / l) : Vec3(1.0f, 0.0f, 0.0f);
}

std::optional<Flat> flat_unit(Flat f) {
    const float l = Det::dhypot(f.x, f.y);
    // Written as a negated test so that a NaN length gives none, as zero does.
    if (!(l > 0.0f)) return std::nullopt;
    return Flat{f.x / l, f.y / l};
}

float dot_flat(Flat a, Flat b) { return a.x * b.x + a.y * b.y; }

// Pitch is positive when d points up: (0, -10, 10) gives yaw 0 and pitch -45 degrees.
std::pair<float, float> angles(Vec3 d) { return {Det::datan2(d.x, d.z), Det::datan2(d.y, Det::dhypot(d.x, d.z))}; }

std::pair<Vec3, Vec3> heroes_box(std::span<const Hero> heroes) {
    // NaN means nothing seen yet on that axis, and it remains in the result when there are no
    // heroes.
    Vec3 lo{NAN}, hi{NAN};
    for (const Hero& h : heroes)
        for (int i = 0; i < 3; ++i) {
            const float v = h.head[i];
            if (std::isnan(v)) continue;
            if (std::isnan(lo[i]) || v < lo[i]) lo[i] = v;
            if (std::isnan(hi[i]) || v > hi[i]) hi[i] = v;
        }
    return {lo, hi};
}

// The middle of the box round the heads, not their average: heads at x 0, 0 and 10 give 5.
std::optional<Vec3> heroes_centre(std::span<const Hero> heroes, const std::pair<Vec3, Vec3>* bounds) {
    if (heroes.empty()) return std::nullopt;
    const auto [lo, hi] = heroes_box(heroes);
    const Vec3 c = scale(add(lo, hi), 0.5f);
    return bounds ? clamp_into(c, *bounds) : c;
}

// Grows the box to take in p. Without heroes the result is p itself.
Vec3 heroes_centre_with(std::span<const Hero> heroes, Vec3 p) {
    auto [lo, hi] = heroes_box(heroes);
    for (int i = 0; i < 3; ++i) {
        if (std::isnan(p[i])) continue;
        if (std::isnan(lo[i]) || p[i] < lo[i]) lo[i] = p[i];
        if (std::isnan(hi[i]) || p[i] > hi[i]) hi[i] = p[i];
    }
    return scale(add(lo, hi), 0.5f);
}

std::optional<Flat> heroes_way(std::span<const Vec3> points, Vec3 target, float yaw) {
    std::vector<std::pair<float, Flat>> ways;
    for (const Vec3& q : points) {
        const Flat w = flat(sub(target, q));
        const float l = Det::dhypot(w.x, w.y);
        // A point right on the target has no direction and drops out.
        if (l > 0.0f) ways.emplace_back(l, Flat{w.x / l, w.y / l});
    }
    if (ways.empty()) return std::nullopt;
    // Farthest first. Stable, so that equal distances keep their input order and the result is
    // repeatable.
    std::stable_sort(ways.begin(), ways.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
    float psi = flat_angle(ways[0].second);
    if (ways.size() >= 2) {
        const float a0 = psi, a1 = flat_angle(ways[1].second);
        // The plain mean can land on the wrong side of the circle: 170 and -170 degrees average to
        // 0, which is 170 away from a0, so the next line flips it to 180.
        float m = wrap((a0 + a1) / 2.0f);
        if (std::fabs(wrap(m - a0)) > kHalfPi) m = wrap(m + kPi);
        // Two heroes nearly opposite: the bisector on the side the camera is already on.
        if (std::fabs(wrap(a0 - a1)) > WIDE && std::fabs(wrap(yaw - m)) > kHalfPi) m = wrap(m + kPi);
        psi = m;
    }
    // psi runs from the heroes to the target, and the negation turns it round to point from the
    // target toward them.
    const auto [s, c] = Det::dsin_cos(psi);
    return Flat{-s, -c};
}

// One step either rests, arrives, speeds up or brakes, tested in that order, and then moves the
// value by the new speed. With `angle` the difference is wrapped, so the value takes the short way
// round.
void ease(std::pair<float, float>& vs, float target, float a, float lo, float hi, float dt, bool angle, bool settle) {
    auto& [value, speed] = vs;
    const float d = angle ? wrap(target - value) : target - value;
    const float step = a * dt;
    // Stops tiny corrections near the target. The value is left where it is, up to 0.1 * hi * dt
    // off.
    if (settle && std::fabs(speed) < 0.1f * hi * dt && std::fabs(d) < 0.1f * hi * dt) {
        speed = 0.0f;
    } else if (std::fabs(d) < (std::fabs(speed) + step) * dt) {
        speed = d / dt;  // arrives this step
    } else if (std::fabs(d) / std::fabs(speed) > std::fabs(speed) / a) {
        speed = d > 0.0f ? speed + step : speed - step;
        speed = std::max(lo, std::min(speed, hi));
    } else {
        // Time to brake.
        speed = speed > 0.0f ? std::max(speed - step, 0.0f) : std::min(speed + step, 0.0f);
        speed = std::max(lo, std::min(speed, hi));
    }
    value += speed * dt;
}

F3 to_f3(Vec3 v) { return {v.x, v.y, v.z}; }
Vec3 from_f3(const F3& v) { return {v[0], v[1], v[2]}; }

// ---- the record

BossCamera BossCamera::of(const formats::BossCamera& r) {
    // Bytes 36..48 of the record are the near offset; `point` is the far one
    // (the reader has already put the near offset there when it is unset).
    const auto v = [](const formats::Vec3f& p) { return Vec3{p[0], p[1], p[2]}; };
    BossCamera c;
    c.flags = r.id;
    c.cone = r.value;
    // Array a interleaves the two views: near awake, near asleep, far awake, far asleep. A
    // mixed-up index would still compile.
    c.awake_near = r.a[0];
    c.asleep_near = r.a[1];
    c.awake_far = r.a[2];
    c.asleep_far = r.a[3];
    c.pitch_near = r.b[0];
    c.pitch_far = r.b[1];
    c.offset_near = {r.b[2], r.b[3], r.b[4]};
    c.offset_far = v(r.point);
    c.key_offset = v(r.point2);
    c.wizard_offset = v(r.point3);
    return c;
}

// ---- the framing

BossCam BossCam::make(const BossCamera& setup) {
    BossCam b;
    b.setup = setup;
    // This is 0.85 * 1.5 * asleep_far, the value asleep() sets, so keep_in_view has a usable limit
    // before the first sleeping tick.
    b.limit = 1.275f * setup.asleep_far;
    return b;
}

Vec3 BossCam::direction() const { return camera_rig::direction(yaw(), pitch()); }

// The eye isn't stored: it follows from target, angles and distance, so moving the target moves
// the eye too.
Vec3 BossCam::eye() const { return sub(target, scale(direction(), distance())); }

float BossCam::margin_of(Vec3 point, float r) const {
    const Vec3 dir = direction();
    const Vec3 right = normalize(cross(Vec3(0.0f, 1.0f, 0.0f), dir));
    const Vec3 up = cross(dir, right);
    const Vec3 v = sub(point, eye());
    const float x = dot(right, v), y = dot(up, v), z = dot(dir, v);
    const float sides[5] = {
        z - 1.0f - r,
        (x + kTanH * z) * kCosH - r,
        (kTanH * z - x) * kCosH - r,
        (kTanV * z + y) * kCosV - r,
        (kTanV * z - y) * kCosV - r,
    };
    float m = kBig;
    for (const float s : sides) m = std::min(m, s);
    return m;
}

// Without heroes this is kBig, which makes step_distance ask for a huge step inward that the
// callers clamp to the near distance.
float BossCam::heroes_margin(std::span<const Hero> heroes) const {
    float m = kBig;
    for (const Hero& h : heroes) m = std::min(m, margin_of(h.head, h.half_height));
    return m;
}

Vec3 BossCam::keep_in_view(Vec3 position, Vec3 motion) const {
    const Vec3 dir = direction();
    Vec3 right = cross(Vec3(0.0f, 1.0f, 0.0f), dir);
    const float rl = length(right);
    // Looking straight up or down leaves no sideways axis, so the motion passes unchanged.
    if (!(rl > 1e-6f)) return motion;
    right = scale(right, 1.0f / rl);
    const Vec3 up = cross(dir, right);
    const Vec3 apex = sub(target, scale(dir, limit));
    const Vec3 lift{0.0f, 2.5f, 0.0f};
    Vec3 h = add(add(position, lift), motion);
    // The normals point out of the picture and aren't unit length; only the signs of their dot
    // products are used.
    const Vec3 normals[4] = {sub(right, scale(dir, kTanH)), sub(scale(right, -1.0f), scale(dir, kTanH)),
                             sub(up, scale(dir, kTanV)), sub(scale(up, -1.0f), scale(dir, kTanV))};
    for (const Vec3& n : normals) {
        // Both must hold: a hero already outside may still move back in.
        if (!(dot(n, sub(h, apex)) > 0.0f && dot(n, motion) > 0.0f)) continue;
        Vec3 m{n.x, 0.0f, n.z};
        const float ml = length(m);
        if (ml > 1e-6f) {
            m = scale(m, 1.0f / ml);
            // Takes off only along the horizontal part of the normal, so the motion's height is
            // never changed and the hero slides along the edge.
            motion = sub(motion, scale(m, dot(m, motion)));
        }
        // The planes that follow judge the motion as already trimmed.
        h = add(add(position, lift), motion);
    }
    return motion;
}

void BossCam::ease_view(float wanted_yaw, float wanted_distance, float wanted_pitch, float dt) {
    // Yaw gains up to 30 degrees per second each second and pitch 15, both limited to 90 degrees
    // per second.
    ease(glide[YAW], wanted_yaw, kPi / 6.0f, -kHalfPi, kHalfPi, dt, true, true);
    // The eye backs off up to four times as fast as it closes in.
    ease(glide[DISTANCE], wanted_distance, 75.0f, -50.0f, 200.0f, dt, false, true);
    ease(glide[PITCH], wanted_pitch, kPi / 12.0f, -kHalfPi, kHalfPi, dt, true, true);
}

// Returns a wish that the callers clamp. The bit in `moving` lets a zoom that has begun run past
// the margin that would start it, so small changes in the margin don't switch it on and off.
float BossCam::step_distance(float m, float far, bool awake) {
    const float d = distance();
    // Something pokes out, so the eye backs off by 10 even beyond `far`.
    if (m < 0.0f) {
        moving = kBacking;
        return d + 10.0f;
    }
    // Backing starts below 2 and goes on up to 2.25: a margin of 2.1 does nothing at rest but asks
    // for 0.8 more while already backing.
    if (d < far && (m < 2.0f || (m < 2.25f && (moving & kBacking)))) {
        moving = kBacking;
        return d + 2.0f * (2.5f - m);
    }
    if (awake) {
        // Awake, closing starts above 4 and goes on down to 2.5. Asleep, the two margins are 2.5
        // and 2.25.
        if (m > 4.0f || (m > 2.5f && (moving & kClosing))) {
            moving = kClosing;
            return d - (m - 2.5f);
        }
    } else if (m > 2.5f) {
        moving = kClosing;
        return d - 2.0f * (m - 2.5f);
    } else if (m > 2.25f && (moving & kClosing)) {
        moving = kClosing;
        return d - 2.0f * (m - 2.25f);
    }
    moving = 0;
    return d;
}

std::optional<std::uint64_t> BossCam::nearest_point(Vec3 c, std::span<const CameraPoint> points) const {
    const auto away = [&](std::size_t i) {
        return Det::dhypot(points[i].position.x - c.x, points[i].position.z - c.z);
    };
    // An index past the end of the list counts as no current point.
    const std::optional<std::size_t> now =
        point && *point < points.size() ? std::optional<std::size_t>(*point) : std::nullopt;
    std::optional<std::size_t> best;
    float best_d = 0.0f;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (i == now) continue;
        const float d = away(i);
        // A total order gives a definite answer even for NaN, and equal distances keep the lower
        // index.
        if (!best || std::strong_order(d, best_d) < 0) {
            best = i;
            best_d = d;
        }
    }
    if (!now) {
        if (points.size() == 1) return 0;
        return best;
    }
    // A rival must be at two thirds of the current point's distance or less: with the current one
    // 30 away, it takes about 20. This keeps the view from flipping between two points almost
    // equally near.
    if (best && best_d <= 0.667f * away(*now)) return best;
    return now;
}

float BossCam::awake_yaw(const Inputs& in) const {
    const std::uint32_t f = setup.flags;
    const bool boss_counts = (f & flags::kBossAsHero) && in.boss;
    std::optional<Flat> way;
    if (!(f & flags::kSideFromCentre)) {
        std::vector<Vec3> points;
        if (boss_counts) points.push_back(in.boss->position);
        for (const Hero& h : in.heroes) points.push_back(h.feet);
        way = heroes_way(points, target, yaw());
    } else {
        const Vec3 c = boss_counts ? heroes_centre_with(in.heroes, in.boss->position)
                                   : heroes_centre(in.heroes).value_or(Vec3(NAN));
        const Flat w = flat(sub(target, c));
        const float l = Det::dhypot(w.x, w.y);
        // A centre less than 1 from the target, or a NaN one, gives no dependable side, so the yaw
        // stays as it is.
        if (l >= 1.0f) way = Flat{w.x / l, w.y / l};
    }
    if (!way) return yaw();

    const auto [fs, fc] = Det::dsin_cos(facing);
    const Flat face{fs, fc};
    // For unit vectors, a dot product with `face` of at least k means inside the cone.
    const float k = Det::dcos(setup.cone);
    const Flat v = flat_unit(flat(sub(eye(), target))).value_or(Flat{1.0f, 0.0f});
    const bool no_way = (f & flags::kNoWay) != 0;
    // Scores how near a side is to where the eye already stands. -1 is the lowest dot product of
    // unit vectors, so a side outside the cone can't beat one inside.
    const float score = (no_way || dot_flat(*way, face) < k) ? -1.0f : dot_flat(*way, v);
    bool swapped = false;
    if (!(f & flags::kNoSwap)) {
        const Flat o = -*way;
        const float other = dot_flat(o, face) < k ? -1.0f : dot_flat(o, v);
        // Strictly greater, so a tie keeps the side first found.
        if (other > score) {
            way = o;
            swapped = true;
        }
    }
    const bool inside = dot_flat(*way, face) >= k && !(no_way && !swapped);
    // `way` leads from the target to the eye, and the camera looks back along it, hence the half
    // turn.
    if (inside) return wrap(flat_angle(*way) + kPi);
    // The cone's edge on the way's side.
    const float edge = Det::datan2(fs, fc) + (face.x * way->y < face.y * way->x ? setup.cone : -setup.cone);
    // With the boss facing yaw 0, a cone of 60 degrees and a way at 90, the eye stands at 60 and
    // looks along -120.
    return wrap(edge + kPi);
}

// The target is rebuilt each tick as anchor + way * travelled. The distance to q is therefore
// measured from the anchor, not from the target.
void BossCam::glide_to(Vec3 q, float dt) {
    auto& travelled = glide[TRAVELLED];
    const Vec3 d = sub(q, anchor);
    const float len = length(d);
    if (len <= 0.001f) {
        target = anchor = q;
        way = way_speed = Vec3(0.0f);
        travelled = {0.0f, 0.0f};
        return;
    }
    const Vec3 u = scale(d, 1.0f / len);
    if (travelled.first > 0.0f) {
        // 0.965 is the cosine of about 15 degrees. Within that, the line bends toward q while the
        // glide goes on.
        if (dot(u, way) >= 0.965f) {
            ease(travelled, len, kGlideA, -GLIDE_MAX, GLIDE_MAX, dt, false, false);
        } else {
            // Turned too far: the glide restarts from where the target is.
            travelled.first = 0.0f;
            // Only the travelled distance was zeroed, not its speed. The target holds still this
            // tick, and the next one sets out along the new direction at the speed already
            // reached.
            anchor = target;
        }
        for (int i = 0; i < 3; ++i) {
            std::pair<float, float> c{way[i], way_speed[i]};
            ease(c, u[i], kWayA, -WAY_MAX, WAY_MAX, dt, false, false);
            way[i] = c.first;
            way_speed[i] = c.second;
        }
    } else {
        ease(travelled, len, kGlideA, -GLIDE_MAX, GLIDE_MAX, dt, false, false);
        way = u;
        way_speed = Vec3(0.0f);
    }
    target = add(anchor, scale(way, travelled.first));
}

void BossCam::look(Vec3 d) {
    glide[DISTANCE].first = length(d);
    // Sets the angles but not their speeds. d runs from the eye to the target.
    std::tie(glide[YAW].first, glide[PITCH].first) = angles(d);
}

void BossCam::start(const Inputs& in) {
    opening = true;
    const Vec3 c = heroes_centre(in.heroes).value_or(in.arena);
    target = anchor = c;
    // Must come before look(), which writes the first distance and angles into glide.
    glide = {};
    way = way_speed = Vec3(0.0f);
    // Without a start point the eye begins 10 above and 20 behind along -z, about 22.4 away and
    // looking down by some 27 degrees.
    const Vec3 from = in.start ? in.start->position : add(c, Vec3(0.0f, 10.0f, -20.0f));
    look(sub(c, from));
}

void BossCam::asleep(const Inputs& in) {
    const float far = 1.5f * setup.asleep_far;
    // Shorter than the real far distance, so keep_in_view holds heroes inside a tighter picture
    // than the one the eye can back off to.
    limit = 0.85f * far;
    const Vec3 c = heroes_centre(in.heroes, &in.bounds).value_or(target);
    std::pair<float, float> wanted{0.0f, 0.0f};
    if (opening) {
        if (in.start) wanted = point_angles(*in.start);
    } else {
        point = nearest_point(c, in.points);
        if (point) wanted = point_angles(in.points[*point]);
    }
    margin = heroes_margin(in.heroes);
    const float next = step_distance(margin, far, false);
    // The near distance is applied last and wins if the limits cross.
    const float wanted_distance = std::max(std::min(next, 2.0f * far), setup.asleep_near);
    // The start point's angles are used until the zoom is within 5 of its wish; from the next tick
    // the path points take over.
    if (opening && std::fabs(wanted_distance - distance()) < 5.0f) opening = false;
    // Keeps the anchor on the target, so that the first awake glide sets out from here.
    target = anchor = c;
    ease_view(wanted.first, wanted_distance, wanted.second, in.dt);
}

void BossCam::awake(const Inputs& in) {
    opening = false;
    limit = 0.85f * setup.awake_far;
    // `fraction` is still the previous tick's; it is updated further down.
    const Vec3 p = lerp(setup.offset_near, setup.offset_far, fraction);

    Vec3 framed, subject;
    float radius = 5.0f;
    int mode = 1;  // 1: the eye re-aims, keeping its distance unless farther; 2: takes the distance
    if (in.victory && in.wizard_at) {
        framed = add(*in.wizard_at, setup.wizard_offset);
        subject = *in.wizard_at;
        radius = 4.0f;
        mode = 2;
    } else if (in.key_at) {
        framed = add(*in.key_at, setup.key_offset);
        subject = *in.key_at;
        mode = 2;
    } else if (in.victory || (in.boss && in.boss->dead)) {
        framed = subject = target;
    } else if (in.boss) {
        const Vec3 at = (setup.flags & flags::kFrameBox)        ? heroes_centre_with(in.heroes, in.boss->position)
                        : (setup.flags & flags::kFramePosition) ? in.boss->position
                                                                : in.boss->home;
        framed = add(p, at);
        subject = in.boss->position;
        radius = in.boss->radius;
    } else {
        framed = subject = add(p, in.arena);
    }
    // At 30 ticks a second a jump means a gap of more than 200 / 30 = 6.67 units. With dt 0
    // nothing counts as a jump.
    if (!(in.dt > 0.0f && length(sub(target, framed)) > kJumpSpeed * in.dt)) mode = 0;

    const float wanted_yaw = awake_yaw(in);
    const float far = in.victory ? 2.0f * setup.awake_far : setup.awake_far;
    margin = std::min(heroes_margin(in.heroes), margin_of(subject, radius));
    const float next = step_distance(margin, far, true);
    const float wanted_distance = std::max(std::min(next, 2.0f * far), setup.awake_near);
    const float span = setup.awake_far - setup.awake_near;
    // Near and far distances that almost coincide count as fully far, which avoids dividing by
    // about zero.
    fraction = span > 0.01f ? std::max(0.0f, std::min((distance() - setup.awake_near) / span, 1.0f)) : 1.0f;
    // Pitch waits until the zoom is within 10 of its wish. The record's pitch is positive downward
    // and the view's is negative, hence the minus: 0.2 and 0.6 at fraction 0.5 give -0.4.
    const float wanted_pitch = std::fabs(distance() - wanted_distance) < 10.0f
                                   ? -(setup.pitch_near + (setup.pitch_far - setup.pitch_near) * fraction)
                                   : pitch();
    // Must be read before glide_to, because eye() follows the target.
    const Vec3 old_eye = eye();
    glide_to(framed, in.dt);
    if (mode == 0) {
        ease_view(wanted_yaw, wanted_distance, wanted_pitch, in.dt);
        return;
    }
    // The framed point jumped: the eye stays put and re-aims at the gliding target.
    const Vec3 d = sub(target, old_eye);
    const float l = length(d);
    std::tie(glide[YAW].first, glide[PITCH].first) = angles(d);
    if (mode == 2 || l > distance()) glide[DISTANCE].first = l;
}

void BossCam::tick(const Inputs& in) {
    // Comes first because awake_yaw reads it; without a boss the last facing stays in use.
    if (in.boss) facing = in.boss->yaw;
    if (!started) {
        start(in);
    } else if (in.woke) {
        awake(in);
    } else {
        asleep(in);
    }
    // ease() adds to the angles without wrapping them.
    glide[YAW].first = wrap(glide[YAW].first);
    glide[PITCH].first = wrap(glide[PITCH].first);
    started = true;
}

BossCamSave BossCam::save() const {
    // Positional, so the order must match BossCamSave's fields; swapping neighbouring floats would
    // go unnoticed. `setup` isn't saved.
    return {started, opening,  moving, to_f3(target), to_f3(anchor), to_f3(way), to_f3(way_speed),
            glide,   fraction, margin, point,         facing,        limit};
}

// Leaves `setup` alone, so the object must already have been made from the same record.
void BossCam::load(const BossCamSave& s) {
    started = s.started;
    opening = s.opening;
    moving = s.moving;
    target = from_f3(s.target);
    anchor = from_f3(s.anchor);
    way = from_f3(s.way);
    way_speed = from_f3(s.way_speed);
    glide = s.glide;
    fraction = s.fraction;
    margin = s.margin;
    point = s.point;
    facing = s.facing;
    limit = s.limit;
}

}  // namespace wux::boss_camera
