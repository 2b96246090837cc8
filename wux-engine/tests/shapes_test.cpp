// Primitive meshes: their extent, and faces that look the way their normals say.
#include <gtest/gtest.h>

#include <glm/geometric.hpp>

#include "engine/render/material.hpp"
#include "engine/render/shapes.hpp"

using namespace wux::engine;

TEST(Shapes, ExtentsAndOutwardFaces) {
    struct Case {
        const char* name;
        Mesh mesh;
        glm::vec3 min, max;
    };
    // The boxes are centred on the origin. The cuboid, cylinder and cone take full heights (3.0
    // gives 1.5 each way), the capsule's 1.2 reaches from the centre to the end of its cap, and
    // the torus reaches 1.8 + 0.4 = 2.2 outwards.
    const Case cases[] = {
        {"sphere", shapes::sphere(2.5f), glm::vec3(-2.5f), glm::vec3(2.5f)},
        {"cuboid", shapes::cuboid(0.6f, 3.0f, 2.0f), {-0.3f, -1.5f, -1.0f}, {0.3f, 1.5f, 1.0f}},
        {"capsule", shapes::capsule(0.6f, 1.2f), {-0.6f, -1.2f, -0.6f}, {0.6f, 1.2f, 0.6f}},
        {"cylinder", shapes::cylinder(1.0f, 0.3f), {-1.0f, -0.15f, -1.0f}, {1.0f, 0.15f, 1.0f}},
        {"cone", shapes::cone(1.2f, 3.0f), {-1.2f, -1.5f, -1.2f}, {1.2f, 1.5f, 1.2f}},
        {"torus", shapes::torus(0.4f, 1.8f), {-2.2f, -0.4f, -2.2f}, {2.2f, 0.4f, 2.2f}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(c.mesh.valid());
        // Asserted because the loop below uses the same index for positions and normals.
        ASSERT_EQ(c.mesh.normals.size(), c.mesh.positions.size());
        const Aabb box = c.mesh.aabb();
        for (int axis = 0; axis < 3; ++axis) {
            EXPECT_NEAR(box.min[axis], c.min[axis], 1e-5f);
            EXPECT_NEAR(box.max[axis], c.max[axis], 1e-5f);
        }
        // Counter-clockwise seen from the side the normals point to.
        std::size_t faces = 0;
        // Written as i + 2 < size because size - 2 would wrap round on an empty list.
        for (std::size_t i = 0; i + 2 < c.mesh.indices.size(); i += 3) {
            const std::uint32_t a = c.mesh.indices[i], b = c.mesh.indices[i + 1], d = c.mesh.indices[i + 2];
            const glm::vec3 n =
                glm::cross(c.mesh.positions[b] - c.mesh.positions[a], c.mesh.positions[d] - c.mesh.positions[a]);
            // The length is twice the triangle's area; near zero its direction means nothing.
            if (glm::length(n) < 1e-6f) continue;  // at a pole or the cone's tip
            const glm::vec3 normals = c.mesh.normals[a] + c.mesh.normals[b] + c.mesh.normals[d];
            EXPECT_GT(glm::dot(n, normals), 0.0f) << "triangle " << i / 3;
            ++faces;
        }
        // Keeps the test from passing on a mesh whose triangles were nearly all skipped.
        EXPECT_GT(faces, 10u);
    }
}

TEST(StandardMaterial, TakesItsColourInSrgb) {
    const StandardMaterial white = StandardMaterial::srgb(1.0f, 1.0f, 1.0f);
    EXPECT_EQ(white.base_color, glm::vec4(1.0f));
    const StandardMaterial m = StandardMaterial::srgb(0.5f, 0.04045f, 0.0f);
    EXPECT_NEAR(m.base_color.r, 0.21404f, 1e-4f);
    // 0.04045 is where the sRGB curve changes from its straight part, a division by 12.92, to the
    // power part that takes 0.5 to about 0.214.
    EXPECT_NEAR(m.base_color.g, 0.04045f / 12.92f, 1e-7f);
    EXPECT_EQ(m.base_color.b, 0.0f);
    EXPECT_EQ(m.base_color.a, 1.0f);
}
