#include "engine/ui/screen_layer.hpp"

#include "engine/ui/font.hpp"

namespace wux::engine {

void ScreenBatch::quad(ScreenRun::Texture texture, AssetId<Image> image, glm::vec2 position, glm::vec2 size,
                       glm::vec2 uv0, glm::vec2 uv1, glm::vec4 color, float mode) {
    // A plain quad samples nothing, so it joins whatever run is open.
    const bool joins = !runs.empty() && (texture == ScreenRun::Texture::Any || runs.back().texture == texture) &&
                       (texture != ScreenRun::Texture::Image || runs.back().image == image);
    if (!joins) {
        if (!runs.empty() && runs.back().texture == ScreenRun::Texture::Any && texture != ScreenRun::Texture::Any) {
            // An open run of plain quads takes the texture of the first quad that samples one.
            runs.back().texture = texture;
            runs.back().image = image;
        } else {
            runs.push_back({texture, image, std::uint32_t(vertices.size()), 0});
        }
    }
    const glm::vec2 a = position, b = position + size;
    const ScreenVertex v[4] = {{a, uv0, color, mode},
                               {{b.x, a.y}, {uv1.x, uv0.y}, color, mode},
                               {b, uv1, color, mode},
                               {{a.x, b.y}, {uv0.x, uv1.y}, color, mode}};
    for (int i : {0, 1, 2, 0, 2, 3}) vertices.push_back(v[i]);
    runs.back().count += 6;
}

void ScreenBatch::text(const ScreenLayer& layer, const ScreenQuad& q, const FallbackFont& font) {
    const std::string_view s = std::string_view(layer.chars).substr(q.text_start, q.text_length);
    for (const GlyphQuad& g : font.layout(s, q.position, q.size.y))
        quad(ScreenRun::Texture::Font, {}, g.position, g.size, g.uv_min, g.uv_max, q.color, 3.0f);
}

}  // namespace wux::engine
