#pragma once
// The fixed tick and drawing between ticks.
//
// The simulation advances in fixed ticks; frames come at their own rate.
// Things that move with the simulation keep the pose of the previous and the
// current tick and are drawn blended between them by the fraction in Between.
#include <array>
#include <cstdint>
#include <string_view>

#include <glm/gtc/quaternion.hpp>

#include "engine/app.hpp"
#include "engine/transform.hpp"
#include "game/tick/drawn_yaw.hpp"

namespace wux::tick {

// How far the frame has got from the last tick towards the next: 1.0 while
// ticks run (the current pose is final), in [0, 1) after the fixed loop.
struct Between {
    float value = 1.0f;
};

// The two places of the fixed pre-update stage, in this order; the engine's
// transform propagation runs between them and again after Riders.
enum class TickPlaces : std::uint8_t {
    Movers,  // moving node groups, monsters, missiles, bosses
    Riders,  // the heroes, who see where the movers put the world this tick
};
std::string_view to_string(TickPlaces place);

// Between = 1.0; first thing of every tick.
void at_the_tick(engine::World& world);
// Between = overstep / timestep; once per frame after the fixed loop.
void between_ticks(engine::World& world);

// Where a body that moves with the tick is drawn: `between` of the way from
// its place and yaw at the start of the tick to its current ones (the yaw
// by the shorter turn), upright, at a uniform scale.
engine::Transform drawn_between(const std::array<float, 3>& was, float was_yaw, const std::array<float, 3>& is,
                                float yaw, float between, float scale);

// drawn_between, the same bits, with the yaw's sine and cosine kept in `kept`.
engine::Transform drawn_between(const std::array<float, 3>& was, float was_yaw, const std::array<float, 3>& is,
                                float yaw, float between, float scale, rotations::DrawnYaw& kept);

// Puts a body drawn between ticks where it is drawn, writing (and marking
// changed) only when a bit of the placement differs: a body drawn where it
// already stands does not send the propagation down its tree again.
void place(engine::Mut<engine::Transform> transform, const engine::Transform& drawn);

struct TickPlacesPlugin {
    void build(engine::App& app);
};

}  // namespace wux::tick

namespace wux::rotations {

// Deterministic blend of two unit rotations along the shorter path; t = 0
// gives a, t = 1 gives b (or -b, the same rotation).
glm::quat slerp(glm::quat a, glm::quat b, float t);
// The quaternion (x, y, z, w) divided by its length.
glm::quat unit(float x, float y, float z, float w);

// The shortest turn that takes the unit vector `from` onto the unit vector
// `to`: none when they nearly agree, a half turn about an axis square to
// `from` when they are nearly opposite (about -Z for from = +Y).
glm::quat arc(glm::vec3 from, glm::vec3 to);

}  // namespace wux::rotations
