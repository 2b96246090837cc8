#pragma once
// Missiles: the shot message a hero's tick writes, the aim and arc helpers
// that hero shots and familiars share, and the one way to spawn a missile.
// (Missile flight, contacts and the hero shot launcher come with the combat
// subsystem; until then a spawned missile stands where it was made.)
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include "engine/app.hpp"
#include "engine/world.hpp"
#include "game/character/character.hpp"

namespace wux::projectiles {

using Vec3 = std::array<float, 3>;

// A hero releases a shot.
struct HeroShot {
    engine::Entity hero;
    Vec3 from{};             // the hero's feet
    float facing = 0.0f;     // or the view's yaw in first person
    Vec3 aim{};              // unit direction
    std::uint32_t flags = 0; // the strike bits of the attack (shot kind in 0xff00)
    float hold_time = 0.0f;  // seconds since the attack started
    bool locked = false;     // aimed at a target
    bool first_person = false;
    bool operator==(const HeroShot&) const = default;
};

// The monster tick asks for a monster's missile; the launcher reads it in
// the same tick.
struct MonsterShot {
    engine::Entity monster;  // the thrower, the missile's shooter
    std::int32_t enemy = 0;  // enemy number 0..33
    Vec3 from{};             // the monster's centre
    Vec3 to{};               // the target hero raised by 2.5, or 20 units ahead
    float facing = 0.0f;     // radians; direction (sin, 0, cos)
    float roll = 0.0f;       // [0, 1), drawn once by the monster tick
    std::uint16_t ai = 0;
    bool operator==(const MonsterShot&) const = default;
};

// Who launched a missile.
struct Shooter {
    enum class Side : std::uint8_t { Hero, Enemy };
    Side side = Side::Hero;
    engine::Entity entity;
    bool operator==(const Shooter&) const = default;
};

// What every missile maker hands over.
struct MissileValues {
    std::uint32_t flags = 0;
    float damage = 0.0f;
    float speed = 0.0f;
    float radius = 0.5f;
    float burst = 0.0f;
    Vec3 spin{};
    float gravity = 0.0f;
};

struct Projectile {
    Shooter shooter;
    Vec3 position{};
    Vec3 previous{};
    Vec3 velocity{};
    float gravity = 0.0f;
    float radius = 0.5f;
    float damage = 0.0f;
    std::uint32_t flags = 0;
    float burst = 0.0f;
    Vec3 spin{};
    float yaw = 0.0f;
    float age = 0.0f;
    float life = 3.0f;
    float scale = 1.0f;
    bool enemy_made = false;
};

// The direction a hero's shot takes from its facing and the shot's aim; none
// when it cannot be normalised or points more than 60 degrees up.
std::optional<Vec3> hero_aim(float yaw, Vec3 direction, bool aimed, float lift);
// A missile's arc for a velocity and an arc height.
Vec3 lob(Vec3 velocity, float arc);

// Spawns one missile (with its model, or a bare transform) and returns it.
engine::Entity spawn_projectile(engine::Commands& commands, const std::shared_ptr<const character::CharacterModel>& model,
                                Shooter shooter, Vec3 start, Vec3 velocity, const MissileValues& values,
                                std::uint32_t extra_flags, float radius, float damage, float scale);

// The pause a throw action's start adds: the product of the level's throw
// timing and the monster's rate joins the accumulator; every whole unit
// above 1 built up there becomes a second of pause on top of the clip's
// length (`frames` at 30 a second). Pause none: unchanged (an accumulator of
// 0 or below); 0: no pause.
struct ThrowPause {
    std::optional<float> pause;
    float accumulator = 0.0f;
};
ThrowPause throw_pause(std::uint16_t frames, float product, float accumulator);
// The thrower AI codes.
bool throws(std::int16_t ai);

// Registers HeroShot and MonsterShot.
struct ProjectilesPlugin {
    void build(engine::App& app);
};

}  // namespace wux::projectiles
