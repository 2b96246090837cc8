#pragma once
// How a hero moves: its locomotion record, which the hero tick
// (player/tick.cpp) steps.
#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <utility>

#include "formats/detmath.hpp"

namespace wux::locomotion {

enum class Gait : std::uint8_t { Idle, Walk, Run };
constexpr std::array<std::string_view, 3> ron_variants(Gait) { return {"Idle", "Walk", "Run"}; }

// The gait a stick magnitude asks for.
constexpr Gait gait_from_magnitude(float m) {
    if (!(m > 0.0f)) return Gait::Idle;
    return m <= 0.75f ? Gait::Walk : Gait::Run;
}

struct Mover {
    std::array<float, 3> position{};  // feet, level units, y up
    float facing = 0.0f;              // yaw, -pi..pi (exactly -pi becomes pi)
    float speed = 0.0f;               // run speed, units per second
    std::array<float, 3> knockback{};
    Gait gait = Gait::Idle;
    std::pair<float, float> factors{1.0f, 1.0f};  // speed and turn factor of the current action

    // One tick of walking: the displacement of the tick (knockback included,
    // each axis held to 1.5 x speed x dt); decays the knockback, turns the
    // facing toward `target` when `turn` and sets the gait. A stick pushing
    // more than 120 degrees against a noticeable knockback is ignored.
    std::array<float, 3> step(float direction, float magnitude, float target, float dt, bool turn);

    bool operator==(const Mover&) const = default;
    static constexpr std::string_view ron_name = "Mover";
    static void fields(auto& s, auto& v) {
        v("position", s.position);
        v("facing", s.facing);
        v("speed", s.speed);
        v("knockback", s.knockback);
        v("gait", s.gait);
        v("factors", s.factors);
    }
};

// An angle wrapped into (-pi, pi]; exactly -pi becomes pi. Every machine of a
// session wraps with this one function, so the remainders agree bit for bit.
inline float wrap(float angle) {
    using detmath::kPi;
    float r = std::fmod(angle + kPi, 2.0f * kPi);
    if (r < 0.0f) r += 2.0f * kPi;
    r -= kPi;
    return r == -kPi ? kPi : r;
}

}  // namespace wux::locomotion
