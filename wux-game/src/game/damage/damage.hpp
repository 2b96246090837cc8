#pragma once
// The one damage formula of the game, the system that applies landed blows
// to monsters and generators (with the striker's experience and levels), and
// the systems that turn monsters' blows and the Death's drain into hurts of
// heroes.
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "engine/app.hpp"
#include "engine/messages.hpp"
#include "game/combat/combat.hpp"
#include "game/monsters/monsters.hpp"
#include "game/population/population.hpp"

namespace wux::player_state {
struct PlayerState;
}

namespace wux::damage {

// The knock bits of a blow: KnockBack, KnockDown, BlownAway, KnockOver, Whirlwind.
inline constexpr std::uint32_t kKnockBits = 0x10170;

// The damage a defender with `defence` bits and `armour` takes from a blow
// of `amount`; negative heals. Knockback armour strips the knock bits from
// `blow`, which the caller keeps.
float resist(std::uint32_t& blow, std::uint32_t defence, bool boss_level, float amount, float armour);

// Blow bits the monsters' blows on heroes carry.
inline constexpr std::uint32_t kKnockBack = 0x10;
inline constexpr std::uint32_t kKnockDown = 0x20;
inline constexpr std::uint32_t kKnockOver = 0x100;
// (0x200 is combat::MAGIC.)
inline constexpr std::uint32_t kDeathStun = 0x1000;
inline constexpr std::uint32_t kWeaponLow = 0x40000000;

// Hints of the Death's drain: experience taken, health taken.
inline constexpr std::uint8_t kHintDeathDrainsLevel = 26;
inline constexpr std::uint8_t kHintDeathDrainsHealth = 27;
// Shown to a hero who strikes the Death without the armour against it.
inline constexpr std::uint8_t kHintDeathUnharmed = 25;
// The Death's cry as it dies.
inline constexpr std::string_view kDeathDie = "S_DEATHDIE";

// Names for the level's load what a Death of the level makes this module
// play: its dying cry and the voices of the hints of its drain and its
// unharmed hits (audio::SoundsToLoad).
void name_death_sounds(engine::World& world);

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

// Fixed update, after the heroes' tick and the monster chain: every Hit on
// a monster, the Death or a generator, in message order.
struct ApplyHits {
    engine::MessageReader<combat::Hit> hits;
    void operator()(engine::World& world);
};

// The hero that dealt a blow, as the hit rules see it.
struct Striker {
    bool hero = false;  // Hit.by is a hero
    std::size_t slot = 0;
    player_state::PlayerState* record = nullptr;  // its party record, if any
};

// A blow on the Death enemy: a magic blow kills it (healing a hero of level
// 76 or more), any other takes exactly 1 off. True when it dies of it.
bool blow_on_death(engine::World& world, engine::Entity target, monsters::Monster& death, const combat::Hit& hit,
                   const Striker& striker);

// Replaces the entity's children by one child per part of the look.
void show_look(engine::Commands& commands, engine::Entity entity, const population::LookMeshes& look,
               std::span<const engine::Entity> children);

// The hit, hurt and drain systems in the fixed update.
struct DamagePlugin {
    void build(engine::App& app);
};

}  // namespace wux::damage
