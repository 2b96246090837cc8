/*
 * Steers a follow camera that looks at a smoothed target from a direction set by the level's
 * camera points. Each tick stores the clamped focus in a ring, picks the current point by the
 * heroes' feet, steps the angles towards that point's and eases target and distance towards the
 * ring values. eye() then steps back from the target along the view direction. With two or more
 * heroes the pitch can change and the distance can grow to keep them in view. save and load carry
 * the moving state only; points, bounds and the near and far limits must already be set.
 */
#include "game/camera_rig/camera_rig.hpp"

#include <algorithm>
#include <compare>

#include "formats/detmath.hpp"
#include "game/locomotion/locomotion.hpp"

namespace wux::camera_rig {

namespace {

using locomotion::wrap;

using detmath::kPi;
// The other point must be at most two thirds as far as the current one.
constexpr float kSwitchRatio = 0.44444445f;
// Half angles of the view that fit keeps heroes within: 30 degrees across and 23.4 up and down.
constexpr float kHalfAcross = 0.5235988f;  // pi / 6
constexpr float kHalfUp = 0.40840703f;     // 0.13 pi

float dot(Vec3 a, Vec3 b) { return (a.x * b.x + a.y * b.y) + a.z * b.z; }

Vec3 cross(Vec3 a, Vec3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }

}  // namespace

Vec3 direction(float yaw, float pitch) {
    const auto [sy, cy] = Det::dsin_cos(yaw);
    const auto [sp, cp] = Det::dsin_cos(pitch);
    return {sy * cp, sp, cy * cp};
}

Vec3 clamp(Vec3 p, Vec3 min, Vec3 max) {
    // A NaN fails both comparisons and passes through unchanged.
    const auto one = [](float v, float lo, float hi) { return v < lo ? lo : (hi < v ? hi : v); };
    return {one(p.x, min.x, max.x), one(p.y, min.y, max.y), one(p.z, min.z, max.z)};
}

float dist_sq(Vec3 a, Vec3 b) {
    const Vec3 d = a - b;
    return dot(d, d);
}

CameraRig::CameraRig(std::vector<CameraPoint> points_, std::pair<Vec3, Vec3> bounds_, Vec3 focus, Vec3 feet,
                     float distance_)
    : points(std::move(points_)), bounds(bounds_), near(distance_), far(distance_), distance(distance_) {
    // The rings start full of the starting values, so the first ticks do not drag the camera from
    // zero.
    distances.fill(distance_);
    const Vec3 start = clamp(focus, bounds.first, bounds.second);
    samples.fill(start);
    target = start;
    // The point must be chosen before the angles, which are read from it.
    current = nearest(clamp(feet, bounds.first, bounds.second));
    angles = wanted_for(current_point(), false);
}

void CameraRig::with_far(float far_distance, float group_pitch_) {
    far = far_distance;
    group_pitch = group_pitch_;
}

std::optional<std::size_t> CameraRig::nearest(Vec3 q) const {
    // With no current point every point is a candidate. Otherwise the current one is skipped, so a
    // rig with a single point gets no result.
    if (!current) {
        if (points.empty()) return std::nullopt;
        if (points.size() == 1) return 0;
    }
    std::optional<std::size_t> best;
    float best_d = 0.0f;
    for (std::size_t i = 0; i < points.size(); ++i) {
        if (current && *current == i) continue;
        const float d = dist_sq(points[i].position, q);
        // strong_order ranks NaN distances too, and on a tie the lower index stays.
        if (!best || std::strong_order(d, best_d) < 0) {
            best = i;
            best_d = d;
        }
    }
    return best;
}

std::optional<CameraPoint> CameraRig::current_point() const {
    if (!current || *current >= points.size()) return std::nullopt;
    return points[*current];
}

std::pair<float, float> CameraRig::wanted_for(const std::optional<CameraPoint>& point, bool many) const {
    if (!point) return {0.0f, 0.0f};
    float p = point->pitch;
    // A NaN point pitch gives way to the group pitch.
    if (many) p = point->pitch > group_pitch ? point->pitch : group_pitch;
    // The camera looks opposite to the point's yaw, and its pitch changes sign.
    return {wrap(point->yaw + kPi), -p};
}

std::pair<float, float> CameraRig::wanted() const { return wanted_for(current_point(), players >= 2); }

void CameraRig::start_turn(std::pair<float, float> toward) {
    // The wrapped difference makes the turn go the short way round, in kTurnTicks equal steps.
    turn = {wrap(toward.first - angles.first) / kTurnTicks, wrap(toward.second - angles.second) / kTurnTicks};
    turned = 0.0f;
}

Vec3 CameraRig::direction() const { return camera_rig::direction(angles.first, angles.second); }

Vec3 CameraRig::eye() const { return target - distance * direction(); }

// Finds the least distance at which each head and foot lies inside the four side planes of the
// view, with the eye that far behind s. It is never below 0, also with no heroes.
float CameraRig::fit(Vec3 s, std::span<const HeroPoints> heroes) const {
    const auto [sy, cy] = Det::dsin_cos(angles.first);
    const Vec3 dir = direction();
    const Vec3 right{cy, 0.0f, -sy};
    Vec3 up = cross(right, dir);
    if (up.y < 0.0f) up = -up;
    const auto [sa, ca] = Det::dsin_cos(kHalfAcross);
    const auto [sb, cb] = Det::dsin_cos(kHalfUp);
    const std::array<Vec3, 4> planes{sa * dir - ca * right, sa * dir + ca * right, sb * dir - cb * up,
                                     sb * dir + cb * up};
    float d = 0.0f;
    for (const Vec3& n : planes) {
        const float along = dot(dir, n);
        const float at = dot(s, n);
        for (const auto& [head, feet] : heroes) {
            // With eye s - d * dir, a point is inside a plane when d is at least this quotient. A
            // hero 10 to the side of s needs 8.66 / 0.5, about 17.3.
            d = std::max(d, (at - dot(head, n)) / along);
            d = std::max(d, (at - dot(feet, n)) / along);
        }
    }
    return d;
}

void CameraRig::tick(Vec3 focus, Vec3 feet, std::span<const HeroPoints> heroes) {
    const bool many = heroes.size() >= 2;
    // Passes many directly, because players still holds the last tick's count here and wanted()
    // would use that.
    if ((players >= 2) != many) start_turn(wanted_for(current_point(), many));
    players = std::max<std::uint64_t>(heroes.size(), 1);

    slot = (slot + 1) % kRing;
    samples[slot] = clamp(focus, bounds.first, bounds.second);

    const Vec3 q = clamp(feet, bounds.first, bounds.second);
    const std::optional<std::size_t> before = current;
    const std::optional<std::size_t> c = nearest(q);
    if (!current) {
        current = c;
    } else if (c && dist_sq(q, points[*c].position) <= kSwitchRatio * dist_sq(q, points[*current].position)) {
        current = c;
    }
    if (current != before) start_turn(wanted());

    if (turned < kTurnTicks) {
        // Wrapped after each step, so the angles stay in range through a turn across the seam.
        angles = {wrap(angles.first + turn.first), wrap(angles.second + turn.second)};
        turned += 1.0f;
    }

    Vec3 sum{0.0f};
    for (const Vec3& s : samples) sum += s - target;
    target += sum / 9.0f;

    float w = near;
    if (many && far > near) {
        const float d = fit(samples[slot], heroes);
        const std::optional<CameraPoint> point = current_point();
        // A point's own far, when not 0, replaces fifteen sixteenths of the rig's far.
        const float limit = point && point->far != 0 ? float(point->far) : far * 0.9375f;
        // With near 100 and limit 187.5, a fit of 80 gives 100, 150 gives 160, 180 gives 187.5 and
        // 186 gives 190. The margin shrinks from 10 to 4 without a jump at the limit.
        if (d <= near - 10.0f && near < limit) {
            w = near;
        } else if (d <= limit - 10.0f) {
            w = d + 10.0f;
        } else if (d <= limit - 4.0f) {
            w = limit;
        } else {
            w = d + 4.0f;
        }
    }
    distances[slot] = w;
    float spread = 0.0f;
    for (const float x : distances) spread += x - distance;
    distance += spread / 9.0f;
}

RigSave CameraRig::save() const {
    RigSave s{current,
              players,
              angles,
              turn,
              turned,
              {},
              {distances.begin(), distances.end()},
              slot,
              {target.x, target.y, target.z},
              distance};
    for (const Vec3& v : samples) s.samples.push_back({v.x, v.y, v.z});
    return s;
}

void CameraRig::load(const RigSave& s) {
    // A saved index beyond this rig's points is dropped, and the next tick chooses anew.
    current = s.current && *s.current < points.size() ? std::optional<std::size_t>(*s.current) : std::nullopt;
    players = s.players;
    angles = s.angles;
    turn = s.turn;
    turned = s.turned;
    // A save with fewer samples leaves the remaining ring entries as they are; extra ones are
    // ignored.
    for (std::size_t i = 0; i < std::min(kRing, s.samples.size()); ++i)
        samples[i] = {s.samples[i][0], s.samples[i][1], s.samples[i][2]};
    std::copy_n(s.distances.begin(), std::min(kRing, s.distances.size()), distances.begin());
    slot = std::size_t(s.slot % kRing);
    target = {s.target[0], s.target[1], s.target[2]};
    distance = s.distance;
}

}  // namespace wux::camera_rig
