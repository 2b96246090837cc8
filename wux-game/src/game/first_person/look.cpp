/*
 * Turns stick input into a hero's view angles, and the angles into a direction or a drawing
 * rotation. Gathered mouse motion first passes through mouse_look, which gives a stick value for
 * the tick.
 */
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
    // Taken after a switch has reset the angles, so rotation never blends across it.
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

namespace wux::first_person {

namespace {

// Must equal the fast rate in Look::tick, or a mouse count would turn the view by another angle.
constexpr float kMouseRate = 12.0f;  // radians a second at full stick with the mouse
constexpr float kPerCount = 0.003f;  // radians a mouse count turns the look

}  // namespace

glm::quat Look::rotation(float alpha) const {
    // Drawing only: the platform's sine and cosine serve.
    const float y = previous.first + locomotion::wrap(yaw - previous.first) * alpha;
    const float p = previous.second + (pitch - previous.second) * alpha;
    return glm::angleAxis(y + detmath::kPi, glm::vec3(0.0f, 1.0f, 0.0f)) *
           glm::angleAxis(p, glm::vec3(1.0f, 0.0f, 0.0f));
}

std::pair<glm::vec2, glm::vec2> mouse_look(glm::vec2 motion, float dt) {
    const float span = kMouseRate * dt;
    // At 60 ticks a second the span is 0.2 radians; 100 counts ask for 0.3, so the stick is 1,
    // about 66.7 counts are used and take keeps 33.3.
    const glm::vec2 v = motion * kPerCount / span;
    const glm::vec2 stick(std::max(-1.0f, std::min(v.x, 1.0f)), std::max(-1.0f, std::min(v.y, 1.0f)));
    return {stick, stick * span / kPerCount};
}

glm::vec2 MouseLook::sample(float dt) const { return mouse_look(delta, dt).first; }

glm::vec2 MouseLook::take(float dt) {
    const auto [stick, used] = mouse_look(delta, dt);
    delta -= used;
    return stick;
}

}  // namespace wux::first_person
