#pragma once
// The menus' pointer: the power-up bank's arrow model, rendered by a camera of
// its own into a small image that the menu drawing lays next to the pointed
// line. The camera sees exactly the part of a full-screen view that the image
// covers, so the arrow looks as if it stood in a scene seen from the screen's
// centre. It renders only in frames in which a menu asks for it.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include <glm/gtc/quaternion.hpp>
#include <glm/mat4x4.hpp>
#include <glm/vec2.hpp>

#include "engine/app.hpp"
#include "engine/assets.hpp"
#include "engine/render/camera.hpp"
#include "engine/transform.hpp"
#include "engine/world.hpp"
#include "game/level_material/level_material.hpp"

namespace wux::menu_arrow {

// The render layer no other camera sees.
inline constexpr unsigned kLayer = 20;
// The image's pixels, and its size on the 512 x 384 screen (a quarter).
inline constexpr std::uint32_t kImageWidth = 448;
inline constexpr std::uint32_t kImageHeight = 320;
inline constexpr float kShownWidth = 112.0f;
inline constexpr float kShownHeight = 80.0f;

// The arrow camera's projection: the 112 x 80 window, whose centre is 40
// units left of `tip`, of a full-screen perspective (30 degrees either side
// across the screen's width), mirrored left to right, with an infinite far
// distance and its near plane at 0.05.
class Window final : public engine::CameraProjection {
public:
    glm::vec2 tip{0.0f, 0.0f};

    Window() = default;
    explicit Window(glm::vec2 t) : tip(t) {}

    // The focal length in screen units: 256 / tan(30 degrees).
    static float focal();
    glm::mat4 clip_from_view(bool reversed_z) const override;
    glm::mat4 clip_from_view_for_sub(const engine::SubView&, bool reversed_z) const override {
        return clip_from_view(reversed_z);
    }
    void update(float, float) override {}
    float far() const override { return 100.0f; }
    std::array<glm::vec3, 8> frustum_corners(float z_near, float z_far) const override;
    std::unique_ptr<engine::CameraProjection> clone() const override { return std::make_unique<Window>(*this); }
};

// Where the arrow's point shall appear (screen units, y down) and its turn
// about its long axis (radians).
struct Request {
    glm::vec2 tip{0.0f};
    float spin = 0.0f;
};

// Exists only when the model was built.
struct MenuArrow {
    std::vector<engine::Handle<level_material::LevelMaterial>> materials;  // one per mesh part
    std::optional<Request> request;                                        // this frame's, taken by place()
    engine::Handle<engine::Image> image;
    engine::Entity root;
    engine::Entity camera;

    // Asks for the arrow this frame; the image to draw at (tip.x - 96,
    // tip.y - 40), 112 x 80.
    engine::Handle<engine::Image> show(glm::vec2 tip, float spin);
};

// The model's root placement that shows its origin at `tip`: a half turn
// about y, then the spin about x, at a twentieth of its size.
engine::Transform pose(glm::vec2 tip, float spin);
// The level light's direction turned into the view of a camera turned by
// `view_rotation` (its w kept).
glm::vec4 light_in_view(const glm::vec4& direction, const glm::quat& view_rotation);

// Start-up: reads POWERUPS's ICON_ARROW and spawns the model and its camera.
void build(engine::World& world);
// Post-update, before transform propagation: applies the frame's request.
void place(engine::World& world);

struct MenuArrowPlugin {
    void build(engine::App& app);
};

}  // namespace wux::menu_arrow
