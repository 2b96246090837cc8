/*
 * Turns a level name into its realm and zero-based level index, reading the number digit by digit
 * and refusing anything else.
 */
#include "game/quest/quest.hpp"

namespace wux::quest {

std::optional<std::pair<std::uint8_t, std::uint32_t>> level_of(std::string_view name) {
    // Seven characters are the least possible: "level", a letter and one digit.
    if (!name.starts_with("level") || name.size() < 7) return std::nullopt;
    char letter = name[5];
    if (letter >= 'a' && letter <= 'z') letter = char(letter - 'a' + 'A');
    std::uint8_t realm = 0;
    if (letter >= 'A' && letter <= 'K') realm = std::uint8_t(letter - 'A' + 1);
    else if (letter == 'S') realm = 12;
    else if (letter == 'L') realm = 13;
    else if (letter == 'T') realm = 0;
    else return std::nullopt;
    std::uint64_t n = 0;
    for (char c : name.substr(6)) {
        if (c < '0' || c > '9') return std::nullopt;
        n = n * 10 + std::uint64_t(c - '0');
        // Checked after each digit, so the 64-bit sum cannot overflow however long the name is.
        if (n > 0xFFFFFFFFu) return std::nullopt;
    }
    if (n < 1) return std::nullopt;
    return std::pair{realm, std::uint32_t(n - 1)};
}

}  // namespace wux::quest
