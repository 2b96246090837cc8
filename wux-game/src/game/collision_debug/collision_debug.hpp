#pragma once
// The collision overlay: every collision triangle of the current level drawn
// over the level, translucent and coloured by what it is (floor, slope, wall,
// ceiling, moving part), with opaque edges. On while WUX_DEBUG_COLLISION is on
// or the option `collision` is (K flips the option with the developer keys).
#include <optional>
#include <string_view>

#include <glm/vec3.hpp>

#include "engine/app.hpp"
#include "engine/assets.hpp"
#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"
#include "engine/world.hpp"
#include "formats/world/collision.hpp"

namespace wux::collision_debug {

// Whether the overlay is on.
struct CollisionOverlay {
    bool on = false;
};

// The overlay's two entities of the current level (they are level entities).
struct OverlayPart {};
// On an overlay part whose mesh is not made yet: a level's overlay spawned
// hidden is drawn from the collision world when it is first shown.
struct OverlayUnbuilt {
    bool edges = false;
};

// Unlit vertex colours, pulled toward the camera by `depth_bias` (in steps of
// the depth buffer's precision).
struct OverlayMaterial {
    bool blend = false;
    bool cull_back = false;
    float depth_bias = 0.0f;

    static std::string_view fragment_shader();
    engine::AlphaMode alpha_mode() const;
    engine::MaterialKey key() const;
    void uniforms(engine::MaterialUniforms& out) const;
};

// A triangle's overlay colour by its normal (and whether its node moves).
glm::vec3 colour_of(const formats::WorldTriangle& triangle, bool moving);

// The fill (triangles) and edge (lines) meshes of a level's collision.
struct OverlayMeshes {
    engine::Mesh fill;
    engine::Mesh edges;
};
OverlayMeshes overlay_meshes(const formats::LevelCollision& collision);

// Spawns the two overlay entities, shown when `on`.
void spawn_overlay(const formats::LevelCollision& collision, bool on, engine::Commands& commands,
                   engine::Assets<engine::Mesh>& meshes, engine::Assets<OverlayMaterial>& materials);
// The same from meshes made ahead by overlay_meshes.
void spawn_overlay(OverlayMeshes m, bool on, engine::Commands& commands, engine::Assets<engine::Mesh>& meshes,
                   engine::Assets<OverlayMaterial>& materials);
// The two entities hidden, their meshes empty until the overlay is shown.
void spawn_hidden_overlay(engine::Commands& commands, engine::Assets<engine::Mesh>& meshes,
                          engine::Assets<OverlayMaterial>& materials);

// Every frame: K with the developer keys flips the option; the overlay shows
// while the environment or the option says so. Parts not made yet are made
// from the level's collision world (LevelGround) when shown.
struct Toggle {
    std::optional<bool> environment;
    void operator()(engine::World& world);
};

struct CollisionDebugPlugin {
    void build(engine::App& app);
};

}  // namespace wux::collision_debug
