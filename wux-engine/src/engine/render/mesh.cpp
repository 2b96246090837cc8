/*
 * Reports which optional attributes a mesh carries, bounds it, and checks that mesh and image
 * arrays have consistent lengths, with an empty array counting as absent rather than wrong.
 */
#include "engine/render/mesh.hpp"

#include <glm/common.hpp>

namespace wux::engine {

std::uint8_t Mesh::layout() const {
    std::uint8_t l = 0;
    if (!uv0.empty()) l |= LayoutUv0;
    if (!uv1.empty()) l |= LayoutUv1;
    if (!colors.empty()) l |= LayoutColor;
    return l;
}

Aabb Mesh::aabb() const {
    if (positions.empty()) return {};
    // Seeded from a real vertex, so a mesh far from the origin does not get a box stretched to
    // include it.
    Aabb b{positions[0], positions[0]};
    for (const auto& p : positions) {
        b.min = glm::min(b.min, p);
        b.max = glm::max(b.max, p);
    }
    return b;
}

bool Mesh::valid() const {
    const std::size_t n = positions.size();
    auto fits = [n](std::size_t size) { return size == 0 || size == n; };
    if (!fits(normals.size()) || !fits(uv0.size()) || !fits(uv1.size()) || !fits(colors.size())) return false;
    for (std::uint32_t i : indices) {
        // With 4 positions the last usable index is 3.
        if (i >= n) return false;
    }
    return true;
}

Image Image::render_target(std::uint32_t width, std::uint32_t height) {
    Image i;
    i.width = width;
    i.height = height;
    // With no wrap_u or wrap_v set, this makes both axes clamp to the edge.
    i.sampler.repeat = false;
    return i;
}

Image Image::solid(std::uint32_t width, std::uint32_t height, glm::u8vec4 rgba) {
    Image i;
    i.width = width;
    i.height = height;
    // Widened before multiplying: in 32 bits, 65536 x 65536 would wrap to 0.
    i.data.resize(std::size_t(width) * height * 4);
    for (std::size_t p = 0; p < i.data.size(); p += 4) {
        i.data[p] = rgba.r;
        i.data[p + 1] = rgba.g;
        i.data[p + 2] = rgba.b;
        i.data[p + 3] = rgba.a;
    }
    return i;
}

bool Image::valid() const { return data.empty() || data.size() == std::size_t(width) * height * bytes_per_pixel(); }

}  // namespace wux::engine
