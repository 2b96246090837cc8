#pragma once
// The hurts step as the plug-in's system runs it, inside the module: the
// lists it fills are the caller's, kept from tick to tick, so that a fight
// allocates nothing once they have grown.
#include "game/player_state/player_state.hpp"

namespace wux::player_state {

// As take_damage, into `said` (emptied first).
void take_damage_into(party::Party& party, std::array<Cries, party::kSlots>& cries, std::span<const HealPlayer> heals,
                      std::span<const DamagePlayer> damages, std::span<const HurtHero> hurts, const HurtContext& at,
                      Said& said);

}  // namespace wux::player_state
