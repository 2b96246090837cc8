#pragma once
// The following camera's rig: which point of the level's camera path is
// current, the yaw and pitch it turns to, and the running means of what it
// looks at and how far back it stands.
//
// A rig is lockstep state: it steps once per fixed tick with Det maths and
// fixed summation orders only, so every machine of a session holds the same
// bits. It knows nothing of the engine: points in, angles, a target and a
// distance out.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include <glm/vec3.hpp>

namespace wux::camera_rig {

using Vec3 = glm::vec3;

// One point of a level's camera path.
struct CameraPoint {
    Vec3 position{0.0f};
    float yaw = 0.0f;      // while current the camera looks along yaw + pi
    float pitch = 0.0f;    // the rig uses -pitch: positive looks down
    std::uint8_t far = 0;  // far-distance limit while current; 0: the rig's own

    bool operator==(const CameraPoint&) const = default;
};

// (head point, feet point) of one hero in view.
using HeroPoints = std::pair<Vec3, Vec3>;

inline constexpr std::size_t kRing = 9;
inline constexpr float kTurnTicks = 50.0f;

// The saved part of a rig (the path, clamp box, distances and group pitch
// come from the level on every machine), in its synced form.
struct RigSave {
    std::optional<std::uint64_t> current;
    std::uint64_t players = 1;
    std::pair<float, float> angles{0.0f, 0.0f};
    std::pair<float, float> turn{0.0f, 0.0f};
    float turned = 0.0f;
    std::vector<std::array<float, 3>> samples;
    std::vector<float> distances;
    std::uint64_t slot = 0;
    std::array<float, 3> target{};
    float distance = 0.0f;

    bool operator==(const RigSave&) const = default;
    static constexpr std::string_view ron_name = "RigSave";
    static void fields(auto& s, auto& v) {
        v("current", s.current);
        v("players", s.players);
        v("angles", s.angles);
        v("turn", s.turn);
        v("turned", s.turned);
        v("samples", s.samples);
        v("distances", s.distances);
        v("slot", s.slot);
        v("target", s.target);
        v("distance", s.distance);
    }
};

class CameraRig {
public:
    std::optional<std::size_t> current;
    std::vector<CameraPoint> points;
    std::pair<Vec3, Vec3> bounds{Vec3(0.0f), Vec3(0.0f)};
    std::uint64_t players = 1;
    std::pair<float, float> turn{0.0f, 0.0f};
    std::size_t slot = 0;
    float near = 0.0f;
    float far = 0.0f;
    float group_pitch = 0.0f;
    std::pair<float, float> angles{0.0f, 0.0f};  // (yaw, pitch)
    float turned = 0.0f;
    std::array<Vec3, kRing> samples{};
    std::array<float, kRing> distances{};
    Vec3 target{0.0f};
    float distance = 0.0f;

    CameraRig() = default;
    // Starts already turned to the point nearest `feet`, looking at `focus`.
    CameraRig(std::vector<CameraPoint> points, std::pair<Vec3, Vec3> bounds, Vec3 focus, Vec3 feet, float distance);
    void with_far(float far_distance, float group_pitch_);

    // One fixed tick: `focus` is looked at, `feet` picks the path point,
    // `heroes` are framed when there are two or more.
    void tick(Vec3 focus, Vec3 feet, std::span<const HeroPoints> heroes);

    // The best path point other than the current one for a query point.
    std::optional<std::size_t> nearest(Vec3 q) const;
    std::optional<CameraPoint> current_point() const;
    std::pair<float, float> wanted_for(const std::optional<CameraPoint>& point, bool many) const;
    std::pair<float, float> wanted() const;
    // How far back from `sample` along the view every hero point is inside the view.
    float fit(Vec3 sample, std::span<const HeroPoints> heroes) const;

    Vec3 direction() const;
    Vec3 eye() const;

    RigSave save() const;
    void load(const RigSave& saved);

    bool operator==(const CameraRig&) const = default;

private:
    void start_turn(std::pair<float, float> toward);
};

// Unit view direction of (yaw, pitch): (sin yaw cos pitch, sin pitch, cos yaw cos pitch).
Vec3 direction(float yaw, float pitch);
// Each component into [min, max]; a NaN max keeps the point's value.
Vec3 clamp(Vec3 p, Vec3 min, Vec3 max);
float dist_sq(Vec3 a, Vec3 b);

}  // namespace wux::camera_rig
