#pragma once
// A hero's quest progress. The record and its text form; the quest rules that
// change it belong with the level flow.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "formats/ron/traits.hpp"

namespace wux::quest {

struct Quest {
    std::array<std::int16_t, 9> crystals{};
    std::array<std::int16_t, 3> gargoyle{};
    std::uint16_t legendary = 0;
    std::array<std::uint8_t, 14> finished{};
    std::uint32_t shards_announced = 0;
    std::uint32_t runes_announced = 0;
    std::optional<std::uint32_t> rank_level;

    bool operator==(const Quest&) const = default;

    // Takes in the progress of another copy of the same hero's quest: an
    // announced (negative) count stays, else the other's announced count,
    // else the larger; bits are ORed; the larger rank level.
    void keep_progress(const Quest& other);

    // One more gem of a colour slot (0..8) / gargoyle piece of a kind (0..2),
    // up to its maximum; an announced (negative) count never changes.
    void add_gem(std::size_t slot);
    void add_gargoyle(std::size_t kind);
    // The counts that complete a colour slot (0..8) / a gargoyle kind (0..2).
    static std::int16_t crystals_needed(std::size_t slot);
    static std::int16_t gargoyle_needed(std::size_t kind);

    // Need n (0..8) is met: its crystal count is announced (negative) or has
    // reached 0, 15, 100, 125, 150, 175, 200, 225, 250; false above 8.
    bool crystals_open(std::uint32_t need) const;
    // Gargoyle item count i (0..2) is announced or has reached 12, 20, 28.
    bool gargoyle_open(std::size_t index) const;
    // The ids of the tower gates this quest has opened, in that order.
    std::vector<std::uint8_t> tower_gates(std::uint32_t runestone_bits) const;

    static constexpr std::string_view ron_name = "Quest";
    static void fields(auto& s, auto& v) {
        v("crystals", s.crystals);
        v("gargoyle", s.gargoyle);
        v("legendary", s.legendary);
        // Records saved before these fields existed still load.
        v("finished", s.finished, ron::defaulted);
        v("shards_announced", s.shards_announced, ron::defaulted);
        v("runes_announced", s.runes_announced, ron::defaulted);
        v("rank_level", s.rank_level);
    }
};

// The realm and level index of a level name: "level", a realm letter (A-K
// realms 1-11, L 13, S 12, T 0; either case), then a number n >= 1 (an
// optional "+", digits only) for index n - 1. None for any other name.
std::optional<std::pair<std::uint8_t, std::uint32_t>> level_of(std::string_view name);

// A piece of the tower hub that the quest shows or hides: the exit to one
// realm's level, or the shards' light ray.
struct TowerPiece {
    struct Exit {
        std::uint32_t realm = 0;
        std::uint32_t level_index = 0;
        bool operator==(const Exit&) const = default;
    };
    struct Ray {
        bool operator==(const Ray&) const = default;
    };
    std::variant<Exit, Ray> piece;

    bool operator==(const TowerPiece&) const = default;
    // "L1XPLIGHTRAY01" is the ray; "L1NSNC" + an upper-case realm letter +
    // number + "_ACTIVE" an exit; any other node name none.
    static std::optional<TowerPiece> named(std::string_view node_name);
};

}  // namespace wux::quest
