#pragma once
// The hurts step and the power timers as the plug-in's systems run them,
// inside the module: the lists they fill are the caller's, kept from tick to
// tick, so that a fight allocates nothing once they have grown.
#include "game/player_state/player_state.hpp"

namespace wux::player_state {

// As take_damage, into `said` (emptied first).
void take_damage_into(party::Party& party, std::array<Cries, party::kSlots>& cries, std::span<const HealPlayer> heals,
                      std::span<const DamagePlayer> damages, std::span<const HurtHero> hurts, const HurtContext& at,
                      Said& said);

// As powers_and_warning, into `out` (its sounds emptied first).
void powers_and_warning_into(party::Party& party, float enemy_scale, const PowerContext& at, PowersTicked& out);

}  // namespace wux::player_state
