#pragma once
// The fallback font for developer text: DejaVu Sans Mono (fonts-dejavu-core)
// rasterised once by FreeType into a glyph atlas. Debug overlays only.
#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <glm/vec2.hpp>

#include "engine/render/mesh.hpp"

namespace wux::engine {

inline constexpr const char* kFallbackFontPath = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

struct GlyphQuad {
    glm::vec2 position{0.0f};  // top left, pixels
    glm::vec2 size{0.0f};
    glm::vec2 uv_min{0.0f};
    glm::vec2 uv_max{0.0f};
};

class FallbackFont {
public:
    // Printable ASCII; other characters show as '?'. Null with the reason in
    // `error` when the font cannot be read.
    static std::unique_ptr<FallbackFont> load(const std::string& path, std::string& error);

    // An R8 coverage atlas.
    const Image& atlas() const { return atlas_; }
    // Quads for text whose first line's top left is at `origin`, `size`
    // pixels high; '\n' starts a new line.
    std::vector<GlyphQuad> layout(std::string_view text, glm::vec2 origin, float size) const;
    // The same into `out` (cleared first), whose room is kept.
    void layout(std::string_view text, glm::vec2 origin, float size, std::vector<GlyphQuad>& out) const;
    // How far the pen moves along the longest line.
    float width(std::string_view text, float size) const;
    // From one line's top to the next's, as a share of the text size.
    float line_spacing() const { return line_height_ / float(kPixelSize); }

    static constexpr unsigned kPixelSize = 32;

private:
    struct Glyph {
        glm::vec2 uv_min{0.0f}, uv_max{0.0f};
        glm::vec2 size{0.0f};     // pixels at kPixelSize
        glm::vec2 bearing{0.0f};  // left, top (from the baseline, up)
        float advance = 0.0f;
    };
    Image atlas_;
    std::array<Glyph, 95> glyphs_{};  // ' ' .. '~'
    float ascender_ = 0.0f;
    float line_height_ = 0.0f;
};

}  // namespace wux::engine
