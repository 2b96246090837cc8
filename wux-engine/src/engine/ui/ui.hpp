#pragma once
// UI nodes: rectangles drawn over the 3D picture of their target, in global
// z order (ties: older entity below), with a background colour and an
// optional image. Colours are sRGB with straight alpha, blended as given.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "engine/world.hpp"
#include "engine/render/camera.hpp"

namespace wux::engine {

struct UiNode {
    glm::vec2 position{0.0f, 0.0f};  // target pixels from the top left
    glm::vec2 size{0.0f, 0.0f};
    RenderTarget target;
    glm::vec4 background{0.0f, 0.0f, 0.0f, 0.0f};  // sRGB
    Handle<Image> image;                           // drawn over the background
    glm::vec2 uv_min{0.0f, 0.0f};
    glm::vec2 uv_max{1.0f, 1.0f};
    glm::vec4 image_color{1.0f, 1.0f, 1.0f, 1.0f};  // sRGB tint of the image
    std::int32_t z_index = 0;                       // global across the target
    bool ignore_picking = false;
    float border = 0.0f;                             // pixels, drawn inside the rectangle over the rest
    glm::vec4 border_color{0.0f, 0.0f, 0.0f, 0.0f};  // sRGB
};

// On a UI node or developer text: it is drawn on that camera's target, its
// position taken from the corner of the camera's viewport, and not at all
// while the camera is inactive or gone (its own `target` is then not used).
struct UiTargetCamera {
    Entity camera;
};

// Developer text in the fallback font (debug overlays only: the game's own
// text is drawn from its bitmap fonts as images).
struct DebugText {
    std::string text;
    // Target pixels from the top left to the top left of the first line; with
    // `from_right`, x is from the target's right edge to the end of the
    // longest line instead.
    glm::vec2 position{0.0f, 0.0f};
    bool from_right = false;
    // The block is centred across the target; x moves it from the centre.
    bool centred = false;
    float size = 16.0f;                       // pixel height
    glm::vec4 color{1.0f, 1.0f, 1.0f, 1.0f};  // sRGB
    // A copy of the text drawn under it, moved by the offset; none while the
    // colour is fully transparent.
    glm::vec2 shadow_offset{0.0f, 0.0f};
    glm::vec4 shadow_color{0.0f, 0.0f, 0.0f, 0.0f};  // sRGB
    RenderTarget target;
    std::int32_t z_index = INT32_MAX;
};

// From one line of developer text to the next, as a share of its size (the
// fallback font's own spacing), so that game code can stack text blocks.
inline constexpr float kDebugTextLineSpacing = 37.0f / 32.0f;
// The height of the block's lines (its shadow not counted); 0 when empty.
float debug_text_height(const DebugText& text);

struct UiDraw {
    enum class Kind : std::uint8_t { Node, Text };
    Kind kind = Kind::Node;
    Entity entity;
    AssetId<Image> target;  // default id: the window
    glm::vec2 position{0.0f}, size{0.0f};
    glm::vec4 background{0.0f};
    AssetId<Image> image;
    bool has_image = false;
    glm::vec2 uv_min{0.0f}, uv_max{1.0f};
    glm::vec4 image_color{1.0f};
    std::int32_t z_index = 0;
    float border = 0.0f;
    glm::vec4 border_color{0.0f};
    std::string text;  // Kind::Text
    float text_size = 16.0f;
    bool text_from_right = false;
    bool text_centred = false;
    glm::vec2 shadow_offset{0.0f};
    glm::vec4 shadow_color{0.0f};
};

// Visible nodes and texts in drawing order (z, then spawn order).
std::vector<UiDraw> extract_ui(World& world);
// The same into `out`, whose entries (and their texts' room) are reused.
void extract_ui(World& world, std::vector<UiDraw>& out);

// The topmost pickable node of the window under a point (window pixels).
std::optional<Entity> pick_ui(World& world, glm::vec2 point);

}  // namespace wux::engine
