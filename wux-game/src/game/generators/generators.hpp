#pragma once
// The monster generators of the current level.
//
// Only the table of special generators exists yet; the generators themselves
// come with the monsters' issue.
#include <array>
#include <cstdint>
#include <optional>

namespace wux::generators {

// One enemy a special generator makes in turn, with the AI it gets.
struct SpecialPick {
    std::int32_t enemy = 0;
    std::int32_t ai = 0;
};

// The generators of two realms are all of one special kind: they make four
// kinds of enemy in turn and show the look of their tier.
struct SpecialGenerator {
    std::int32_t tier = 0;
    std::array<SpecialPick, 4> picks{};
};

// The special generator of a realm; none for every realm but 5 and 6.
std::optional<SpecialGenerator> special_generators(std::uint32_t realm);

}  // namespace wux::generators
