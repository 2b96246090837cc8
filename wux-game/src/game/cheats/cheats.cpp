#include "game/cheats/cheats.hpp"

#include <algorithm>
#include <array>

namespace wux::cheats {
namespace {

bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

char upper(char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; }

}  // namespace

std::string model_folder(std::string_view variant) {
    static constexpr std::array<std::string_view, 4> colours = {"BLU", "GRE", "RED", "YEL"};
    if (variant.size() <= 3) return std::string(variant);
    const std::string head{upper(variant[0]), upper(variant[1]), upper(variant[2])};
    const std::string_view rest = variant.substr(3);
    const bool colour = std::find(colours.begin(), colours.end(), head) != colours.end();
    if (colour && std::all_of(rest.begin(), rest.end(), is_letter)) return std::string(rest);
    return std::string(variant);
}

}  // namespace wux::cheats
