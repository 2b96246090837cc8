#pragma once
// Footsteps: a step sound each time a hero's walking or running clip ends a
// cycle or is left, by foot and by what the hero stands on, sent as placed
// sounds at the hero.
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

#include "engine/app.hpp"
#include "engine/world.hpp"
#include "game/actions/actions.hpp"

namespace wux::footsteps {

// The actions that step, by their codes.
namespace code {
inline constexpr actions::Action SHOVE = 8;
inline constexpr actions::Action WALK1 = 17;
inline constexpr actions::Action WALK2 = 18;
inline constexpr actions::Action RUN1 = 19;
inline constexpr actions::Action RUN2 = 20;
inline constexpr actions::Action SHIELD_RUN = 22;
}  // namespace code

// The collision node flag of stairs.
inline constexpr std::uint32_t kStairsNode = 0x8;
// The hero's cast shape for the water test: radius, leg, waist, drop.
inline constexpr float kWaterRadius = 1.5f, kWaterLeg = 2.5f, kWaterWaist = 2.5f, kWaterDrop = 8.0f / 15.0f;
// Steps are placed sounds at this volume, faded by distance.
inline constexpr std::uint8_t kStepVolume = 127;

enum class Foot : std::uint8_t { First, Second };
enum class Floor : std::uint8_t { Rock, Stairs, Metal, Water };

// What a hero's animation was doing on the last tick.
struct Stride {
    std::size_t clip = 0;
    float time = 0.0f;
    actions::Action action = 0;
    bool operator==(const Stride&) const = default;
};

// The action whose step is due going from `old` to `now`: the action just
// left, or the same action when its clip wrapped round; none otherwise.
std::optional<actions::Action> ended(const Stride& old, const Stride& now);
// The foot of a stepping action; none for the rest.
std::optional<Foot> foot(actions::Action action);
// Water before metal before stairs; rock otherwise.
Floor floor(bool water, bool invulnerable, bool stairs);
std::string_view sound(Foot foot, Floor floor);

// Fixed update, after the heroes' tick: keeps each hero's last stride.
struct Step {
    std::vector<std::pair<engine::Entity, Stride>> strides;
    void operator()(engine::World& world);
};

struct FootstepsPlugin {
    void build(engine::App& app);
};

}  // namespace wux::footsteps
