#include "engine/render/shapes.hpp"

#include <array>
#include <cmath>
#include <vector>

#include <glm/geometric.hpp>

namespace wux::engine::shapes {
namespace {

constexpr float kTurn = 6.28318531f;

// Adds a vertex; returns its index.
std::uint32_t vertex(Mesh& m, glm::vec3 p, glm::vec3 n) {
    m.positions.push_back(p);
    m.normals.push_back(n);
    return std::uint32_t(m.positions.size() - 1);
}

void triangle(Mesh& m, std::uint32_t a, std::uint32_t b, std::uint32_t c) {
    m.indices.insert(m.indices.end(), {a, b, c});
}

// Joins two rings of `n + 1` vertices (the last repeats the first) starting
// at `lower` and `upper`, counter-clockwise seen from outside when the
// profile runs upward on the outward-facing side.
void band(Mesh& m, std::uint32_t lower, std::uint32_t upper, std::uint32_t n) {
    for (std::uint32_t i = 0; i < n; ++i) {
        triangle(m, lower + i, lower + i + 1, upper + i);
        triangle(m, lower + i + 1, upper + i + 1, upper + i);
    }
}

// A flat disc at height y facing up (+1) or down (-1).
void disc(Mesh& m, float radius, float y, float facing, std::uint32_t sectors) {
    const glm::vec3 n{0.0f, facing, 0.0f};
    const std::uint32_t centre = vertex(m, {0.0f, y, 0.0f}, n);
    for (std::uint32_t i = 0; i <= sectors; ++i) {
        const float a = kTurn * float(i) / float(sectors);
        vertex(m, {radius * std::sin(a), y, radius * std::cos(a)}, n);
    }
    for (std::uint32_t i = 0; i < sectors; ++i) {
        if (facing > 0.0f) {
            triangle(m, centre, centre + 1 + i, centre + 2 + i);
        } else {
            triangle(m, centre, centre + 2 + i, centre + 1 + i);
        }
    }
}

// Rings of a surface of revolution about Y: each profile point (radius,
// height, normal in the radius-height plane) becomes a ring.
void revolve(Mesh& m, const std::vector<std::array<float, 4>>& profile, std::uint32_t sectors) {
    const std::uint32_t first = std::uint32_t(m.positions.size());
    for (const auto& [r, y, nr, ny] : profile) {
        for (std::uint32_t i = 0; i <= sectors; ++i) {
            const float a = kTurn * float(i) / float(sectors);
            const float s = std::sin(a), c = std::cos(a);
            vertex(m, {r * s, y, r * c}, glm::normalize(glm::vec3(nr * s, ny, nr * c)));
        }
    }
    for (std::size_t k = 0; k + 1 < profile.size(); ++k) {
        band(m, first + std::uint32_t(k) * (sectors + 1), first + std::uint32_t(k + 1) * (sectors + 1), sectors);
    }
}

}  // namespace

Mesh sphere(float radius, std::uint32_t sectors, std::uint32_t stacks) {
    std::vector<std::array<float, 4>> profile;
    for (std::uint32_t j = 0; j <= stacks; ++j) {
        const float polar = 0.5f * kTurn * float(j) / float(stacks);  // 0 at the bottom pole
        const float ny = -std::cos(polar), nr = std::sin(polar);
        profile.push_back({radius * nr, radius * ny, nr, ny});
    }
    Mesh m;
    revolve(m, profile, sectors);
    return m;
}

Mesh cuboid(float x, float y, float z) {
    Mesh m;
    const glm::vec3 h{x * 0.5f, y * 0.5f, z * 0.5f};
    for (int axis = 0; axis < 3; ++axis) {
        for (float side : {-1.0f, 1.0f}) {
            glm::vec3 n{0.0f};
            n[axis] = side;
            // Two axes in the face, ordered so that u x v points along n.
            glm::vec3 u{0.0f}, v{0.0f};
            u[(axis + 1) % 3] = 1.0f;
            v[(axis + 2) % 3] = 1.0f;
            if (side < 0.0f) std::swap(u, v);
            const glm::vec3 c = n * h;
            const glm::vec3 du = u * h, dv = v * h;
            const std::uint32_t a = vertex(m, c - du - dv, n);
            vertex(m, c + du - dv, n);
            vertex(m, c + du + dv, n);
            vertex(m, c - du + dv, n);
            triangle(m, a, a + 1, a + 2);
            triangle(m, a, a + 2, a + 3);
        }
    }
    return m;
}

Mesh capsule(float radius, float length, std::uint32_t sectors, std::uint32_t rings) {
    std::vector<std::array<float, 4>> profile;
    const float half = length * 0.5f;
    for (std::uint32_t j = 0; j <= rings; ++j) {  // the lower half sphere, pole first
        const float polar = 0.25f * kTurn * float(j) / float(rings);
        const float ny = -std::cos(polar), nr = std::sin(polar);
        profile.push_back({radius * nr, -half + radius * ny, nr, ny});
    }
    for (std::uint32_t j = 0; j <= rings; ++j) {  // the upper half sphere, equator first
        const float polar = 0.25f * kTurn * float(j) / float(rings);
        const float ny = std::sin(polar), nr = std::cos(polar);
        profile.push_back({radius * nr, half + radius * ny, nr, ny});
    }
    Mesh m;
    revolve(m, profile, sectors);
    return m;
}

Mesh cylinder(float radius, float height, std::uint32_t sectors) {
    const float h = height * 0.5f;
    Mesh m;
    revolve(m, {{radius, -h, 1.0f, 0.0f}, {radius, h, 1.0f, 0.0f}}, sectors);
    disc(m, radius, h, 1.0f, sectors);
    disc(m, radius, -h, -1.0f, sectors);
    return m;
}

Mesh cone(float radius, float height, std::uint32_t sectors) {
    const float h = height * 0.5f;
    // The side's normal leans up by the slope.
    const glm::vec2 n = glm::normalize(glm::vec2(height, radius));
    Mesh m;
    revolve(m, {{radius, -h, n.x, n.y}, {0.0f, h, n.x, n.y}}, sectors);
    disc(m, radius, -h, -1.0f, sectors);
    return m;
}

Mesh torus(float tube, float ring, std::uint32_t sectors, std::uint32_t sides) {
    std::vector<std::array<float, 4>> profile;
    for (std::uint32_t j = 0; j <= sides; ++j) {  // round the tube, from its outer equator upward
        const float a = kTurn * float(j) / float(sides);
        const float nr = std::cos(a), ny = std::sin(a);
        profile.push_back({ring + tube * nr, tube * ny, nr, ny});
    }
    Mesh m;
    revolve(m, profile, sectors);
    return m;
}

}  // namespace wux::engine::shapes
