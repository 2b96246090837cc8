#include "game/locomotion/locomotion.hpp"

#include <algorithm>

#include "formats/detmath.hpp"

namespace wux::locomotion {
namespace {

using V3 = std::array<float, 3>;

float dot(V3 a, V3 b) { return a[0] * b[0] + a[1] * b[1] + a[2] * b[2]; }
V3 scaled(V3 a, float k) { return {a[0] * k, a[1] * k, a[2] * k}; }

// min/max rather than std::clamp: the limits come from the speed, which a
// peer's snapshot may carry, and must never be taken as inverted bounds.
float held_to(float v, float limit) { return std::max(-limit, std::min(v, limit)); }

}  // namespace

V3 Mover::step(float direction, float magnitude, float target, float dt, bool turn) {
    const V3 k = scaled(knockback, dt);
    float m = std::max(0.0f, std::min(magnitude, 1.0f));
    if (m > 0.0f && dot(k, k) >= 0.0025f) {
        const float against = Det::datan2(k[0], k[2]);
        if (std::fabs(wrap(against - direction)) > 2.0943952f) m = 0.0f;
    }
    const float limit = 1.5f * speed * dt;
    const float v = factors.first * dt * speed * m;
    const auto [s, c] = Det::dsin_cos(direction);
    const V3 out{held_to(k[0] + s * v, limit), k[1], held_to(k[2] + c * v, limit)};
    for (float& x : knockback) {
        // The smallest denormal times 0.667 rounds back to itself: a knock
        // that no longer shrinks is over.
        const float kept = x * 0.667f;
        x = kept == x ? 0.0f : kept;
    }
    if (turn) {
        const float most = dt * 15.707964f * factors.second;
        facing = wrap(facing + held_to(wrap(target - facing), most));
    }
    gait = gait_from_magnitude(m);
    return out;
}

}  // namespace wux::locomotion
