#include "engine/ui/screen_layer.hpp"

#include <algorithm>
#include <cmath>

#include "engine/ui/font.hpp"

namespace wux::engine {

PixelRect opaque_texels(const Image& image) {
    OpaqueScratch scratch;
    return opaque_texels(image, scratch);
}

PixelRect opaque_texels(const Image& image, OpaqueScratch& scratch) {
    if (image.format == ImageFormat::R8Unorm || !image.valid() || image.data.empty()) return {};
    const auto w = int(image.width), h = int(image.height);
    // Per row, the run of opaque texels ending there in each column; the
    // largest rectangle standing on the row comes from a stack of rising runs.
    std::vector<int>& run = scratch.run;
    std::vector<int>& stack = scratch.stack;
    run.assign(std::size_t(w) + 1, 0);
    stack.clear();
    stack.reserve(std::size_t(w) + 1);
    PixelRect best;
    long long best_area = 0;
    for (int y = 0; y < h; ++y) {
        const std::uint8_t* row = image.data.data() + std::size_t(y) * std::size_t(w) * 4;
        for (int x = 0; x < w; ++x)
            run[std::size_t(x)] = row[std::size_t(x) * 4 + 3] == 255 ? run[std::size_t(x)] + 1 : 0;
        stack.clear();
        for (int x = 0; x <= w; ++x) {  // run[w] stays 0 and empties the stack
            while (!stack.empty() && run[std::size_t(stack.back())] >= run[std::size_t(x)]) {
                const int height = run[std::size_t(stack.back())];
                stack.pop_back();
                const int left = stack.empty() ? 0 : stack.back() + 1;
                const long long area = (long long)height * (x - left);
                if (area > best_area) {
                    best_area = area;
                    best = {{left, y + 1 - height}, {x, y + 1}};
                }
            }
            stack.push_back(x);
        }
    }
    return best;
}

namespace {

// Along one axis: the pixels [lo, hi) whose centres sample both texels of
// their pair within [t0, t1), a pixel in from each end. The quad runs from
// p0 to p1 with coordinates u0 to u1 over `texels`.
std::pair<int, int> opaque_span(float p0, float p1, float u0, float u1, float texels, int t0, int t1) {
    const double length = double(p1) - double(p0);
    const double k = (double(u1) - double(u0)) * double(texels) / length;  // texels a pixel steps
    if (!(length > 0.0) || !(std::abs(k) > 0.0) || std::abs(k) > 1.0) return {0, 0};
    // The texel position a pixel centre c samples is s(c) = s0 + (c - p0) k;
    // its pair is floor(s) and the one after.
    constexpr double kTexelMargin = 1.0 / 64.0;
    const double s0 = double(u0) * double(texels) - 0.5;
    const double s_lo = double(t0) + kTexelMargin, s_hi = double(t1) - 1.0 - kTexelMargin;
    if (!(s_hi >= s_lo)) return {0, 0};
    double c_lo = double(p0) + ((k > 0.0 ? s_lo : s_hi) - s0) / k;
    double c_hi = double(p0) + ((k > 0.0 ? s_hi : s_lo) - s0) / k;
    c_lo = std::max(c_lo, double(p0));
    c_hi = std::min(c_hi, double(p1));
    constexpr double kFar = 1 << 24;  // far beyond any window, and safe to make an int
    c_lo = std::clamp(c_lo, -kFar, kFar);
    c_hi = std::clamp(c_hi, -kFar, kFar);
    // Pixel i has its centre at i + 0.5; one more pixel off each end.
    const int lo = int(std::ceil(c_lo - 0.5)) + 1;
    const int hi = int(std::ceil(c_hi - 0.5)) - 1;
    return {lo, std::max(lo, hi)};
}

}  // namespace

PixelRect opaque_pixels(const ScreenVertex* quad, glm::uvec2 texels, PixelRect opaque) {
    const ScreenVertex& a = quad[0];
    const ScreenVertex& b = quad[2];  // the opposite corner
    if (opaque.empty() || a.color.a != 1.0f || (a.mode != 1.0f && a.mode != 2.0f)) return {};
    const auto [x0, x1] =
        opaque_span(a.position.x, b.position.x, a.uv.x, b.uv.x, float(texels.x), opaque.min.x, opaque.max.x);
    const auto [y0, y1] =
        opaque_span(a.position.y, b.position.y, a.uv.y, b.uv.y, float(texels.y), opaque.min.y, opaque.max.y);
    const PixelRect r{{x0, y0}, {x1, y1}};
    return r.empty() ? PixelRect{} : r;
}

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
