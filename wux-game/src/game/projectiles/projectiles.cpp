#include "game/projectiles/projectiles.hpp"

#include <algorithm>
#include <array>
#include <cmath>

#include <glm/gtc/quaternion.hpp>

#include "engine/transform.hpp"
#include "formats/detmath.hpp"
#include "game/world/world.hpp"

namespace wux::projectiles {

namespace {

// Clip lengths count frames at 30 a second.
constexpr float kClipRate = 30.0f;
// The thrower AI codes.
constexpr std::array<std::int16_t, 4> kThrowers = {16, 17, 23, 26};

}  // namespace

ThrowPause throw_pause(std::uint16_t frames, float product, float accumulator) {
    accumulator += product;
    if (!(accumulator > 0.0f)) return {std::nullopt, accumulator};
    // Every whole unit above 1 is a second of pause. Counted in one step (the
    // same as taking 1 off at a time) so that no accumulator, however large,
    // holds the tick up.
    float units = 0.0f;
    if (accumulator > 1.0f) {
        units = std::ceil(accumulator) - 1.0f;
        accumulator -= units;
    }
    const float pause = units >= 1.0f ? float(frames) / kClipRate + units : 0.0f;
    return {pause, accumulator};
}

bool throws(std::int16_t ai) { return std::find(kThrowers.begin(), kThrowers.end(), ai) != kThrowers.end(); }

std::optional<Vec3> hero_aim(float yaw, Vec3 d, bool aimed, float lift) {
    const float s = Det::dsin(yaw);
    const float c = Det::dcos(yaw);
    const float h = std::sqrt(d[0] * d[0] + d[2] * d[2]);
    Vec3 v;
    if (h * 0.866f > s * d[0] + c * d[2]) {
        v = {s, lift, c};
    } else if (aimed) {
        float y = d[1] > 0.0f ? d[1] * 1.2f : d[1];
        if (lift > std::fabs(y)) y = (y + lift) * 0.5f;
        v = {d[0], y, d[2]};
    } else {
        const float k = std::sqrt(std::max(1.0f - lift * lift, 0.0f));
        v = {d[0] * k, lift, d[2] * k};
    }
    if (v[1] < 0.0f) v[1] *= 0.5f;
    const float len = std::sqrt(v[0] * v[0] + v[1] * v[1] + v[2] * v[2]);
    if (!(len > 0.0f) || !std::isfinite(len)) return std::nullopt;
    const Vec3 u{v[0] / len, v[1] / len, v[2] / len};
    if (u[1] > 0.866f) return std::nullopt;
    return u;
}

Vec3 lob(Vec3 v, float arc) {
    const float hs = std::sqrt(v[0] * v[0] + v[2] * v[2]);
    const float inv = hs <= 0.001f ? 1.0f : 1.0f / hs;
    return {v[0] * inv, (v[1] * 50.0f * inv + hs * arc / 50.0f) / 50.0f, v[2] * inv};
}

engine::Entity spawn_projectile(engine::Commands& commands, const std::shared_ptr<const character::CharacterModel>& model,
                                Shooter shooter, Vec3 start, Vec3 velocity, const MissileValues& values,
                                std::uint32_t extra_flags, float radius, float damage, float scale) {
    Projectile p;
    p.shooter = shooter;
    p.position = p.previous = start;
    p.velocity = velocity;
    p.gravity = values.gravity;
    p.burst = values.burst;
    p.spin = values.spin;
    p.flags = values.flags | extra_flags;
    p.radius = radius;
    p.damage = damage;
    p.scale = scale;
    p.yaw = Det::datan2(velocity[0], velocity[2]);
    p.enemy_made = shooter.side == Shooter::Side::Enemy;

    engine::Transform t;
    t.translation = {start[0], start[1], start[2]};
    const float half = p.yaw * 0.5f;
    t.rotation = glm::quat(Det::dcos(half), 0.0f, Det::dsin(half), 0.0f);
    t.scale = glm::vec3(scale);
    engine::Entity e = model ? character::CharacterModel::spawn(model, t, commands)
                             : engine::spawn_spatial(commands, t);
    commands.insert(e, std::move(p));
    commands.insert(e, world::LevelEntity{});
    return e;
}

void ProjectilesPlugin::build(engine::App& app) {
    app.add_message<HeroShot>();
    app.add_message<MonsterShot>();
}

}  // namespace wux::projectiles
