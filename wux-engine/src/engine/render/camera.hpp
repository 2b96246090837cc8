#pragma once
// Cameras, projections, render targets and layers.
#include <array>
#include <concepts>
#include <cstdint>
#include <memory>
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
    // It reads only the source pixel it writes (texelFetch at gl_FragCoord):
    // where the screen layer hides part of a view whose passes all do, that
    // part of the view is not drawn.
    bool pointwise = false;
};

// This view draws one part of a larger picture (a tile of a big screenshot, a
// pane of a wall of screens): the part at `offset` of `size` pixels within a
// picture of `full_size` pixels, offsets from the top left.
struct SubView {
    glm::vec2 full_size{1.0f, 1.0f};
    glm::vec2 offset{0.0f, 0.0f};
    glm::vec2 size{1.0f, 1.0f};
};

struct Camera {
    int order = 0;  // lower first, per target
    bool active = true;
    RenderTarget target;
    std::optional<Viewport> viewport;  // none: the whole target
    // Linear. None: the window's ClearColor (black without one), so a game
    // that sets its clear colour once sees it behind every camera.
    std::optional<glm::vec4> clear_color;
    std::vector<PostPass> post_passes;  // in order
    std::optional<SubView> sub_view;    // none: the whole picture
};

// On a camera: it draws no scene, only the screen nodes aimed at it
// (UiTargetCamera) over its target, such as a composite of panes that other
// cameras rendered into images. Its target is cleared like any target drawn
// to in the frame; its order, clear colour, layers and post passes are not used.
struct Camera2d {};

// Camera space looks down -Z with +Y up. Clip-from-view matrices come in two
// depth conventions: reversed (depth 1 at near and 0 at far, clip control
// zero-to-one) or conventional (-1 at near to 1 at far); the renderer says which.

// A symmetric perspective.
struct PerspectiveProjection {
    float fov_y = 0.7853982f;  // radians (pi / 4)
    float aspect = 1.0f;       // width over height; update() sets it from the view
    float near = 0.1f;
    float far = 1000.0f;

    glm::mat4 clip_from_view(bool reversed_z) const;
    glm::mat4 clip_from_view_for_sub(const SubView& sub, bool reversed_z) const;
    void update(float width, float height) {
        if (width > 0.0f && height > 0.0f) aspect = width / height;
    }
    // The view volume between two distances in front of the camera, in view
    // space: at z_near then at z_far, each bottom right, top right, top left,
    // bottom left.
    std::array<glm::vec3, 8> frustum_corners(float z_near, float z_far) const;
};

// A projection of the game's own, put on a camera inside CustomProjection. The
// renderer calls update() with the view's size in pixels before every frame,
// draws through clip_from_view() (clip_from_view_for_sub() when the camera has
// a sub-view) and culls with the frustum of that same matrix and the camera's
// placement, without a far plane.
class CameraProjection {
public:
    virtual ~CameraProjection() = default;
    virtual glm::mat4 clip_from_view(bool reversed_z) const = 0;
    virtual glm::mat4 clip_from_view_for_sub(const SubView& sub, bool reversed_z) const = 0;
    virtual void update(float width, float height) = 0;
    virtual float far() const = 0;
    virtual std::array<glm::vec3, 8> frustum_corners(float z_near, float z_far) const = 0;
    virtual std::unique_ptr<CameraProjection> clone() const = 0;
};

// The component that carries a CameraProjection; it takes the place of
// Projection on that camera.
class CustomProjection {
public:
    template <std::derived_from<CameraProjection> P>
    CustomProjection(P projection) : projection_(std::make_unique<P>(std::move(projection))) {}
    CustomProjection(const CustomProjection& o) : projection_(o.projection_ ? o.projection_->clone() : nullptr) {}
    CustomProjection& operator=(const CustomProjection& o) {
        if (this != &o) projection_ = o.projection_ ? o.projection_->clone() : nullptr;
        return *this;
    }
    CustomProjection(CustomProjection&&) = default;
    CustomProjection& operator=(CustomProjection&&) = default;

    CameraProjection& get() { return *projection_; }
    const CameraProjection& get() const { return *projection_; }
    // The projection as its own type; null when it is another.
    template <class P>
    P* as() {
        return dynamic_cast<P*>(projection_.get());
    }
    template <class P>
    const P* as() const {
        return dynamic_cast<const P*>(projection_.get());
    }

private:
    std::unique_ptr<CameraProjection> projection_;
};

// A perspective whose picture is mirrored left to right: clip-space X is
// negated, so what lies to the camera's right (+X) shows on the left. The
// volume it sees, and so its culling, is that of the wrapped perspective. A
// sub-view is the wrapped perspective's sub-view, mirrored within itself. The
// mirror turns every triangle's on-screen winding around: materials that cull
// faces give their front face as seen through it.
class MirroredPerspective final : public CameraProjection {
public:
    PerspectiveProjection perspective;

    MirroredPerspective() = default;
    explicit MirroredPerspective(PerspectiveProjection p) : perspective(p) {}

    glm::mat4 clip_from_view(bool reversed_z) const override;
    glm::mat4 clip_from_view_for_sub(const SubView& sub, bool reversed_z) const override;
    void update(float width, float height) override { perspective.update(width, height); }
    float far() const override { return perspective.far; }
    std::array<glm::vec3, 8> frustum_corners(float z_near, float z_far) const override {
        return perspective.frustum_corners(z_near, z_far);
    }
    std::unique_ptr<CameraProjection> clone() const override { return std::make_unique<MirroredPerspective>(*this); }
};

// A resource: the colour the window shows where nothing is drawn, also when
// no camera draws to it. Without it the window is cleared to black.
struct ClearColor {
    glm::vec4 color{0.0f, 0.0f, 0.0f, 1.0f};  // sRGB
    // The same colour in linear values, as a camera clears its view with it.
    glm::vec4 linear() const;
};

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
    // The part of the picture a sub-view shows; the aspect is the full picture's.
    glm::mat4 sub_matrix(const SubView& sub, bool reversed_z) const;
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
    // Drops the far plane (nothing is culled for being too far).
    void remove_far(bool reversed_z) { planes[reversed_z ? 4 : 5] = glm::vec4(0.0f, 0.0f, 0.0f, 1.0f); }
    bool intersects(const Aabb& world_box) const;
};

// A world point in the normalised device coordinates of a camera placed at
// `world_from_view` seeing through `clip_from_view`; none where the point
// does not project (on or behind the camera's plane, w <= 0).
std::optional<glm::vec3> world_to_ndc(const glm::mat4& clip_from_view, const glm::mat4& world_from_view,
                                      const glm::vec3& point);

// The box around a transformed box.
Aabb transform_aabb(const glm::mat4& m, const Aabb& local);

}  // namespace wux::engine
