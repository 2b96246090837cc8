#pragma once
// The one damage formula of the game, and the systems that turn monsters'
// blows and the Death's drain into hurts of heroes. (Applying hits to
// monsters, generators and items comes with the combat subsystem.)
#include <cstdint>
#include <optional>
#include <string_view>

#include "engine/app.hpp"
#include "engine/messages.hpp"
#include "game/monsters/monsters.hpp"

namespace wux::damage {

// The knock bits of a blow: KnockBack, KnockDown, BlownAway, KnockOver, Whirlwind.
inline constexpr std::uint32_t KNOCK_BITS = 0x10170;

// The damage a defender with `defence` bits and `armour` takes from a blow
// of `amount`; negative heals. Knockback armour strips the knock bits from
// `blow`, which the caller keeps.
float resist(std::uint32_t& blow, std::uint32_t defence, bool boss_level, float amount, float armour);

// Blow bits the monsters' blows on heroes carry.
inline constexpr std::uint32_t KNOCK_BACK = 0x10;
inline constexpr std::uint32_t KNOCK_DOWN = 0x20;
inline constexpr std::uint32_t KNOCK_OVER = 0x100;
inline constexpr std::uint32_t MAGIC = 0x200;
inline constexpr std::uint32_t DEATH_STUN = 0x1000;
inline constexpr std::uint32_t WEAPON_LOW = 0x40000000;

// Hints of the Death's drain: experience taken, health taken.
inline constexpr std::uint8_t HINT_DEATH_DRAINS_LEVEL = 26;
inline constexpr std::uint8_t HINT_DEATH_DRAINS_HEALTH = 27;

// Whether a hero struck by this monster cries out (1) or not (0), and the
// hurt sound some big monsters play instead.
struct BlowCry {
    std::uint8_t cry = 1;
    std::optional<std::string_view> sound;
};
BlowCry blow_cry(std::int32_t enemy, std::int32_t tier, float body_size);

// Fixed update: every MonsterHit through the hero's take_blow into a HurtHero
// (or, for a hero whose hand turns blows, back onto the monster).
struct HurtHero {
    engine::MessageReader<monsters::MonsterHit> hits;
    void operator()(engine::World& world);
};
// Fixed update: every DeathDrain takes experience or health from the hero.
struct DeathDrains {
    engine::MessageReader<monsters::DeathDrain> drains;
    void operator()(engine::World& world);
};

// The hurt and drain systems in the fixed update.
struct DamagePlugin {
    void build(engine::App& app);
};

}  // namespace wux::damage
