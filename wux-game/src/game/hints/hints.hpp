#pragma once
// Tutorial hints as the rest of the game sees them: the message that asks
// for one and the hint showing now. (Choosing, timing and drawing hints come
// with the screen-text subsystem.)
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/app.hpp"

namespace wux::hints {

// Shows hint `hint` for the hero of party slot `slot` (a slot above 3: for
// every hero). Only the item hints (30 and 31) use the parameter.
struct ShowHint {
    std::size_t slot = 0;
    std::uint8_t hint = 0;
    std::uint8_t parameter = 0;
    bool operator==(const ShowHint&) const = default;
};

// A hint as an id with its parameter.
struct Hint {
    static constexpr std::uint8_t kNone = 255;
    static constexpr std::uint8_t kLegendary = 30;
    static constexpr std::uint8_t kItem = 31;

    std::uint8_t id = 0;
    std::uint8_t parameter = 0;

    // Equal ids, and for the item hints equal parameters.
    bool operator==(const Hint& o) const {
        return id == o.id && ((id != kLegendary && id != kItem) || parameter == o.parameter);
    }
    // The item hint that a power pick-up of `kind` (5 weapon .. 9 special)
    // with these bits explains; id kNone for none.
    static Hint for_power(std::uint32_t kind, std::uint32_t bits);
};

inline constexpr std::uint8_t kNoPotions = 4;
inline constexpr std::uint8_t kLevelUp = 32;
// The Death leaves after drinking its fill: of experience, of health.
inline constexpr std::uint8_t kDeathLeavesExperience = 28;
inline constexpr std::uint8_t kDeathLeavesHealth = 29;

struct Hints {
    // The lines of the hint up now; none when no hint shows.
    std::optional<std::vector<std::string>> showing;
    // Per party slot, the hints shown to that hero, in order.
    std::array<std::vector<Hint>, 4> seen_by{};

    // Whether the hero of `slot` has seen the hint (a slot above 3: any hero).
    bool seen(std::size_t slot, Hint hint) const;
};

// Registers ShowHint and makes sure Hints exists.
struct HintsPlugin {
    void build(engine::App& app);
};

}  // namespace wux::hints
