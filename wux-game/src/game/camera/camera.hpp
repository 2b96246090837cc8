#pragma once
// The rendered camera and the free camera.
//
// The one camera draws through a mirrored perspective. During play the game
// camera poses it every frame (play_camera::place); while FreeLook is on it
// flies with keyboard and mouse instead.
#include <utility>

#include <glm/vec3.hpp>

#include "engine/app.hpp"
#include "engine/input/input.hpp"
#include "engine/messages.hpp"
#include "engine/transform.hpp"

namespace wux::camera {

// On the rendered camera: its Euler angles (rotation about +Y by yaw, then
// about +X by pitch, no roll) and the free flight's speed in units a second.
struct FlyCamera {
    float yaw = 0.0f;
    float pitch = 0.0f;
    float speed = 10.0f;

    // Yaw and pitch of a transform's rotation.
    void sync(const engine::Transform& transform);

    // Above and in front of a box, looking at its centre; an empty box
    // (max.x < min.x) looks at the origin from 100 units.
    static std::pair<engine::Transform, FlyCamera> looking_at_bounds(glm::vec3 min, glm::vec3 max);
    // 22 units behind and 18 above a start (its +Z is its facing), looking at it.
    static std::pair<engine::Transform, FlyCamera> behind(const engine::Transform& start);
    // Close enough that the box fills most of a 45-degree view.
    static std::pair<engine::Transform, FlyCamera> framing(glm::vec3 min, glm::vec3 max);
};

// The free camera flies (and the game camera leaves it alone) while on.
struct FreeLook {
    bool on = false;
};

// A transform at `eye` whose -Z axis points at `target`, +Y up.
engine::Transform looking_at(glm::vec3 eye, glm::vec3 target);

// Start-up: the one camera, placed on a 200-unit box around the origin.
void spawn_camera(engine::World& world);
// Every frame while FreeLook is on: wheel speed, right-drag turning, WASD flight.
struct Fly {
    engine::MessageReader<engine::MouseWheel> wheel;
    engine::MessageReader<engine::MouseMotion> motion;
    void operator()(engine::World& world);
};

struct CameraPlugin {
    void build(engine::App& app);
};

}  // namespace wux::camera
