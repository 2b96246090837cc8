#pragma once
// The effects module's records that other modules keep. (The effects
// themselves come with their module.)
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "engine/world.hpp"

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

}  // namespace wux::effects
