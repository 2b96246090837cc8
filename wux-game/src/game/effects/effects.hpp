#pragma once
// The effects module's records and messages that other modules keep and
// write. (The effects themselves come with their module.)
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "engine/world.hpp"

namespace wux::items {
struct ItemView;
}

namespace wux::effects {

// A hero's magic input state, kept by the hero tick inside its synced body.
struct MagicState {
    std::uint16_t flags = 0;
    float charge = 0.0f;

    bool operator==(const MagicState&) const = default;
    static constexpr std::string_view ron_name = "MagicState";
    static void fields(auto& s, auto& v) {
        v("flags", s.flags);
        v("charge", s.charge);
    }
};

using Vec3 = std::array<float, 3>;

// A hero uses magic or throws a potion.
struct UsePotion {
    engine::Entity hero;
    Vec3 at{};
    float facing = 0.0f;
    float charge = 0.0f;
    std::uint8_t mode = 0;  // 0 burst, 1 shield, 2 and 3 throw
    bool operator==(const UsePotion&) const = default;
};

// A hero's breath attack.
struct BreathAt {
    engine::Entity hero;
    std::string_view name;                  // effect model in "WEAPONS"
    std::optional<engine::Entity> point;    // node breathed from; absent: the hero's position
    std::optional<std::string_view> sound;
    std::uint32_t kind = 0;
    float damage = 0.0f;
    float reach = 0.0f;
    bool vimo = false;
    bool operator==(const BreathAt&) const = default;
};

// A hero's hammer chop.
struct ChopAt {
    engine::Entity hero;
    bool operator==(const ChopAt&) const = default;
};

// A one-shot effect at a point.
struct EffectAt {
    std::string_view name;
    std::optional<std::string_view> folder;  // absent: "WEAPONS"
    Vec3 at{};
    float yaw = 0.0f;
    float scale = 1.0f;
    bool operator==(const EffectAt&) const = default;
};

// A one-shot effect riding an entity.
struct EffectOn {
    std::string_view name;
    engine::Entity target;
    std::optional<std::string_view> folder;  // absent: "WEAPONS"
    float scale = 1.0f;
    bool operator==(const EffectOn&) const = default;
};

// A burst in the world: an effect model at a place and a blast of that
// strength out to that reach.
struct WorldBurst {
    std::string_view name;
    std::optional<std::string_view> bank;  // absent: the common effects
    Vec3 at{};
    float scale = 1.0f;
    std::uint32_t flags = 0;
    float strength = 0.0f;
    float reach = 0.0f;
    bool operator==(const WorldBurst&) const = default;
};

// An explosion model with its damaging blast at a place.
struct ExplosionAt {
    std::optional<std::string> folder;  // of the explosion model
    std::uint32_t number = 0;
    engine::Entity source;
    Vec3 at{};
    float strength = 0.0f;
    bool flag = false;
    bool operator==(const ExplosionAt&) const = default;
};

// A potion lying in the level is struck and goes off.
struct StrikePotion {
    std::uint64_t item = 0;           // the potion's placement number
    std::optional<engine::Entity> by;  // the hero who struck it, when a hero did
    bool operator==(const StrikePotion&) const = default;
};

// A magic blast on the floor at a point.
struct BlastAt {
    engine::Entity by = engine::Entity::PLACEHOLDER;  // who caused it
    Vec3 at{};
    std::uint32_t kind = 0;  // damage-kind word; the low four bits are the element
    float damage = 0.0f;
    float reach = 0.0f;
    bool operator==(const BlastAt&) const = default;
};

// Whom a critter's blast hurts of the heroes: 0 spares them.
using Heroes = std::uint8_t;

// A boss critter's blast.
struct CritterBlast {
    std::optional<std::pair<float, std::array<float, 4>>> cone;  // cosine of the half angle, aiming rotation (w, x, y, z)
    engine::Entity by = engine::Entity::PLACEHOLDER;
    std::optional<engine::Entity> anchor;
    Vec3 offset{};
    Vec3 at{};
    std::uint32_t kind = 0;
    float damage = 0.0f;
    float reach = 0.0f;
    float duration = 0.0f;  // seconds
    Heroes heroes = 0;
    bool monsters = false;
    bool items = false;
    bool full = false;
    bool operator==(const CritterBlast&) const = default;
};

// On the root of every played one-shot effect model: the seconds before it goes.
struct OneShot {
    float left = 0.0f;
};

// The potion item type's subtype.
inline constexpr std::int32_t kPotionSubtype = 4;
// A potion lying free in the level: the ones missiles and blasts set off.
bool is_floor_potion(const items::ItemView& view);

}  // namespace wux::effects
