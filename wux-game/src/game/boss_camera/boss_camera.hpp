#pragma once
// The boss framing of a boss arena, as the game camera holds it.
//
// In a boss arena the game camera leaves its path and frames the heroes and
// the boss: it swings to the side the boss faces, zooms with a hysteresis so
// that it does not breathe, glides its look point, and frames the boss key and
// the wizard during the victory sequence. While the boss sleeps it shows the
// arena from the level's path points. It is lockstep state: Det maths only,
// stepped once per fixed tick by the game camera's tick.
#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <utility>

#include <glm/vec2.hpp>
#include <glm/vec3.hpp>

#include "game/camera_rig/camera_rig.hpp"

namespace wux::formats {
struct BossCamera;
}

namespace wux::boss_camera {

using Vec3 = glm::vec3;
using Flat = glm::vec2;  // (x, z)
using F3 = std::array<float, 3>;
using camera_rig::CameraPoint;

// One hero as the cameras frame it.
struct Hero {
    Vec3 feet{0.0f};
    Vec3 head{0.0f};
    float half_height = 2.5f;  // radius of the sphere round `head` kept in the picture

    bool operator==(const Hero&) const = default;
};

// What the boss watch tells of the boss critter this tick.
struct Boss {
    Vec3 position{0.0f};
    Vec3 home{0.0f};  // where it was made
    float yaw = 0.0f;
    float radius = 0.0f;
    bool dead = false;

    bool operator==(const Boss&) const = default;
};

// Framing options of the level's boss-camera record.
namespace flags {
inline constexpr std::uint32_t kFramePosition = 0x01;  // frame where the boss is, not its home
inline constexpr std::uint32_t kNoSwap = 0x02;         // never swap the eye to the opposite side
inline constexpr std::uint32_t kNoWay = 0x04;          // only the way's opposite or the cone's edge
inline constexpr std::uint32_t kBossAsHero = 0x08;     // the boss counts when the side is chosen
inline constexpr std::uint32_t kFrameBox = 0x10;       // frame the centre of heads and boss
inline constexpr std::uint32_t kSideFromCentre = 0x20;
}  // namespace flags

// The zoom's hysteresis state.
inline constexpr std::uint32_t kClosing = 0x100;
inline constexpr std::uint32_t kBacking = 0x200;

// The level's boss-camera record with its values named.
struct BossCamera {
    std::uint32_t flags = 0;
    float cone = 0.0f;  // half-angle of the cone in front of the boss where the eye may stand
    float awake_near = 0.0f;
    float asleep_near = 0.0f;
    float awake_far = 0.0f;
    float asleep_far = 0.0f;  // used x 1.5
    float pitch_near = 0.0f;  // positive looks down
    float pitch_far = 0.0f;
    Vec3 offset_near{0.0f};
    Vec3 offset_far{0.0f};
    Vec3 key_offset{0.0f};
    Vec3 wizard_offset{0.0f};

    static BossCamera of(const formats::BossCamera& record);
    bool operator==(const BossCamera&) const = default;
};

// The framing's synced form, field for field.
struct BossCamSave {
    bool started = false;
    bool opening = false;
    std::uint32_t moving = 0;
    F3 target{};
    F3 anchor{};
    F3 way{};
    F3 way_speed{};
    std::array<std::pair<float, float>, 4> glide{};
    float fraction = 0.0f;
    float margin = 0.0f;
    std::optional<std::uint64_t> point;
    float facing = 0.0f;
    float limit = 0.0f;

