/*
 * Works out on the CPU the colour and depth one fragment gets from a LevelMaterial, and what
 * blending then leaves over a background. A Fragment holds the inputs, shade() reads two Pictures
 * with them and returns a Shaded, and blend_over() finishes that with the same material, whose
 * alpha kind must match the colour form shade() chose. No state is kept between calls. Inside
 * shade() the order of steps counts, as later ones overwrite or scale earlier results.
 */
#pragma once
// The level shader's formulas on the CPU, step by step as the fragment stage
// runs them, for comparing with what the GPU draws.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include <glm/geometric.hpp>
#include <glm/vec2.hpp>
#include <glm/vec3.hpp>
#include <glm/vec4.hpp>

#include "game/level_material/level_material.hpp"

namespace wux::look_testing {

// An RGBA8 picture sampled like the GPU does: linear filtering, repeat.
struct Picture {
    std::uint32_t width = 1;
    std::uint32_t height = 1;
    std::vector<glm::u8vec4> texels{{255, 255, 255, 255}};  // rows top first

    glm::vec4 texel(std::int64_t x, std::int64_t y) const {
        const auto w = std::int64_t(width), h = std::int64_t(height);
        // The second modulo is for negative indices, whose first remainder is zero or below: at w
        // = 2, x = -1 gives -1, then 1, the last column.
        x = ((x % w) + w) % w;
        y = ((y % h) + h) % h;
        return glm::vec4(texels[std::size_t(y * w + x)]) / 255.0f;
    }
    glm::vec4 sample(glm::vec2 uv) const {
        // Texel centres lie at half-integers: on a 2-wide picture u = 0.25 gives x = 0, texel 0
        // unmixed, while u = 0 gives -0.5, an equal mix of the wrapped last texel and the first.
        const float x = uv.x * float(width) - 0.5f, y = uv.y * float(height) - 0.5f;
        const float x0 = std::floor(x), y0 = std::floor(y);
        const float fx = x - x0, fy = y - y0;
        const auto ix = std::int64_t(x0), iy = std::int64_t(y0);
        const glm::vec4 top = texel(ix, iy) * (1 - fx) + texel(ix + 1, iy) * fx;
        const glm::vec4 bottom = texel(ix, iy + 1) * (1 - fx) + texel(ix + 1, iy + 1) * fx;
        return top * (1 - fy) + bottom * fy;
    }
};

struct Fragment {
    std::optional<glm::vec2> uv0;
    std::optional<glm::vec2> uv1;
    std::optional<glm::vec4> color;
    glm::vec3 normal{0.0f, 0.0f, 1.0f};  // world space
    glm::vec3 right{1.0f, 0.0f, 0.0f};   // the camera's axes in world space
    glm::vec3 up{0.0f, 1.0f, 0.0f};
    std::uint32_t tag = 0;
    float depth = 0.5f;
};

struct Shaded {
    bool discarded = false;
    glm::vec4 colour{0.0f};
    float depth = 0.0f;
};

inline glm::vec4 clamp01(glm::vec4 v) { return glm::clamp(v, glm::vec4(0.0f), glm::vec4(1.0f)); }

inline Shaded shade(const level_material::LevelMaterial& m, const Picture& diffuse, const Picture& second,
                    const Fragment& f) {
    using namespace level_material;
    const glm::vec4 tag((f.tag >> 16) & 255u, (f.tag >> 8) & 255u, f.tag & 255u, 255u);
    const glm::vec4 tag_colour = tag / 255.0f;
    Shaded out;
    out.depth = m.pipeline_key().depth_bias ? std::clamp(f.depth + m.depth_offset.x, 0.0f, 1.0f) : f.depth;

    glm::vec4 colour(1.0f);
    if (f.uv0) {
        glm::vec2 uv = *f.uv0 + glm::vec2(m.uv_offset);
        // Replaces uv whole, scroll included. The normal must not be zero here, since normalize
        // divides by its length.
        if (m.params.x > 2.5f || m.depth_offset.y > 0.5f) {
            const glm::vec3 n = glm::normalize(f.normal);
            uv = {-glm::dot(n, f.right), glm::dot(n, f.up)};
        }
        colour = diffuse.sample(uv);
    }
    if (f.tag & TAG_REPLACE) colour = tag_colour;

    glm::vec4 ras(1.0f);
    if (f.color) {
        if (m.params.w > 0.5f) {
            const float len = glm::length(f.normal);
            const glm::vec3 n = f.normal / std::max(len, 1e-6f);
            const float d = len > 1e-4f ? std::max(glm::dot(n, glm::vec3(m.light_dir)), 0.0f) : 0.0f;
            const glm::vec3 lit = m.light_color.a * (m.light_dir.w + d * glm::vec3(m.light_color));
            ras = glm::vec4(glm::clamp(lit, glm::vec3(0.0f), glm::vec3(1.0f)), f.color->a);
        } else {
            ras = *f.color;
        }
    }
    colour *= ras;
    // Saturates before the lightmap is applied: 0.6 at a gain of 2 becomes 1.0, so a light of
    // 0.376 leaves 0.376 and not 0.452.
    colour = glm::vec4(glm::clamp(glm::vec3(colour) * m.params.z, glm::vec3(0.0f), glm::vec3(1.0f)), colour.a);

    if (f.uv1) {
        const float light = second.sample(*f.uv1).a;
        if (m.params.x > 0.5f && m.params.x < 1.5f && !(f.tag & TAG_NO_LIGHTMAP)) {
            colour = glm::vec4(glm::vec3(colour) * light, colour.a);
        }
    }

    std::optional<glm::vec4> over;
    if (f.uv0 && m.params.x > 1.5f && m.params.x < 2.5f) over = second.sample(*f.uv0);
    if (!over && m.params.x < 0.5f && (f.tag & TAG_OVER)) over = tag_colour;
    if (over) {
        // The overlay replaces the textured colour; of the base only its alpha still matters, as a
        // gate. An alpha of exactly 2/255 fails the test, which makes the overlay transparent.
        const float a = colour.a > 2.0f / 255.0f ? over->a : 0.0f;
        colour = glm::vec4(glm::clamp(glm::vec3(ras) * glm::vec3(*over) * 2.0f, glm::vec3(0.0f), glm::vec3(1.0f)),
                           ras.a * a);
    }

    // Tested before the fade below, so fading alone never discards. An alpha equal to the cutoff
    // is kept.
    if (colour.a < m.params.y) {
        out.discarded = true;
        return out;
    }
    const glm::vec3 rgb = glm::clamp(glm::vec3(colour), glm::vec3(0.0f), glm::vec3(1.0f));
    const float alpha = colour.a * (1.0f - m.uv_offset.w);
    // The premultiplied form carries alpha 0, so the Add case of blend_over keeps all of dst and
    // simply adds rgb * alpha.
    out.colour = m.uv_offset.z > 0.5f ? glm::vec4(rgb * alpha, 0.0f) : glm::vec4(rgb, alpha);
    return out;
}

// What the engine's blending makes of a shaded fragment over `dst`.
inline glm::vec4 blend_over(const level_material::LevelMaterial& m, const Shaded& s, glm::vec4 dst) {
    using Kind = engine::AlphaMode::Kind;
    if (s.discarded) return dst;
    const glm::vec4 src = s.colour;
    switch (m.alpha.kind) {
        case Kind::Opaque:
        case Kind::Mask: return glm::vec4(glm::vec3(src), 1.0f);
        case Kind::Blend:
            return glm::vec4(glm::vec3(src) * src.a + glm::vec3(dst) * (1 - src.a), src.a + dst.a * (1 - src.a));
        case Kind::Add: return glm::vec4(glm::vec3(src) + glm::vec3(dst) * (1 - src.a), src.a + dst.a * (1 - src.a));
    }
    return dst;
}

// The sRGB decoding of the gamma pass, on one channel.
inline float gamma_decode(float x) {
    x = std::clamp(x, 0.0f, 1.0f);
    return x <= 0.04045f ? x / 12.92f : std::pow((x + 0.055f) / 1.055f, 2.4f);
}

}  // namespace wux::look_testing
