#pragma once
// The turn of an entity as the effects see it: blasts aim by it and breaths
// stream along it, so both take it the same way.
#include <glm/gtc/quaternion.hpp>
#include <glm/mat3x3.hpp>
#include <glm/mat4x4.hpp>

namespace wux::effects::detail {

// The rotation of a world matrix with its scale taken out; a mirrored
// matrix gives up its x scale's sign first so what is left is a rotation.
inline glm::quat world_rotation(const glm::mat4& m) {
    glm::mat3 r(m);
    glm::vec3 s{glm::length(r[0]), glm::length(r[1]), glm::length(r[2])};
    if (glm::determinant(r) < 0.0f) s.x = -s.x;
    for (int i = 0; i < 3; ++i)
        if (s[i] != 0.0f) r[i] /= s[i];
    return glm::quat_cast(r);
}

}  // namespace wux::effects::detail
