/*
 * Places the game's one camera and flies it by hand. The start poses all go through looking_at and
 * then FlyCamera::sync, so the stored yaw and pitch agree with the transform. That agreement
 * matters because Fly rebuilds the rotation from the two angles on every run: a pose set from
 * elsewhere needs a sync, or the view jumps back. CameraPlugin spawns the camera at start-up and
 * runs Fly only while FreeLook is on.
 */
#include "game/camera/camera.hpp"

#include <algorithm>
#include <cmath>

#include <glm/geometric.hpp>
#include <glm/gtc/quaternion.hpp>

#include "engine/input/input.hpp"
#include "engine/render/camera.hpp"
#include "engine/time.hpp"
#include "formats/detmath.hpp"

namespace wux::camera {
namespace {

using engine::Transform;

// A unit quaternion holds the cosine and sine of half the angle; axis must have length 1.
glm::quat about(glm::vec3 axis, float angle) {
    const auto [s, c] = Det::dsin_cos(angle * 0.5f);
    return glm::quat(c, axis.x * s, axis.y * s, axis.z * s);
}

// The pitch, on the right, applies first and the yaw then turns the result about the world's
// vertical, so the horizon stays level.
glm::quat rotation_of(const FlyCamera& f) { return about({0, 1, 0}, f.yaw) * about({1, 0, 0}, f.pitch); }

std::pair<Transform, FlyCamera> placed(glm::vec3 eye, glm::vec3 target, float speed) {
    const Transform t = looking_at(eye, target);
    FlyCamera f;
    f.sync(t);
    f.speed = speed;
    return {t, f};
}

}  // namespace

Transform looking_at(glm::vec3 eye, glm::vec3 target) {
    glm::vec3 back = eye - target;
    // With eye and target in one place there is no direction to normalise, so the view falls back
    // to looking along -Z.
    if (glm::dot(back, back) == 0.0f) back = {0, 0, 1};
    back = glm::normalize(back);
    glm::vec3 up{0, 1, 0};
    // Looking almost straight up or down, the cross product with +Y would be close to zero, so -Z
    // serves as up.
    if (std::abs(glm::dot(back, up)) > 0.9999f) up = {0, 0, -1};
    const glm::vec3 right = glm::normalize(glm::cross(up, back));
    const glm::mat3 basis(right, glm::cross(back, right), back);
    Transform t = Transform::from_translation(eye);
    t.rotation = glm::normalize(glm::quat_cast(basis));
    return t;
}

void FlyCamera::sync(const Transform& transform) {
    // For these angles forward is (-sin yaw cos pitch, sin pitch, -cos yaw cos pitch), hence the
    // negated x and z. The clamp keeps rounding from pushing the arcsine out of its range.
    const glm::vec3 forward = transform.rotation * glm::vec3(0, 0, -1);
    pitch = Det::dasin(std::clamp(forward.y, -1.0f, 1.0f));
    yaw = Det::datan2(-forward.x, -forward.z);
}

std::pair<Transform, FlyCamera> FlyCamera::looking_at_bounds(glm::vec3 min, glm::vec3 max) {
    glm::vec3 centre{0.0f};
    // An empty box keeps these values: eye at (0, 45, 55) and speed 25.
    float extent = 100.0f;
    if (max.x >= min.x) {
        centre = (min + max) * 0.5f;
        const glm::vec3 size = max - min;
        extent = std::max({size.x, size.y, size.z, 1.0f});
    }
    return placed(centre + glm::vec3(0.0f, 0.45f, 0.55f) * extent, centre, std::clamp(extent * 0.25f, 10.0f, 500.0f));
}

std::pair<Transform, FlyCamera> FlyCamera::behind(const Transform& start) {
    const glm::vec3 facing = start.rotation * glm::vec3(0.0f, 0.0f, 1.0f);
    return placed(start.translation - facing * 22.0f + glm::vec3(0.0f, 18.0f, 0.0f), start.translation, 20.0f);
}

std::pair<Transform, FlyCamera> FlyCamera::framing(glm::vec3 min, glm::vec3 max) {
    const glm::vec3 size = max - min;
    // Width and depth count for 1/1.6 of their size, as the view is taken to be wider than it is
    // high.
    const float r = std::max({size.y, std::max(size.x, size.z) / 1.6f, 0.5f});
    const float half = r / 2.0f;
    // Half the depth reaches the near face; the rest fits half the size into 22.5 degrees, with 15
    // percent to spare. A cube of side 2 gives 1 + 1 / 0.414 * 1.15, about 3.78.
    const float distance = size.z / 2.0f + half / Det::dtan(detmath::kPi / 8.0f) * 1.15f;
    const glm::vec3 centre = (min + max) * 0.5f;
    const glm::vec3 eye = centre + glm::normalize(glm::vec3(0.0f, 0.3f, 1.0f)) * distance;
    return placed(eye, centre, std::clamp(half, 1.0f, 500.0f));
}

void spawn_camera(engine::World& world) {
    auto [transform, fly] = FlyCamera::looking_at_bounds(glm::vec3(-100.0f), glm::vec3(100.0f));
    engine::Camera camera;
    // Where nothing is drawn the view shows the window's clear colour (given
    // in sRGB; the view clears in linear values).
    if (const auto* clear = world.get_resource<engine::ClearColor>()) {
        const auto linear = [](float c) {
            return c <= 0.04045f ? c / 12.92f : Det::dpowf((c + 0.055f) / 1.055f, 2.4f);
        };
        camera.clear_color = {linear(clear->color.r), linear(clear->color.g), linear(clear->color.b), clear->color.a};
    }
    // Every 3D view of the game is mirrored left to right.
    const engine::PerspectiveProjection perspective{
        .fov_y = detmath::kPi / 4.0f, .aspect = 1.0f, .near = 0.1f, .far = 1000.0f};
    engine::spawn_spatial(world, transform, camera, engine::CustomProjection(engine::MirroredPerspective(perspective)),
                          fly);
}

void Fly::operator()(engine::World& world) {
    const auto one = world.query<const FlyCamera, const Transform>().single();
    if (!one) return;
    const engine::Entity e = *one;
    // Works on copies and writes both back at the end.
    FlyCamera f = *world.get<FlyCamera>(e);
    Transform t = *world.get<Transform>(e);

    for (const auto& m : wheel.read(world)) {
        // The speed changes by a factor: one step up takes 10 to 11.5.
        if (m.delta.y != 0.0f) f.speed = std::clamp(f.speed * Det::dpowf(1.15f, m.delta.y), 1.0f, 2000.0f);
    }
    const auto* keys = world.get_resource<engine::ButtonInput<engine::KeyCode>>();
    const auto* buttons = world.get_resource<engine::ButtonInput<engine::MouseButton>>();
    const bool turning = buttons && buttons->pressed(engine::MouseButton::Right);
    // Motion is read even when not turning, so it does not pile up and swing the view when the
    // button goes down.
    for (const auto& m : motion.read(world)) {
        if (!turning) continue;
        // The view is mirrored, so the sign is the reverse of the usual one; side movement below
        // uses -X as right for the same reason.
        f.yaw += m.delta.x * 0.003f;
        // Stops just short of a quarter turn (about 1.571).
        f.pitch = std::clamp(f.pitch - m.delta.y * 0.003f, -1.54f, 1.54f);
    }
    t.rotation = rotation_of(f);
    if (keys) {
        using K = engine::KeyCode;
        const auto axis = [&](std::initializer_list<K> plus, std::initializer_list<K> minus) {
            const auto any = [&](std::initializer_list<K> ks) {
                return std::any_of(ks.begin(), ks.end(), [&](K k) { return keys->pressed(k); });
            };
            return float(any(plus)) - float(any(minus));
        };
        const float forward = axis({K::W, K::Up}, {K::S, K::Down});
        const float side = axis({K::D, K::Right}, {K::A, K::Left});
        const float rise = axis({K::Space, K::E}, {K::LCtrl, K::Q});
        const glm::vec3 move = t.rotation * glm::vec3(0, 0, -1) * forward + t.rotation * glm::vec3(-1, 0, 0) * side +
                               glm::vec3(0, 1, 0) * rise;
        // Opposite keys cancel to zero, which cannot be normalised. Normalising also keeps
        // diagonal flight from being faster.
        if (glm::dot(move, move) > 0.0f) {
            const float boost = keys->pressed(K::LShift) ? 4.0f : 1.0f;
            t.translation +=
                glm::normalize(move) * f.speed * boost * world.resource<engine::VirtualTime>().delta_secs();
        }
    }
    *world.get_mut<FlyCamera>(e) = f;
    *world.get_mut<Transform>(e) = t;
}

void CameraPlugin::build(engine::App& app) {
    app.init_resource<FreeLook>();
    app.add_systems(engine::Startup, engine::system<spawn_camera>());
    app.add_systems(engine::Update, engine::system("camera::fly", Fly{})
                                        .reads<engine::MouseWheel, engine::MouseMotion>()
                                        .run_if([](const engine::World& w) {
                                            const FreeLook* f = w.get_resource<FreeLook>();
                                            return f && f->on;
                                        }));
}

}  // namespace wux::camera
