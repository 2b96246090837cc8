#pragma once
// The screen layer: flat quads over the window, refilled every frame in the
// order they are to stack, and drawn as one layer among the UI nodes (at its
// z index) from one vertex buffer. Neighbouring quads that sample the same
// texture share a draw call; the order of the quads is never changed.
//
// Filling, and turning the quads into vertices and runs, allocate nothing
// once the buffers have grown to the largest frame.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>
#include <glm/vec4.hpp>

#include "engine/assets.hpp"
#include "engine/render/mesh.hpp"

namespace wux::engine {

class FallbackFont;

struct ScreenQuad {
    enum class Kind : std::uint8_t { Image, Fill, Text };
    Kind kind = Kind::Fill;
    glm::vec2 position{0.0f};  // window pixels from the top left
    glm::vec2 size{0.0f};      // Text: size.y is the text's pixel height
    glm::vec2 uv_min{0.0f}, uv_max{1.0f};
    glm::vec4 color{1.0f};  // sRGB with straight alpha
    AssetId<Image> image;
    std::uint32_t text_start = 0, text_length = 0;  // Text: a span of ScreenLayer::chars
};

// A resource; whoever fills it clears it first each frame.
struct ScreenLayer {
    std::int32_t z_index = 100;
    std::vector<ScreenQuad> quads;
    std::string chars;  // the texts of Text quads, back to back

    void clear() {
        quads.clear();
        chars.clear();
    }
    void image(AssetId<Image> image, glm::vec2 position, glm::vec2 size, glm::vec2 uv_min, glm::vec2 uv_max,
               glm::vec4 color) {
        quads.push_back({ScreenQuad::Kind::Image, position, size, uv_min, uv_max, color, image, 0, 0});
    }
    void fill(glm::vec2 position, glm::vec2 size, glm::vec4 color) {
        quads.push_back({ScreenQuad::Kind::Fill, position, size, {0.0f, 0.0f}, {1.0f, 1.0f}, color, {}, 0, 0});
    }
    // Developer-font text, for texts whose bitmap font is missing.
    void text(std::string_view text, glm::vec2 position, float pixel_height, glm::vec4 color) {
        const auto start = std::uint32_t(chars.size());
        chars.append(text);
        quads.push_back({ScreenQuad::Kind::Text,
                         position,
                         {0.0f, pixel_height},
                         {0.0f, 0.0f},
                         {1.0f, 1.0f},
                         color,
                         {},
                         start,
                         std::uint32_t(text.size())});
    }
};

struct ScreenVertex {
    glm::vec2 position;
    glm::vec2 uv;
    glm::vec4 color;
    float mode;  // the UI shader's: 0 plain colour, 1 sRGB picture, 2 raw picture, 3 glyph coverage
};

// One draw call: vertices [first, first + count) with one texture bound.
struct ScreenRun {
    enum class Texture : std::uint8_t { Image, Font, Any };
    Texture texture = Texture::Any;  // Any: plain colour only, whatever is bound
    AssetId<Image> image;
    std::uint32_t first = 0, count = 0;
};

// A rectangle [min, max) of texels, or of window pixels with rows from the top.
struct PixelRect {
    glm::ivec2 min{0}, max{0};
    bool empty() const { return max.x <= min.x || max.y <= min.y; }
    bool operator==(const PixelRect&) const = default;
};

// The largest rectangle of texels whose alpha is 255, of a picture with alpha
// bytes (empty for any other). Where a quad samples only these, its colour
// comes out with alpha 1 and blending it gives the bytes it would give
// unblended: the rasterizer can skip reading what lies beneath.
PixelRect opaque_texels(const Image& image);
// The same with the caller's scratch lists (kept between pictures).
struct OpaqueScratch {
    std::vector<int> run, stack;
};
PixelRect opaque_texels(const Image& image, OpaqueScratch& scratch);

// The window pixels of one image quad of a batch (its six vertices) whose
// samples take texels of `opaque` alone, both texels of every bilinear pair
// of level 0; kept a pixel and a fraction of a texel inside that edge, as
// the rasterizer interpolates coordinates in single precision. Empty unless
// the quad's colour is opaque and it shows its picture at least as large as
// it is (smaller, the sampler may reach into smaller mips).
PixelRect opaque_pixels(const ScreenVertex* quad, glm::uvec2 texels, PixelRect opaque);

struct ScreenBatch {
    std::vector<ScreenVertex> vertices;  // six per quad
    std::vector<ScreenRun> runs;

    // `mode_of(id)` gives the shader mode of an image (1 or 2), or 0 when it
    // cannot be drawn (its quad is skipped). Text quads need `font`; without
    // it they are skipped.
    template <class ModeOf>
    void build(const ScreenLayer& layer, ModeOf&& mode_of, const FallbackFont* font);

    void clear() {
        vertices.clear();
        runs.clear();
    }
    void quad(ScreenRun::Texture texture, AssetId<Image> image, glm::vec2 position, glm::vec2 size, glm::vec2 uv0,
              glm::vec2 uv1, glm::vec4 color, float mode);

private:
    void text(const ScreenLayer& layer, const ScreenQuad& q, const FallbackFont& font);
};

template <class ModeOf>
void ScreenBatch::build(const ScreenLayer& layer, ModeOf&& mode_of, const FallbackFont* font) {
    clear();
    for (const ScreenQuad& q : layer.quads) {
        switch (q.kind) {
            case ScreenQuad::Kind::Fill:
                quad(ScreenRun::Texture::Any, {}, q.position, q.size, q.uv_min, q.uv_max, q.color, 0.0f);
                break;
            case ScreenQuad::Kind::Image:
                if (const int mode = mode_of(q.image); mode != 0)
                    quad(ScreenRun::Texture::Image, q.image, q.position, q.size, q.uv_min, q.uv_max, q.color,
                         float(mode));
                break;
            case ScreenQuad::Kind::Text:
                if (font) text(layer, q, *font);
                break;
        }
    }
}

}  // namespace wux::engine
