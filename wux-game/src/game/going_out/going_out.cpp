/*
 * Sinks and turns a hero while a countdown runs, then reports once that he is to be hidden, and
 * steps the death light's counter.
 */
#include "game/going_out/going_out.hpp"

namespace wux::going_out {

bool DeathLight::advance() {
    counter += step;
    if (counter >= 10.0f) {
        if (repeats == 0) return false;
        counter = 0.0f;
        --repeats;
    }
    return true;
}

bool GoingOut::tick(std::array<float, 3>& position, float& facing, std::optional<DeathLight>& light, float dt) {
    if (gone()) return false;
    if (!countdown) {
        light = DeathLight{-0.4f, 0.4f, 1};
        countdown = start;
    }
    *countdown -= 2;
    // Two fields pass per tick: a start of 60 returns true on tick 30.
    if (*countdown > 0) {
        if (position[1] + 6.0f > floor) {
            position[1] -= 0.24f;
            facing += 9.424778f * dt;
        }
        return false;
    }
    countdown = 0;
    return true;
}

}  // namespace wux::going_out
