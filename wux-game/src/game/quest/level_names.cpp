/*
 * Reads a realm and a zero-based level index out of two kinds of name: level names and the tower
 * hub's node names. Both paths strip their fixed text and hand a letter and the remaining number
 * to the same helper, which checks both and takes one off the number. Level names may use either
 * case for the letter, node names only upper case.
 */
#include <limits>

#include "game/files/files.hpp"
#include "game/quest/quest.hpp"

namespace wux::quest {
namespace {

// The realm of an upper-case realm letter.
std::optional<std::uint8_t> realm_of(char letter) {
    if (letter >= 'A' && letter <= 'K') return std::uint8_t(letter - 'A' + 1);
    // L and S break the alphabetical run: L gives 13 and S gives 12.
    if (letter == 'L') return std::uint8_t(13);
    if (letter == 'S') return std::uint8_t(12);
    if (letter == 'T') return std::uint8_t(0);
    return std::nullopt;
}

// An optional "+" then decimal digits only, within u32.
std::optional<std::uint32_t> number_of(std::string_view s) {
    const auto v = files::parse_u64(s);
    if (!v || *v > std::numeric_limits<std::uint32_t>::max()) return std::nullopt;
    return std::uint32_t(*v);
}

// Realm letter and number, each checked; the letter as given.
std::optional<std::pair<std::uint8_t, std::uint32_t>> realm_and_index(char letter, std::string_view number) {
    const auto realm = realm_of(letter);
    const auto n = number_of(number);
    // Names count from 1, so 0 is refused before the subtraction below could wrap.
    if (!realm || !n || *n < 1) return std::nullopt;
    return std::pair{*realm, *n - 1};
}

}  // namespace

std::optional<std::pair<std::uint8_t, std::uint32_t>> level_of(std::string_view name) {
    constexpr std::string_view kPrefix = "level";
    if (name.size() <= kPrefix.size() || name.substr(0, kPrefix.size()) != kPrefix) return std::nullopt;
    char letter = name[kPrefix.size()];
    if (letter >= 'a' && letter <= 'z') letter = char(letter - 'a' + 'A');
    return realm_and_index(letter, name.substr(kPrefix.size() + 1));
}

std::optional<TowerPiece> TowerPiece::named(std::string_view node_name) {
    if (node_name == "L1XPLIGHTRAY01") return TowerPiece{Ray{}};
    constexpr std::string_view kPrefix = "L1NSNC", kSuffix = "_ACTIVE";
    // The strict length test leaves at least one character between prefix and suffix for front()
    // to read.
    if (node_name.size() <= kPrefix.size() + kSuffix.size() || !node_name.starts_with(kPrefix) ||
        !node_name.ends_with(kSuffix)) {
        return std::nullopt;
    }
    const std::string_view middle =
        node_name.substr(kPrefix.size(), node_name.size() - kPrefix.size() - kSuffix.size());
    // "L1NSNCB3_ACTIVE" leaves "B3", which gives realm 2 and level index 2.
    auto at = realm_and_index(middle.front(), middle.substr(1));
    if (!at) return std::nullopt;
    return TowerPiece{Exit{at->first, at->second}};
}

}  // namespace wux::quest
