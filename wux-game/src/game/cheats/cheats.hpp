#pragma once
// Name codes: a hero name that is a secret character's code turns the hero
// into that character (its own model folder, class and colour); a name that
// is a grant code gives the hero powers, gold, keys or potions at every level
// start.
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "engine/app.hpp"
#include "engine/world.hpp"

namespace wux::player_state {
struct PlayerState;
}

namespace wux::cheats {

inline constexpr std::array<std::string_view, 4> COLOURS = {"YEL", "BLU", "RED", "GRE"};

// The hero class codes; a class index is a position in this list.
inline constexpr std::array<std::string_view, 17> kClassCodes = {"WAR", "VAL", "WIZ", "ARC", "DWF", "KNI",
                                                                 "SOR", "JES", "MIN", "FAL", "JAC", "TIG",
                                                                 "OGR", "UNI", "MED", "HYE", "SUM"};

struct SecretCharacter {
    std::string_view code;     // six ASCII characters
    std::string_view folder;   // model folder under the class's folder
    std::uint32_t colour = 0;  // index into COLOURS (low two bits)
    std::size_t class_ = 0;    // index into kClassCodes
    bool excluded = false;     // never found by name
};

extern const std::array<SecretCharacter, 27> SECRET_CHARACTERS;

// The first row, not excluded, whose code equals the name without white
// space at both ends, ASCII letters compared without regard to case.
std::optional<SecretCharacter> secret_character(std::string_view name);
// The colour code followed directly by the row's folder.
std::string variant(const SecretCharacter& row);

// The folder under PLAYERS/{class}/ that holds a hero variant's models: a
// variant spelt as a colour code (any case) followed only by letters lives in
// the folder named by those letters; any other name, a bare colour code
// included, is its own folder.
std::string model_folder(std::string_view variant);

// ---- grants

struct Grant {
    // PlayerState::grant_power(kind, value, amount, -1): `value` holds the
    // power's bit (or bits).
    struct Power {
        std::int32_t kind = 0;
        float amount = 0.0f;
        std::uint32_t value = 0;
        bool operator==(const Power&) const = default;
    };
    struct Gold {  // set, not added; at most 99999
        std::uint32_t count = 0;
        bool operator==(const Gold&) const = default;
    };
    struct Keys {  // set, not added; at most 9
        std::uint32_t count = 0;
        bool operator==(const Keys&) const = default;
    };
    struct Potions {  // the potion list made exactly this long (at most 9), new ones of kind 0
        std::size_t count = 0;
        bool operator==(const Potions&) const = default;
    };
    std::variant<Power, Gold, Keys, Potions> what;
    bool operator==(const Grant&) const = default;
};

struct GrantCode {
    std::string_view code;  // six ASCII characters
    Grant grant;
};
// 18 rows, 16 codes: two codes grant two rows each.
extern const std::array<GrantCode, 18> GRANTS;
// Names that select every row of GRANTS, and one that selects a set of rows
// drawn from the hero and the level.
extern const std::array<std::string_view, 2> kEveryGrant;
inline constexpr std::string_view kLuckyGrant = "GAMBLE";

// Every row, in table order, whose code is the trimmed name (compared as the
// secret characters' are) or whose index i has bit (i mod 32) set in `mask`.
std::vector<Grant> grants(std::string_view name, std::uint32_t mask);
void apply(const Grant& grant, player_state::PlayerState& hero);
// The pseudo-random mask of the lucky code: FNV-1a over the level's name,
// the slot byte and the hero's gold and experience (little-endian).
std::uint32_t random_bits(std::string_view level, std::uint8_t slot, std::uint32_t gold, std::uint32_t experience);
// The mask a trimmed name selects: all rows, the lucky bits or none.
std::uint32_t mask_of(std::string_view trimmed_name, std::uint32_t lucky);
// The name with Unicode white space cut off at both ends.
std::string_view trim(std::string_view name);

// Update, once per level start: every party hero's name codes granted.
void level_start(engine::World& world);

struct CheatsPlugin {
    void build(engine::App& app);
};

}  // namespace wux::cheats
