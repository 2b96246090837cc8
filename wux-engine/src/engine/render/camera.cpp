#include "engine/render/camera.hpp"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

namespace wux::engine {

glm::mat4 Projection::matrix(float aspect, bool reversed_z) const {
    if (kind == Kind::Perspective) {
        // Swapping near and far in a zero-to-one projection reverses depth.
        return reversed_z ? glm::perspectiveRH_ZO(fov_y, aspect, far, near)
                          : glm::perspectiveRH_NO(fov_y, aspect, near, far);
    }
    const float h = height * 0.5f;
    const float w = h * aspect;
    return reversed_z ? glm::orthoRH_ZO(-w, w, -h, h, far, near) : glm::orthoRH_NO(-w, w, -h, h, near, far);
}

Frustum Frustum::from_clip(const glm::mat4& m, bool zero_to_one) {
    auto row = [&](int i) { return glm::vec4(m[0][i], m[1][i], m[2][i], m[3][i]); };
    const glm::vec4 r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
    Frustum f;
    f.planes[0] = r3 + r0;
    f.planes[1] = r3 - r0;
    f.planes[2] = r3 + r1;
    f.planes[3] = r3 - r1;
    f.planes[4] = zero_to_one ? r2 : r3 + r2;
    f.planes[5] = r3 - r2;
    return f;
}

bool Frustum::intersects(const Aabb& box) const {
    const glm::vec3 c = box.center();
    const glm::vec3 h = box.half_extents();
    for (const glm::vec4& p : planes) {
        const glm::vec3 n(p);
        const float reach = h.x * std::fabs(n.x) + h.y * std::fabs(n.y) + h.z * std::fabs(n.z);
        if (glm::dot(n, c) + p.w + reach < 0.0f) return false;
    }
    return true;
}

Aabb transform_aabb(const glm::mat4& m, const Aabb& local) {
    const glm::vec3 c = glm::vec3(m * glm::vec4(local.center(), 1.0f));
    const glm::vec3 h = local.half_extents();
    glm::vec3 e(0.0f);
    for (int col = 0; col < 3; ++col) {
        for (int r = 0; r < 3; ++r) e[r] += std::fabs(m[col][r]) * h[col];
    }
    return {c - e, c + e};
}

}  // namespace wux::engine
