#pragma once
// Cameras, projections, render targets and layers.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "engine/render/material.hpp"
#include "engine/render/mesh.hpp"

namespace wux::engine {

// Where a camera draws: the window (no image) or an image made with
// Image::render_target.
struct RenderTarget {
    Handle<Image> image;
    static RenderTarget window() { return {}; }
    static RenderTarget to_image(Handle<Image> h) { return {std::move(h)}; }
    bool is_window() const { return !image; }
};

// In target pixels, from the top left corner.
struct Viewport {
    glm::uvec2 position{0, 0};
    glm::uvec2 size{0, 0};
};

// A full-screen pass over the view's picture. `fragment` is the body of a
// fragment shader that reads `u_source` (sampler2D, linear colour) at `v_uv`
// and writes `o_color`; `uniforms` are set before it runs.
struct PostPass {
    std::string name;
    std::string fragment;
    MaterialUniforms uniforms;
};

struct Camera {
    int order = 0;  // lower first, per target
    bool active = true;
    RenderTarget target;
    std::optional<Viewport> viewport;        // none: the whole target
    glm::vec4 clear_color{0, 0, 0, 1};       // linear
    std::vector<PostPass> post_passes;       // in order
};

// A resource: the colour the window shows where nothing is drawn, also when
// no camera draws to it. Without it the window is cleared to black.
struct ClearColor {
    glm::vec4 color{0.0f, 0.0f, 0.0f, 1.0f};  // sRGB
};

// Camera space looks down -Z with +Y up.
struct Projection {
    enum class Kind : std::uint8_t { Perspective, Orthographic };
    Kind kind = Kind::Perspective;
    float fov_y = 1.0471976f;  // radians (60 degrees)
    float near = 0.1f;
    float far = 1000.0f;
    float height = 2.0f;  // orthographic: world units from bottom to top

    static Projection perspective(float fov_y, float near, float far) {
        return {Kind::Perspective, fov_y, near, far, 2.0f};
    }
    static Projection orthographic(float height, float near, float far) {
        return {Kind::Orthographic, 1.0471976f, near, far, height};
    }
    // Clip from view. Reversed: depth 1 at near and 0 at far (clip control
    // zero-to-one); otherwise the conventional -1..1 mapping.
    glm::mat4 matrix(float aspect, bool reversed_z) const;
};

// Which layers an entity is on and a camera sees; without the component,
// layer 0 only.
struct RenderLayers {
    std::uint32_t mask = 1;
    static RenderLayers layer(unsigned n) { return {1u << n}; }
};

// Planes of a view volume, from a clip-from-world matrix.
struct Frustum {
    glm::vec4 planes[6];  // xyz normal pointing inside, w offset
    static Frustum from_clip(const glm::mat4& clip_from_world, bool zero_to_one);
    bool intersects(const Aabb& world_box) const;
};

// The box around a transformed box.
Aabb transform_aabb(const glm::mat4& m, const Aabb& local);

}  // namespace wux::engine
