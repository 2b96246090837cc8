#include <array>
#include <string_view>

#include <fmt/format.h>

#include "game/character/character.hpp"
#include "game/tower_scenes/tower_scenes.hpp"

namespace wux::tower_scenes {

std::string Rank::name_line() const {
    constexpr std::array<std::string_view, 4> COLOURS{"YEL", "BLU", "RED", "GRE"};
    return fmt::format("S_{}{}2", COLOURS[colour % 4], character::CLASSES[class_index % 16].code);
}

}  // namespace wux::tower_scenes
