#pragma once
// Billboards: entities that turn toward the viewer every frame (flames,
// glows, plant sprites, a boss's meter). After the game logic and before
// transforms propagate, face_camera sets each billboard's rotation from the
// one rendered camera; translation and scale are never touched.
#include <cstdint>
#include <optional>

#include <glm/gtc/quaternion.hpp>
#include <glm/vec3.hpp>

#include "engine/app.hpp"
#include "engine/world.hpp"

namespace wux::billboard {

struct Billboard {
    enum class Kind : std::uint8_t { Yaw, Face, Screen, Heading };
    Kind kind = Kind::Yaw;
    std::optional<float> max_pitch;  // Face only: the tilt limit, radians

    // From bits 24-27 of a node's or placement's render flags: 1 Yaw,
    // 2 Heading, 3 Face, 4 Screen, 5 to 7 Face limited to 15, 30 or 45
    // degrees; 0 and 8 to 15 none.
    static std::optional<Billboard> from_flags(std::uint32_t flags);
    bool operator==(const Billboard&) const = default;
};

// The world rotation that turns a billboard at `position` toward a camera at
// `camera` with rotation `camera_rotation`.
glm::quat facing(const Billboard& b, glm::vec3 position, glm::vec3 camera, const glm::quat& camera_rotation);

// Each frame, with exactly one FlyCamera (that is not itself a billboard):
// every billboard's local rotation becomes the one whose world rotation,
// under its parent's global transform, is `facing`.
void face_camera(engine::World& world);

struct BillboardPlugin {
    void build(engine::App& app);
};

}  // namespace wux::billboard
