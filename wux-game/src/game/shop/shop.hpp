#pragma once
// The shop screen as the rest of the game sees it. (The shop itself comes
// with the front end.)
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "game/player_state/record.hpp"

namespace wux::shop {

// While the shop is up: per party slot, the hero record being shopped for,
// whose `bought` holds the stat bonus bought so far.
struct ShopScreen {
    std::array<std::optional<player_state::PlayerState>, 4> players;
};

// The between-levels screens.
enum class ShopKind : std::uint8_t { AfterLevel = 0, Shop = 1, Inventory = 2 };
inline std::string_view kind_name(ShopKind k) {
    return k == ShopKind::AfterLevel ? "AfterLevel" : k == ShopKind::Shop ? "Shop" : "Inventory";
}

// A hero's whole-game totals for the final statistics page.
struct Totals {
    std::uint32_t kills = 0;
    std::uint32_t generators = 0;
    std::uint32_t gold_found = 0;
    float play = 0.0f;  // seconds
    bool operator==(const Totals&) const = default;
};

// What a between-levels screen opens with, per party slot.
struct ShopOpen {
    std::optional<std::string> level;                                 // the level just played, or the current one
    std::array<std::optional<player_state::PlayerState>, 4> start{};  // the records as the level began
    std::array<std::uint32_t, 4> kills{};
    std::array<player_state::StatBonus, 4> bought{};
    std::array<Totals, 4> totals{};
    std::optional<std::array<player_state::StatBonus, 4>> before;
    std::array<bool, 4> skip{};  // left out of an after-level screen
    ShopKind kind = ShopKind::AfterLevel;
};

}  // namespace wux::shop