    bool operator==(const BossCamSave&) const = default;
    static constexpr std::string_view ron_name = "BossCamSave";
    static void fields(auto& s, auto& v) {
        v("started", s.started);
        v("opening", s.opening);
        v("moving", s.moving);
        v("target", s.target);
        v("anchor", s.anchor);
        v("way", s.way);
        v("way_speed", s.way_speed);
        v("glide", s.glide);
        v("fraction", s.fraction);
        v("margin", s.margin);
        v("point", s.point);
        v("facing", s.facing);
        v("limit", s.limit);
    }
};

// One framing tick's inputs.
struct Inputs {
    std::span<const Hero> heroes;
    std::optional<Boss> boss;
    bool woke = false;     // the boss has left its sleep (never goes back)
    bool victory = false;  // the victory sequence runs
    std::optional<Vec3> key_at;
    std::optional<Vec3> wizard_at;
    Vec3 arena{0.0f};
    std::span<const CameraPoint> points;
    std::pair<Vec3, Vec3> bounds{Vec3(0.0f), Vec3(0.0f)};
    std::optional<CameraPoint> start;
    float dt = 1.0f / 30.0f;
};

// Indices into BossCam::glide: (value, speed) pairs.
enum Glide : std::size_t { TRAVELLED = 0, YAW = 1, PITCH = 2, DISTANCE = 3 };

struct BossCam {
    std::optional<std::uint64_t> point;  // the path point whose angles the sleeping view uses
    BossCamera setup;
    std::uint32_t moving = 0;  // 0, kClosing or kBacking
    Vec3 target{0.0f};
    Vec3 anchor{0.0f};  // where the look target's current glide started
    Vec3 way{0.0f};     // unit direction of the glide
    Vec3 way_speed{0.0f};
    std::array<std::pair<float, float>, 4> glide{};  // travelled, yaw, pitch, distance
    float fraction = 0.0f;                           // where the distance lies between the awake near and far
    float margin = 0.0f;
    float facing = 0.0f;  // the boss's yaw when last seen
    float limit = 0.0f;   // distance of the virtual eye that keep_in_view uses
    bool started = false;
    bool opening = false;  // the first approach from the start point goes on

    // BossCam::new.
    static BossCam make(const BossCamera& setup);

    void tick(const Inputs& in);

    float yaw() const { return glide[YAW].first; }
    float pitch() const { return glide[PITCH].first; }
    float distance() const { return glide[DISTANCE].first; }
    Vec3 direction() const;
    Vec3 eye() const;

    // How far a sphere lies inside the picture; negative when it pokes out.
    float margin_of(Vec3 point, float radius) const;
    float heroes_margin(std::span<const Hero> heroes) const;
    // A hero's wanted motion with the part that would carry a point 2.5 above
    // its feet further out of a nearer eye's picture taken off.
    Vec3 keep_in_view(Vec3 position, Vec3 motion) const;
    void ease_view(float yaw, float distance, float pitch, float dt);
    // The wanted distance for a margin; sets `moving`.
    float step_distance(float margin, float far, bool awake);
    // `point` as it stands after looking for a nearer path point to `c`.
    std::optional<std::uint64_t> nearest_point(Vec3 c, std::span<const CameraPoint> points) const;
    // The yaw the eye swings to: the heroes' side, kept in the cone before the boss.
    float awake_yaw(const Inputs& in) const;
    // Moves `target` along a slowly turning line toward q.
    void glide_to(Vec3 q, float dt);

    BossCamSave save() const;
    void load(const BossCamSave& saved);

    bool operator==(const BossCam&) const = default;

private:
    void start(const Inputs& in);
    void asleep(const Inputs& in);
    void awake(const Inputs& in);
    void look(Vec3 d);
};

// ---- helpers

Vec3 add(Vec3 a, Vec3 b);
Vec3 sub(Vec3 a, Vec3 b);
Vec3 scale(Vec3 a, float k);
Vec3 lerp(Vec3 a, Vec3 b, float t);
float dot(Vec3 a, Vec3 b);
Vec3 cross(Vec3 a, Vec3 b);
float length(Vec3 a);
// a / |a|, or (1, 0, 0) when |a| is not above 1e-6.
Vec3 normalize(Vec3 a);
std::optional<Flat> flat_unit(Flat f);
float dot_flat(Flat a, Flat b);
// (yaw, pitch) of a direction.
std::pair<float, float> angles(Vec3 d);
// Per axis (min, max) of the heads, NaN ignored.
std::pair<Vec3, Vec3> heroes_box(std::span<const Hero> heroes);
std::optional<Vec3> heroes_centre(std::span<const Hero> heroes, const std::pair<Vec3, Vec3>* bounds = nullptr);
Vec3 heroes_centre_with(std::span<const Hero> heroes, Vec3 p);
// From the look target toward the heroes' side, from the two farthest points.
std::optional<Flat> heroes_way(std::span<const Vec3> points, Vec3 target, float yaw);
// One step of a speed-limited approach of (value, speed) toward a target.
void ease(std::pair<float, float>& value, float target, float a, float lo, float hi, float dt, bool angle, bool settle);

F3 to_f3(Vec3 v);
Vec3 from_f3(const F3& v);

}  // namespace wux::boss_camera
