/*
 * Lays out a regular grid of uneven floor quads as collision nodes. The grid is cut into chunks,
 * each giving one ground node of kind 0x4 and, where a pillar falls inside it, a second node of
 * kind 0x2. The nodes are gathered first, chained into one sibling list by index, and only then
 * moved into the WorldWriter, whose finish makes the image.
 */
#include "testkit/bumpy_terrain.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace wux::testkit {

namespace {

constexpr int kChunk = 16;

// The height depends on the grid corner alone, so quads and chunks that share a corner meet
// without a crack. Corner (1, 0) gives 7 % 5 = 2, a height of 0.2.
float bump(int i, int j) { return float((i * 7 + j * 13) % 5) * 0.1f; }

}  // namespace

WorldImage bumpy_terrain(int size) {
    using Vec3 = glm::vec3;
    WorldWriter w;
    w.cell_size(8.0f);
    std::vector<NodeSpec> nodes;
    for (int ci = 0; ci < size; ci += kChunk) {
        for (int cj = 0; cj < size; cj += kChunk) {
            NodeSpec ground;
            ground.kind = 0x4;
            NodeSpec pillars;
            pillars.kind = 0x2;
            const float cx = (float(ci) + kChunk / 2.0f) * kBumpyQuad, cz = (float(cj) + kChunk / 2.0f) * kBumpyQuad;
            ground.position = pillars.position = {cx, 0, cz};
            for (int i = ci; i < std::min(size, ci + kChunk); ++i) {
                for (int j = cj; j < std::min(size, cj + kChunk); ++j) {
                    const float x0 = float(i) * kBumpyQuad, z0 = float(j) * kBumpyQuad, x1 = x0 + kBumpyQuad,
                                z1 = z0 + kBumpyQuad;
                    const Vec3 a{x0, bump(i, j), z0}, b{x1, bump(i + 1, j), z0}, c{x1, bump(i + 1, j + 1), z1},
                        d{x0, bump(i, j + 1), z1};
                    ground.triangles.push_back({a, b, c, {0, 1, 0}});
                    ground.triangles.push_back({a, c, d, {0, 1, 0}});
                    if (i % 10 == 5 && j % 10 == 5) {
                        const float px = x0 + 0.5f, pz = z0 + 0.5f, s = 1.0f, h = 4.0f;
                        const Vec3 corners[4] = {{px, 0, pz}, {px + s, 0, pz}, {px + s, 0, pz + s}, {px, 0, pz + s}};
                        const Vec3 out[4] = {{0, 0, -1}, {1, 0, 0}, {0, 0, 1}, {-1, 0, 0}};
                        for (int k = 0; k < 4; ++k) {
                            const Vec3 p = corners[k], q = corners[(k + 1) % 4];
                            const Vec3 pt = p + Vec3(0, h, 0), qt = q + Vec3(0, h, 0);
                            pillars.triangles.push_back({p, q, qt, out[k]});
                            pillars.triangles.push_back({p, qt, pt, out[k]});
                        }
                    }
                }
            }
            nodes.push_back(std::move(ground));
            // A chunk without a pillar adds no second node, so that no empty node enters the
            // sibling chain.
            if (!pillars.triangles.empty()) nodes.push_back(std::move(pillars));
        }
    }
    // The links are 16-bit indices in the order of adding, so nodes must reach the writer in this
    // same order. Writing the test as i + 1 < size keeps an empty list from wrapping below zero.
    for (std::size_t i = 0; i + 1 < nodes.size(); ++i) nodes[i].next_sibling = std::int16_t(i + 1);
    for (auto& n : nodes) w.add(std::move(n));
    return w.finish();
}

}  // namespace wux::testkit
