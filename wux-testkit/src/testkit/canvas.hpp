#pragma once

// The sample copy's painted pictures: a straight-alpha canvas, its packing
// into the 16-bit texels the game's interface folders hold, and a folder of
// named pictures being written.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include <glm/vec4.hpp>

#include "testkit/game_copy.hpp"
#include "testkit/model_writer.hpp"
#include "testkit/texture_writer.hpp"

namespace wux::testkit::paint {

using glm::vec4;

inline float clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }
inline vec4 rgb(int r, int g, int b, float a = 1.0f) {
    return {float(r) / 255.0f, float(g) / 255.0f, float(b) / 255.0f, a};
}
inline vec4 mix(vec4 a, vec4 b, float t) { return a + (b - a) * clamp01(t); }

// Straight-alpha pixels, 0..1, rows top to bottom.
struct Canvas {
    std::uint32_t w = 0, h = 0;
    std::vector<vec4> px;
    Canvas(std::uint32_t width, std::uint32_t height, vec4 fill = vec4(0.0f))
        : w(width), h(height), px(std::size_t(width) * height, fill) {}
    vec4& at(std::uint32_t x, std::uint32_t y) { return px[std::size_t(y) * w + x]; }
    // Source over, with the colour's own alpha times `cover`.
    void over(int x, int y, vec4 c, float cover = 1.0f) {
        if (x < 0 || y < 0 || x >= int(w) || y >= int(h)) return;
        const float a = clamp01(c.a * cover);
        vec4& d = at(std::uint32_t(x), std::uint32_t(y));
        const float out = a + d.a * (1.0f - a);
        if (out <= 0.0f) return;
        for (int i = 0; i < 3; ++i) d[i] = (c[i] * a + d[i] * d.a * (1.0f - a)) / out;
        d.a = out;
    }
    // Every pixel from its centre and its colour so far.
    void each(const std::function<vec4(float, float, vec4)>& f) {
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) at(x, y) = f(float(x) + 0.5f, float(y) + 0.5f, at(x, y));
    }
    // Paints every pixel for which f gives a coverage above 0.
    void shape(const std::function<float(float, float)>& f, vec4 c) {
        for (std::uint32_t y = 0; y < h; ++y)
            for (std::uint32_t x = 0; x < w; ++x) {
                const float cover = f(float(x) + 0.5f, float(y) + 0.5f);
                if (cover > 0.0f) over(int(x), int(y), c, clamp01(cover));
            }
    }
    void rect(float x0, float y0, float x1, float y1, vec4 c) {
        shape([&](float x, float y) { return x >= x0 && x < x1 && y >= y0 && y < y1 ? 1.0f : 0.0f; }, c);
    }
    void disc(float cx, float cy, float r, vec4 c) {
        shape([&](float x, float y) { return r - std::hypot(x - cx, y - cy) + 0.5f; }, c);
    }
    void ring(float cx, float cy, float r, float width, vec4 c) {
        shape([&](float x, float y) { return width / 2.0f - std::abs(std::hypot(x - cx, y - cy) - r) + 0.5f; }, c);
    }
    Canvas crop(std::uint32_t x0, std::uint32_t y0, std::uint32_t cw, std::uint32_t ch) const {
        Canvas c(cw, ch);
        for (std::uint32_t y = 0; y < ch; ++y)
            for (std::uint32_t x = 0; x < cw; ++x) c.at(x, y) = px[std::size_t(y0 + y) * w + x0 + x];
        return c;
    }
};

// One texel: opaque colours as 5-5-5, others as 3-4-4-4. `d` in -0.5..0.5
// dithers the quantisation, so gradients don't band.
inline std::uint16_t pack(vec4 c, float d = 0.0f) {
    auto q = [d](float v, int bits) {
        const float levels = float((1 << bits) - 1);
        return std::uint16_t(std::lround(std::min(levels, std::max(0.0f, clamp01(v) * levels + d))));
    };
    if (c.a >= 0.93f) return std::uint16_t(0x8000 | q(c.r, 5) << 10 | q(c.g, 5) << 5 | q(c.b, 5));
    return std::uint16_t(q(c.a, 3) << 12 | q(c.r, 4) << 8 | q(c.g, 4) << 4 | q(c.b, 4));
}

// An interface folder being written: its bindings, names and texels.
struct Folder {
    ModelSpec model;
    std::vector<std::uint8_t> textures;
    std::vector<std::string> names;
    // A picture, dithered by a 4 x 4 ordered pattern; `named` gives it a name
    // (frames of a flip-book are the unnamed bindings after their first).
    void add(const std::string& name, const Canvas& c, bool named = true) {
        const auto binding = std::uint16_t(model.bindings.size());
        model.bindings.push_back({.selector = 0x00,
                                  .aux = 0,
                                  .offset = std::uint32_t(textures.size()),
                                  .width = std::uint16_t(c.w),
                                  .height = std::uint16_t(c.h)});
        std::vector<std::uint16_t> texels(c.px.size());
        static constexpr float bayer[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
        for (std::size_t i = 0; i < texels.size(); ++i)
            texels[i] = pack(c.px[i], (bayer[(i / c.w) % 4][(i % c.w) % 4] + 0.5f) / 16.0f - 0.5f);
        const auto tiles = tiles_rgb5a3(c.w, c.h, texels);
        textures.insert(textures.end(), tiles.begin(), tiles.end());
        if (named) {
            model.texture_names.push_back({name, binding, 0});
            names.push_back(name);
        }
    }
    void add_frames(const std::string& name, const std::vector<Canvas>& frames) {
        for (std::size_t i = 0; i < frames.size(); ++i) add(name, frames[i], i == 0);
    }
    void write(GameCopy& copy, const std::string& folder) {
        copy.add(folder + "/objects.ngc", write_model(model));
        copy.add(folder + "/textures.ngc", std::move(textures));
    }
};

}  // namespace wux::testkit::paint
