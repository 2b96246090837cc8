#pragma once
// The shop screen as the rest of the game sees it. (The shop itself comes
// with the front end.)
#include <array>
#include <optional>

#include "game/player_state/record.hpp"

namespace wux::shop {

// While the shop is up: per party slot, the hero record being shopped for,
// whose `bought` holds the stat bonus bought so far.
struct ShopScreen {
    std::array<std::optional<player_state::PlayerState>, 4> players;
};

}  // namespace wux::shop
