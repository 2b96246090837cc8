#include "game/tick/tick.hpp"

#include <bit>
#include <cmath>
#include <cstring>

#include "formats/detmath.hpp"
#include "engine/time.hpp"
#include "engine/transform.hpp"
#include "engine/transform_walks.hpp"
#include "game/locomotion/locomotion.hpp"

namespace wux::tick {

using namespace wux::engine;

std::string_view to_string(TickPlaces place) {
    switch (place) {
        case TickPlaces::Movers: return "Movers";
        case TickPlaces::Riders: return "Riders";
    }
    return "?";
}

void place(Mut<Transform> transform, const Transform& drawn) {
    // Bit for bit, not by value: a zero's sign or a NaN is part of the placement.
    static_assert(sizeof(Transform) == 10 * sizeof(float), "a Transform is ten floats");
    if (std::memcmp(&transform.get(), &drawn, sizeof(Transform)) != 0) transform.write() = drawn;
}

void at_the_tick(World& world) { world.resource_mut<Between>().value = 1.0f; }

void between_ticks(World& world) {
    const FixedTime& fixed = world.resource<FixedTime>();
    world.resource_mut<Between>().value = secs_f32(fixed.overstep()) / secs_f32(fixed.timestep());
}

Transform drawn_between(const std::array<float, 3>& was, float was_yaw, const std::array<float, 3>& is, float yaw,
                        float between, float scale) {
    rotations::DrawnYaw fresh;
    return drawn_between(was, was_yaw, is, yaw, between, scale, fresh);
}

Transform drawn_between(const std::array<float, 3>& was, float was_yaw, const std::array<float, 3>& is, float yaw,
                        float between, float scale, rotations::DrawnYaw& kept) {
    Transform t;
    for (int i = 0; i < 3; ++i) t.translation[i] = was[i] * (1.0f - between) + is[i] * between;
    const float half = (was_yaw + locomotion::wrap(yaw - was_yaw) * between) * 0.5f;
    if (!kept.known || std::bit_cast<std::uint32_t>(kept.half) != std::bit_cast<std::uint32_t>(half)) {
        const auto [s, c] = Det::dsin_cos(half);
        kept = {half, s, c, true};
    }
    t.rotation = glm::quat(kept.cos, 0.0f, kept.sin, 0.0f);
    t.scale = glm::vec3(scale);
    return t;
}

void TickPlacesPlugin::build(App& app) {
    app.insert_resource(Between{1.0f});
    app.configure_sets(FixedPreUpdate, sets(TickPlaces::Movers, TickPlaces::Riders).chain());
    app.add_systems(FixedPreUpdate, system<at_the_tick>().before(TickPlaces::Movers));
    // The tick reads no node below a TransformWalkStop (a monster's bones and
    // parts are posed and read for the frame only), so its walks stop there;
    // PostUpdate's full walk places them for the frame.
    app.add_systems(FixedPreUpdate,
                    limited_transform_propagation().after(TickPlaces::Movers).before(TickPlaces::Riders));
    app.add_systems(FixedPreUpdate, limited_transform_propagation().after(TickPlaces::Riders));
    app.add_systems(RunFixedMainLoop, system<between_ticks>().in_set(RunFixedMainLoopSystems::AfterFixedMainLoop));
}

}  // namespace wux::tick

namespace wux::rotations {

glm::quat slerp(glm::quat a, glm::quat b, float t) {
    // Every step in single precision with the additions in this order, so all
    // machines of a session blend to the same bits.
    float dot = ((a.x * b.x + a.y * b.y) + a.z * b.z) + a.w * b.w;
    float c = dot > -dot ? dot : -dot;
    if (dot < 0.0f) {
        b.x = -b.x;
        b.y = -b.y;
        b.z = -b.z;
        b.w = -b.w;
    }
    constexpr float kNearlyOne = std::bit_cast<float>(0x3F7FFFFEu);  // 0.99999988
    float wa, wb;
    if (c > kNearlyOne) {
        wa = 1.0f - t;
        wb = t;
    } else {
        float theta = Det::dacos(c);
        float s = Det::dsin(theta);
        wa = Det::dsin((1.0f - t) * theta) / s;
        wb = Det::dsin(t * theta) / s;
    }
    float x = a.x * wa + b.x * wb;
    float y = a.y * wa + b.y * wb;
    float z = a.z * wa + b.z * wb;
    float w = a.w * wa + b.w * wb;
    float len = std::sqrt(((x * x + y * y) + z * z) + w * w);
    return glm::quat(w / len, x / len, y / len, z / len);
}

glm::quat unit(float x, float y, float z, float w) {
    const float len = std::sqrt(((x * x + y * y) + z * z) + w * w);
    return glm::quat(w / len, x / len, y / len, z / len);
}

glm::quat arc(glm::vec3 from, glm::vec3 to) {
    constexpr float kSame = 1.0f - 2.0f * 0x1p-23f;  // 0.99999976
    const float dot = (from.x * to.x + from.y * to.y) + from.z * to.z;
    if (dot > kSame) return glm::quat(1.0f, 0.0f, 0.0f, 0.0f);
    if (dot < -kSame) {
        // A unit axis square to `from`, chosen without a branch on its size.
        const float sign = std::copysign(1.0f, from.z);
        const float a = -1.0f / (sign + from.z);
        const float b = from.x * from.y * a;
        return glm::quat(0.0f, b, sign + from.y * from.y * a, -from.y);
    }
    const glm::vec3 c{from.y * to.z - from.z * to.y, from.z * to.x - from.x * to.z, from.x * to.y - from.y * to.x};
    return unit(c.x, c.y, c.z, 1.0f + dot);
}

}  // namespace wux::rotations
