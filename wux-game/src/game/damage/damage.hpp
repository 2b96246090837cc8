#pragma once
// The one damage formula of the game. (The systems that apply hits and turn
// monsters' blows into hurts come with the combat subsystem.)
#include <cstdint>

namespace wux::damage {

// The knock bits of a blow: KnockBack, KnockDown, BlownAway, KnockOver, Whirlwind.
inline constexpr std::uint32_t KNOCK_BITS = 0x10170;

// The damage a defender with `defence` bits and `armour` takes from a blow
// of `amount`; negative heals. Knockback armour strips the knock bits from
// `blow`, which the caller keeps.
float resist(std::uint32_t& blow, std::uint32_t defence, bool boss_level, float amount, float armour);

}  // namespace wux::damage
