#pragma once
// Tutorial hints as the rest of the game sees them: the message that asks
// for one and the hint showing now. (Choosing, timing and drawing hints come
// with the screen-text subsystem.)
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "engine/app.hpp"

namespace wux::hints {

// Shows hint `hint` for the hero of party slot `slot`.
struct ShowHint {
    std::size_t slot = 0;
    std::uint8_t hint = 0;
    bool operator==(const ShowHint&) const = default;
};

inline constexpr std::uint8_t NO_POTIONS = 4;
inline constexpr std::uint8_t LEVEL_UP = 32;
// The Death leaves after drinking its fill: of experience, of health.
inline constexpr std::uint8_t DEATH_LEAVES_EXPERIENCE = 28;
inline constexpr std::uint8_t DEATH_LEAVES_HEALTH = 29;

struct Hints {
    // The lines of the hint up now; none when no hint shows.
    std::optional<std::vector<std::string>> showing;
};

// Registers ShowHint and makes sure Hints exists.
struct HintsPlugin {
    void build(engine::App& app);
};

}  // namespace wux::hints
