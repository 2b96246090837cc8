#include <algorithm>

#include "formats/detmath.hpp"
#include "game/first_person/first_person.hpp"
#include "game/locomotion/locomotion.hpp"

namespace wux::first_person {

void Look::tick(bool now_on, bool fast, glm::vec2 stick, float dt, float facing) {
    if (now_on != on) {
        yaw = facing;
        pitch = 0.0f;
        on = now_on;
    }
    previous = {yaw, pitch};
    if (!on) return;
    const float rate = fast ? 12.0f : 2.4f;
    yaw = locomotion::wrap(yaw + stick.x * rate * dt);
    pitch = std::max(-1.35f, std::min(pitch + stick.y * rate * dt, 1.35f));
}

std::array<float, 3> Look::direction() const {
    const auto [sy, cy] = Det::dsin_cos(yaw);
    const auto [sp, cp] = Det::dsin_cos(pitch);
    return {sy * cp, sp, cy * cp};
}

}  // namespace wux::first_person
