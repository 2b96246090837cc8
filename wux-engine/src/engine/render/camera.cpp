/*
 * Builds the matrices that take view space to clip space, for perspective, orthographic and
 * mirrored cameras, whole or cut to a sub-view, and does the culling arithmetic. Frustum planes
 * are read from a finished clip-from-world matrix, then tested against world-space boxes such as
 * those from transform_aabb. The depth flag has to agree along that path: a matrix built reversed
 * goes to from_clip as zero-to-one, or its depth planes come out wrong.
 */
#include "engine/render/camera.hpp"

#include <cmath>

#include <glm/gtc/matrix_transform.hpp>

namespace wux::engine {

namespace {

// Clip from view of the box r = (left, right, bottom, top) at the near plane.
glm::mat4 frustum_matrix(glm::vec4 r, float near, float far, bool reversed_z) {
    if (!reversed_z) return glm::frustumRH_NO(r.x, r.y, r.z, r.w, near, far);
    glm::mat4 m = glm::frustumRH_ZO(r.x, r.y, r.z, r.w, near, far);
    // Depth 1 at near, 0 at far; x and y keep their near-plane scale.
    m[2][2] = near / (far - near);
    // With near 1 and far 3 the two terms are 0.5 and 1.5, so view z -1 gives depth 1 and z -3
    // gives 0. Swapping near and far in the call above would scale x and y by far, though r is
    // measured at near.
    m[3][2] = far * near / (far - near);
    return m;
}

// The rectangle of a sub-view within [left, right] x [bottom, top]; offsets
// run from the top, the box's y from the bottom.
glm::vec4 sub_rect(const SubView& sub, float left, float right, float bottom, float top) {
    const float w = right - left, h = top - bottom;
    // A tile 25 high at offset 0 in a picture 100 high gets offset_y 75, so it spans the top
    // quarter of the box.
    const float offset_y = sub.full_size.y - (sub.offset.y + sub.size.y);
    return {left + w * sub.offset.x / sub.full_size.x, left + w * (sub.offset.x + sub.size.x) / sub.full_size.x,
            bottom + h * offset_y / sub.full_size.y, bottom + h * (offset_y + sub.size.y) / sub.full_size.y};
}

// Multiplied from the left, this negates x after projection and leaves z and w alone, so depth is
// unchanged.
const glm::mat4 kMirrorX{{-1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, 0}, {0, 0, 0, 1}};

}  // namespace

glm::mat4 PerspectiveProjection::clip_from_view(bool reversed_z) const {
    // Swapping near and far in a zero-to-one projection reverses depth.
    return reversed_z ? glm::perspectiveRH_ZO(fov_y, aspect, far, near)
                      : glm::perspectiveRH_NO(fov_y, aspect, near, far);
}

glm::mat4 PerspectiveProjection::clip_from_view_for_sub(const SubView& sub, bool reversed_z) const {
    const float top = near * std::tan(0.5f * fov_y);
    // The aspect comes from the full picture, not from the aspect field, so tiles of one picture
    // share one frustum.
    const float right = top * sub.full_size.x / sub.full_size.y;
    return frustum_matrix(sub_rect(sub, -right, right, -top, top), near, far, reversed_z);
}

std::array<glm::vec3, 8> PerspectiveProjection::frustum_corners(float z_near, float z_far) const {
    const float tan_half = std::tan(0.5f * fov_y);
    std::array<glm::vec3, 8> out;
    int k = 0;
    for (float z : {z_near, z_far}) {
        const float d = std::fabs(z), h = d * tan_half, w = h * aspect;
        for (glm::vec2 c : {glm::vec2{w, -h}, {w, h}, {-w, h}, {-w, -h}}) out[k++] = {c.x, c.y, -d};
    }
    return out;
}

glm::mat4 MirroredPerspective::clip_from_view(bool reversed_z) const {
    return kMirrorX * perspective.clip_from_view(reversed_z);
}

glm::mat4 MirroredPerspective::clip_from_view_for_sub(const SubView& sub, bool reversed_z) const {
    return kMirrorX * perspective.clip_from_view_for_sub(sub, reversed_z);
}

glm::mat4 Projection::matrix(float aspect, bool reversed_z) const {
    if (kind == Kind::Perspective) return PerspectiveProjection{fov_y, aspect, near, far}.clip_from_view(reversed_z);
    const float h = height * 0.5f;
    const float w = h * aspect;
    return reversed_z ? glm::orthoRH_ZO(-w, w, -h, h, far, near) : glm::orthoRH_NO(-w, w, -h, h, near, far);
}

glm::mat4 Projection::sub_matrix(const SubView& sub, bool reversed_z) const {
    if (kind == Kind::Perspective) {
        return PerspectiveProjection{fov_y, sub.full_size.x / sub.full_size.y, near, far}.clip_from_view_for_sub(
            sub, reversed_z);
    }
    const float h = height * 0.5f;
    const float w = h * sub.full_size.x / sub.full_size.y;
    const glm::vec4 r = sub_rect(sub, -w, w, -h, h);
    return reversed_z ? glm::orthoRH_ZO(r.x, r.y, r.z, r.w, far, near) : glm::orthoRH_NO(r.x, r.y, r.z, r.w, near, far);
}

std::optional<glm::vec3> world_to_ndc(const glm::mat4& clip_from_view, const glm::mat4& world_from_view,
                                      const glm::vec3& point) {
    const glm::vec4 clip = clip_from_view * (glm::inverse(world_from_view) * glm::vec4(point, 1.0f));
    // Written as a negation so that a NaN w is rejected too.
    if (!(clip.w > 0.0f)) return std::nullopt;
    return glm::vec3(clip) / clip.w;
}

Frustum Frustum::from_clip(const glm::mat4& m, bool zero_to_one) {
    auto row = [&](int i) { return glm::vec4(m[0][i], m[1][i], m[2][i], m[3][i]); };
    const glm::vec4 r0 = row(0), r1 = row(1), r2 = row(2), r3 = row(3);
    Frustum f;
    f.planes[0] = r3 + r0;
    f.planes[1] = r3 - r0;
    f.planes[2] = r3 + r1;
    f.planes[3] = r3 - r1;
    // Zero-to-one depth starts at z >= 0, so row 2 alone is the plane. In a reversed matrix that
    // is the far plane, which is why remove_far replaces index 4 there.
    f.planes[4] = zero_to_one ? r2 : r3 + r2;
    f.planes[5] = r3 - r2;
    return f;
}

bool Frustum::intersects(const Aabb& box) const {
    const glm::vec3 c = box.center();
    const glm::vec3 h = box.half_extents();
    for (const glm::vec4& p : planes) {
        const glm::vec3 n(p);
        // How far the box extends along the normal. For plane (1, 0, 0, 1), centre x -3 and half
        // extent 1, the sum is -3 + 1 + 1 = -1: outside. Only the sign counts, so the planes need
        // no normalising.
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
        // Half extents of 1 turned 45 degrees about z give 0.707 + 0.707 = 1.414 in x; without the
        // absolute values, opposite signs would cancel and shrink the box.
        for (int r = 0; r < 3; ++r) e[r] += std::fabs(m[col][r]) * h[col];
    }
    return {c - e, c + e};
}

glm::vec4 ClearColor::linear() const {
    auto decode = [](float c) {
        return c <= 0.04045f ? c / 12.92f : float(std::pow((double(c) + 0.055) / 1.055, 2.4));
    };
    return {decode(color.r), decode(color.g), decode(color.b), color.a};
}

}  // namespace wux::engine
