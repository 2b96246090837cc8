/*
 * Turns the kind code in a node's render flags into a Billboard, then gives each billboard a
 * rotation toward the camera once per frame. from_flags decodes the flags, facing works out a
 * world rotation from positions and the camera's rotation alone, and face_camera feeds it from the
 * world and writes the result back as a local rotation. The plug-in must run face_camera before
 * the dirty-tree marking, so that the new rotations reach the global transforms in the same frame.
 */
#include "game/billboard/billboard.hpp"

namespace wux::billboard {

std::optional<Billboard> Billboard::from_flags(std::uint32_t flags) {
    // Bits outside 24-27 are masked away: 0x15000000 shifts to 0x15, and & 15 leaves 5, a Face
    // limited to 0.2617994 radians.
    switch ((flags >> 24) & 15) {
        case 1: return Billboard{Kind::Yaw, std::nullopt};
        case 2: return Billboard{Kind::Heading, std::nullopt};
        case 3: return Billboard{Kind::Face, std::nullopt};
        case 4: return Billboard{Kind::Screen, std::nullopt};
        case 5: return Billboard{Kind::Face, 0.2617994f};
        case 6: return Billboard{Kind::Face, 0.5235988f};
        case 7: return Billboard{Kind::Face, 0.7853982f};
        default: return std::nullopt;
    }
}

}  // namespace wux::billboard

#include <cmath>

#include <glm/geometric.hpp>

#include "engine/transform.hpp"
#include "formats/detmath.hpp"
#include "game/camera/camera.hpp"

namespace wux::billboard {
namespace {

glm::quat about(glm::vec3 axis, float angle) {
    // A quaternion holds the sine and cosine of half the angle. The axis must have length 1, or
    // the result is not a pure rotation.
    const auto [s, c] = Det::dsin_cos(angle * 0.5f);
    return glm::quat(c, axis.x * s, axis.y * s, axis.z * s);
}

}  // namespace

glm::quat facing(const Billboard& b, glm::vec3 p, glm::vec3 camera, const glm::quat& camera_rotation) {
    const float dx = camera.x - p.x, dz = camera.z - p.z;
    switch (b.kind) {
        // With x before z the angle is measured from +Z toward +X. A camera straight along +X (dx
        // 1, dz 0) gives a quarter turn, which carries the billboard's +Z onto +X.
        case Billboard::Kind::Yaw: return about({0, 1, 0}, Det::datan2(dx, dz));
        case Billboard::Kind::Face: {
            const float dy = camera.y - p.y;
            float pitch = Det::datan2(dy, std::sqrt(dx * dx + dz * dz));
            if (b.max_pitch) pitch = std::min(std::max(pitch, -*b.max_pitch), *b.max_pitch);
            // The pitch is negated because a positive turn about X tips +Z downward. It stands on
            // the right so that the tilt happens first, about the billboard's own X axis, and the
            // yaw then swings the tilted result round.
            return about({0, 1, 0}, Det::datan2(dx, dz)) * about({1, 0, 0}, -pitch);
        }
        case Billboard::Kind::Screen: return camera_rotation;
        case Billboard::Kind::Heading: {
            // Heading ignores both positions and uses the camera's +Z axis flattened to the
            // ground, so all such billboards under one camera share one yaw.
            const glm::vec3 f = camera_rotation * glm::vec3(0, 0, 1);
            return about({0, 1, 0}, Det::datan2(f.x, f.z));
        }
    }
    return glm::quat(1, 0, 0, 0);
}

void face_camera(engine::World& world) {
    const auto one = world.query<const camera::FlyCamera, const engine::Transform>().without<Billboard>().single();
    if (!one) return;
    const engine::Transform cam = *world.get<engine::Transform>(*one);
    world.query<const Billboard, engine::Transform>().each(
        [&](engine::Entity e, const Billboard& b, engine::Transform& t) {
            glm::vec3 position = t.translation;
            std::optional<glm::quat> parent_rotation;
            if (const auto* parent = world.get<engine::Parent>(e)) {
                if (const auto* g = world.get<engine::GlobalTransform>(parent->entity)) {
                    // The translation is local to the parent, so it is carried into world space
                    // before it is compared with the camera's.
                    position = glm::vec3(g->matrix * glm::vec4(t.translation, 1.0f));
                    parent_rotation = engine::rotation_of(g->matrix);
                }
            }
            const glm::quat q = facing(b, position, cam.translation, cam.rotation);
            // World rotation is parent times local, so the parent's inverse goes on the left to
            // leave exactly q once transforms propagate.
            t.rotation = parent_rotation ? glm::inverse(*parent_rotation) * q : q;
        });
}

void BillboardPlugin::build(engine::App& app) {
    app.add_systems(engine::PostUpdate,
                    engine::system<face_camera>().before(engine::label_of<engine::mark_dirty_trees>()));
}

}  // namespace wux::billboard
