#include "game/cheats/cheats.hpp"

#include <algorithm>

#include "formats/bytes.hpp"

namespace wux::cheats {

namespace {
constexpr std::uint32_t YEL = 0, BLU = 1, RED = 2, GRE = 3;
constexpr std::size_t WAR = 0, VAL = 1, WIZ = 2, DWF = 4, KNI = 5, JES = 7;
}  // namespace

const std::array<SecretCharacter, 27> SECRET_CHARACTERS = {{
    {"COPPER", "GEI", RED, DWF, false}, {"FROSTY", "SNM", BLU, DWF, false}, {"STICKS", "STK", BLU, JES, false},
    {"JESTER", "JKR", GRE, JES, false}, {"PINKLE", "PNK", YEL, JES, false}, {"GRAVEL", "GEB", GRE, KNI, false},
    {"SHADOW", "NIN", RED, KNI, false}, {"STAGGR", "STG", GRE, KNI, false}, {"WINTER", "WTR", RED, KNI, false},
    {"TORCHY", "TRC", YEL, KNI, false}, {"BEACON", "BCN", BLU, KNI, false}, {"MARBLE", "MRB", BLU, KNI, false},
    {"EMBERS", "EMB", RED, KNI, false}, {"GLACIR", "GLC", BLU, KNI, false}, {"HIDDEN", "NUD", BLU, VAL, true},
    {"THISTL", "GET", GRE, VAL, false}, {"SCHOLA", "SCH", BLU, VAL, false}, {"CELEST", "CEL", GRE, VAL, false},
    {"CASTLE", "GEC", BLU, WAR, false}, {"GARNET", "GEM", RED, WAR, false}, {"RATTLE", "RAT", RED, WAR, false},
    {"ORACLE", "GA2", YEL, WIZ, false}, {"GAMBIT", "GAM", GRE, WIZ, false}, {"DROVER", "GED", YEL, WIZ, false},
    {"PEBBLE", "GEP", GRE, WIZ, false}, {"SUMMIT", "SUM", YEL, WIZ, false}, {"DECOYS", "DCY", GRE, KNI, false},
}};

namespace {

// The length of the Unicode white-space character at the start of `s`, 0 when
// there is none.
std::size_t space_at(std::string_view s) {
    if (s.empty()) return 0;
    const auto b = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    if (b(0) == ' ' || (b(0) >= 0x09 && b(0) <= 0x0D)) return 1;
    if (s.size() >= 2 && b(0) == 0xC2 && (b(1) == 0x85 || b(1) == 0xA0)) return 2;
    if (s.size() >= 3) {
        const std::uint32_t c = (std::uint32_t(b(0)) << 16) | (std::uint32_t(b(1)) << 8) | b(2);
        if (c == 0xE19A80) return 3;                   // U+1680
        if (c >= 0xE28080 && c <= 0xE2808A) return 3;  // U+2000..U+200A
        if (c == 0xE280A8 || c == 0xE280A9) return 3;  // U+2028, U+2029
        if (c == 0xE280AF || c == 0xE2819F) return 3;  // U+202F, U+205F
        if (c == 0xE38080) return 3;                   // U+3000
    }
    return 0;
}

// The same test at the end: the character that ends at the last byte.
std::size_t space_before_end(std::string_view s) {
    for (std::size_t n = 1; n <= 3 && n <= s.size(); ++n) {
        if (space_at(s.substr(s.size() - n)) == n) return n;
    }
    return 0;
}

std::string_view trim_unicode(std::string_view s) {
    while (std::size_t n = space_at(s)) s.remove_prefix(n);
    while (std::size_t n = space_before_end(s)) s.remove_suffix(n);
    return s;
}

}  // namespace

std::optional<SecretCharacter> secret_character(std::string_view name) {
    const std::string_view trimmed = trim_unicode(name);
    for (const SecretCharacter& row : SECRET_CHARACTERS) {
        if (!row.excluded && ascii_iequal(row.code, trimmed)) return row;
    }
    return std::nullopt;
}

std::string variant(const SecretCharacter& row) {
    return std::string(COLOURS[row.colour % 4]) + std::string(row.folder);
}

std::string model_folder(std::string_view variant) {
    if (variant.size() <= 3) return std::string(variant);
    const auto upper = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 'a' + 'A') : c; };
    const std::string head{upper(variant[0]), upper(variant[1]), upper(variant[2])};
    const std::string_view rest = variant.substr(3);
    const bool colour = std::find(COLOURS.begin(), COLOURS.end(), head) != COLOURS.end();
    const bool letters =
        std::all_of(rest.begin(), rest.end(), [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); });
    return std::string(colour && letters ? rest : variant);
}

}  // namespace wux::cheats
