#pragma once
// The scene light veil: boss levels darken the whole scene through one black
// window-sized UI node above the 3D picture and below the rest of the 2D
// interface, its opacity 1 - (1 + light offset)^2.2. Without a boss level the
// veil is fully transparent.
#include <glm/vec4.hpp>

#include "engine/app.hpp"
#include "engine/world.hpp"

namespace wux::scene_light {

// Marks the veil node.
struct Veil {};

inline constexpr int kVeilZ = -10;

// The veil's colour (sRGB) for a boss level's light offset.
glm::vec4 veil_colour(float light_offset);

// Start-up: the veil node.
void spawn(engine::World& world);
// Every frame: the veil's colour from the boss level, its size from the window.
void update(engine::World& world);

struct SceneLightPlugin {
    void build(engine::App& app);
};

}  // namespace wux::scene_light
